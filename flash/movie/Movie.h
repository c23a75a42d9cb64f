#pragma once

#include "flash/movie/Characters.h"
#include "flash/swf/Container.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <array>
#include <list>
#include <mutex>
#include <unordered_map>

namespace flash::movie {

struct FontChar;

// A loaded movie: read-only once Load returns (bitmaps decode lazily on first use).
class Movie {
public:
    // Reads as much of the file as is readable; null only when it is not a movie at all.
    // `path` is where the file came from, if anywhere (for _url and files loaded beside it).
    static std::shared_ptr<const Movie> Load(const QByteArray& file, QString* error = nullptr, const QString& path = QString());
    static std::shared_ptr<const Movie> LoadFile(const QString& path, QString* error = nullptr);

    const swf::Header& header() const { return m_header; }
    // The file the movie was read from; empty when it came from memory.
    const QString& path() const { return m_path; }
    int version() const { return m_header.version; }
    QRect stageTwips() const { return m_header.stageTwips; }
    // The stage in whole pixels, shrunk (aspect kept) to at most kMaxStageSide on either side.
    QSize stagePixels() const;
    static constexpr int kMaxStageSide = 8192;
    double frameRate() const { return m_header.frameRate; }
    QColor background() const { return m_background; }
    // Whether the movie sets its background colour at all.
    bool hasBackground() const { return m_backgroundSet; }
    const Timeline& timeline() const { return m_root; }

    const Character* character(std::uint16_t id) const;
    // An embedded font with outlines by name (case-insensitive), the closest style first; null
    // when none is defined.
    const FontChar* fontNamed(const QString& name, bool bold, bool italic) const;
    // For the script engine: DoInitAction bodies by sprite id, in file order, and exported names.
    const std::vector<std::pair<std::uint16_t, QByteArray>>& initActions() const { return m_initActions; }
    const std::unordered_map<QString, std::uint16_t>& exports() const { return m_exports; }
    // A bitmap's picture, decoded on first use and kept within kMaxDecodedBitmapBytes over all
    // bitmaps. Pictures over kMaxKeptBitmapPixels are kept scaled down, aspect kept, so that a
    // movie of many huge bitmaps is not decoded again every frame: `size` is the bitmap's own
    // size, onto which the picture is drawn. With mayDecode false only a picture decoded before
    // is returned; `decodedPixels` gets the pixels this call decoded.
    struct Bitmap {
        QImage image;
        QSize size;
    };
    Bitmap bitmap(std::uint16_t id, bool mayDecode = true, std::uint64_t* decodedPixels = nullptr) const;
    // True when the movie is written for ActionScript 3 (FileAttributes says so or it holds
    // DoABC code), which this engine does not run.
    bool needsActionScript3() const { return m_as3; }
    // True when the movie defines or streams any sound.
    bool hasSound() const { return m_hasSound; }
    // DefineButtonSound: the sounds of a button's four state changes (over-up to idle, idle to
    // over-up, over-up to over-down, over-down to over-up); soundId 0 means none.
    const std::array<SoundEvent, 4>* buttonSounds(std::uint16_t buttonId) const;

    // Ceilings against hostile files.
    static constexpr std::size_t kMaxFrames = 65536;
    static constexpr std::size_t kMaxOps = 500000;
    static constexpr std::size_t kMaxSoundEvents = 64;  // per frame
    static constexpr std::size_t kMaxCharacters = 65536;
    static constexpr std::size_t kMaxTotalFrames = 1u << 20;      // over the movie and all sprites
    static constexpr std::size_t kMaxShapeElements = 1u << 23;    // records and styles over all shapes
    static constexpr std::size_t kMaxTotalFilters = 1u << 17;
    static constexpr std::size_t kMaxDecodedBitmapBytes = 256u * 1024u * 1024u;
    static constexpr qint64 kMaxKeptBitmapPixels = 2880 * 2880;  // the authoring tool's old limit

private:
    void readTags(swf::Reader& stream, Timeline& timeline, bool inSprite);
    void define(std::shared_ptr<Character> c);

    swf::Header m_header;
    QString m_path;
    QColor m_background = Qt::white;
    bool m_backgroundSet = false;
    Timeline m_root;
    std::unordered_map<std::uint16_t, std::shared_ptr<Character>> m_chars;
    std::vector<const FontChar*> m_fonts;  // in definition order
    QByteArray m_jpegTables;
    std::vector<std::pair<std::uint16_t, QByteArray>> m_initActions;
    std::unordered_map<QString, std::uint16_t> m_exports;
    std::unordered_map<std::uint16_t, std::array<SoundEvent, 4>> m_buttonSounds;
    bool m_hasSound = false;
    QByteArray m_body;
    bool m_as3 = false;
    std::size_t m_ops = 0;
    std::size_t m_frames = 0;
    std::size_t m_shapeElements = 0;
    std::size_t m_filters = 0;
    mutable std::mutex m_bitmapMutex;
    mutable std::list<std::pair<std::uint16_t, Bitmap>> m_bitmaps;  // most recently drawn first
    mutable std::size_t m_bitmapBytes = 0;
};

}  // namespace flash::movie
