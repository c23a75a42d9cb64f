#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <cstdint>
#include <list>
#include <vector>

namespace flash::render {

// Finished pictures of bitmap-cached clips (filters, cacheAsBitmap, opaque background), kept
// from frame to frame. A picture is found by its clip's signature: every drawing in it with its
// transform relative to the clip's position, the clip's filters and what else decides the
// pixels. A clip that only moved finds the picture it had and is drawn from it at whole pixels,
// as the reference player draws cached clips. Pictures not used for a few frames are dropped.
class FilterCache {
public:
    using Signature = std::vector<std::uint64_t>;

    struct Entry {
        std::uint64_t hash = 0;
        Signature signature;
        QImage picture;     // premultiplied, filtered, without the clip's colour transform
        QRect rect;         // device pixels the picture covered when it was drawn
        QPointF anchor;     // the clip's device position then
        QPointF snapAt;     // the corner of its bounds then, before rounding
        QRect valid;        // the part of `rect` drawn completely (the rest lay out of view)
        std::uint64_t lastFrame = 0;
    };

    // Budget for kept pictures, in bytes.
    static constexpr qint64 kMaxBytes = 96ll << 20;
    // Largest picture worth keeping, in pixels.
    static constexpr qint64 kMaxPicturePixels = 8ll << 20;

    // Frames a picture is kept unused: a frame may be drawn more than once (a preview and a
    // recording, a script drawing the stage), each drawing counting as a frame.
    static constexpr std::uint64_t kKeptFrames = 3;

    // A new frame: pictures unused for kKeptFrames frames are dropped.
    void beginFrame();

    // The picture drawn for this signature, or null.
    const Entry* find(std::uint64_t hash, const Signature& signature);
    void store(Entry entry);

    qint64 bytes() const { return m_bytes; }
    std::size_t size() const { return m_entries.size(); }
    void clear();

    // Counters for tests and benchmarks: pictures found and drawn since the cache was made.
    std::uint64_t hits() const { return m_hits; }
    std::uint64_t misses() const { return m_misses; }

private:
    void drop(std::list<Entry>::iterator it);

    std::list<Entry> m_entries;  // most recently used first
    qint64 m_bytes = 0;
    std::uint64_t m_frame = 0;
    std::uint64_t m_hits = 0, m_misses = 0;
};

}  // namespace flash::render
