#pragma once

#include "flash/geom/ShapeGeometry.h"
#include "flash/movie/Movie.h"
#include "flash/player/DisplayObject.h"
#include "flash/player/SoundCommands.h"
#include "flash/render/RenderSink.h"

#include <QPointF>
#include <list>
#include <memory>

namespace flash::movie {
struct TextChar;
}

namespace flash::player {

// The running movie. It has no clock of its own: every advanceFrame() is one frame, and the
// virtual clock follows the frame count.
class Player {
public:
    explicit Player(std::shared_ptr<const movie::Movie> movie);
    ~Player();

    // Moves to the next frame; the first call shows frame 1. The main timeline loops.
    void advanceFrame();
    // Frames shown so far (1 after the first advance).
    int framesAdvanced() const { return m_advanced; }
    int currentFrame() const { return m_root.current; }
    // Milliseconds of movie time at the current frame.
    qint64 timeMs() const;

    // Walks the display tree and hands every drawing to the sink.
    void render(render::RenderSink& sink) const;

    const movie::Movie& movie() const { return *m_movie; }
    std::shared_ptr<const movie::Movie> moviePtr() const { return m_movie; }

    // Mouse input in stage pixels; kept for buttons and scripts.
    void mouseMove(QPointF stagePixels);
    void mouseButton(QPointF stagePixels, bool down);
    QPointF mousePosition() const { return m_mouse; }
    bool mouseDown() const { return m_mouseDown; }

    // Sound: where the timelines' sound commands go (none: silent). Set before the first frame.
    void setSoundCommands(SoundCommands* sound) { m_sound = sound; }
    SoundCommands* soundCommands() const { return m_sound; }
    // Starts (or, as its sound info says, stops) an event sound, as a button's state change does.
    void startSound(const movie::SoundEvent& event);
    void stopAllSounds();

    // Ceilings against movies that nest sprites in themselves.
    static constexpr int kMaxNesting = 32;
    static constexpr int kMaxObjects = 20000;

private:
    void advanceTimeline(TimelineState& t);
    void runFrame(TimelineState& t, int frame, std::map<int, std::unique_ptr<DisplayObject>>* reuse);
    void place(TimelineState& t, const swf::PlaceObject& p, std::map<int, std::unique_ptr<DisplayObject>>* reuse);
    std::unique_ptr<DisplayObject> instantiate(const movie::Character* c, int nesting);
    void release(DisplayObject& o);
    void renderList(const TimelineState& t, const QTransform& m, const swf::ColorTransform& cx, render::RenderSink& sink, bool asMask) const;
    void renderObject(const DisplayObject& o, const QTransform& m, const swf::ColorTransform& cx, render::RenderSink& sink, bool asMask) const;
    void renderText(const movie::TextChar& text, const QTransform& m, const swf::ColorTransform& cx, render::RenderSink& sink) const;
    const geom::ShapeGeometry* morphGeometry(const movie::MorphChar& m, std::uint16_t ratio) const;
    // PlayerSound.cpp
    void frameSounds(TimelineState& t, int frame);
    void clipGone(TimelineState& t);

    std::shared_ptr<const movie::Movie> m_movie;
    TimelineState m_root;
    int m_advanced = 0;
    int m_objects = 0;
    QPointF m_mouse;
    bool m_mouseDown = false;
    SoundCommands* m_sound = nullptr;

    struct MorphEntry {
        std::uint16_t id, ratio;
        geom::ShapeGeometry geometry;
    };
    mutable std::list<MorphEntry> m_morphCache;  // most recent first, bounded
};

}  // namespace flash::player
