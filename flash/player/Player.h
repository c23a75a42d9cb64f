#pragma once

#include "flash/geom/ScaleGrid.h"

#include "flash/geom/ShapeGeometry.h"
#include "flash/movie/Movie.h"
#include "flash/player/DisplayObject.h"
#include "flash/player/Scripting.h"
#include "flash/player/SoundCommands.h"
#include "flash/render/RenderSink.h"

#include <QPointF>
#include <deque>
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

    // The script engine; without one, frame scripts are ignored and timelines just play.
    void setScripting(std::unique_ptr<Scripting> scripting);
    Scripting* scripting() const { return m_scripting.get(); }

    // Moves to the next frame; the first call shows frame 1.
    void advanceFrame();
    // Frames shown so far (1 after the first advance).
    int framesAdvanced() const { return m_advanced; }
    int currentFrame() const { return m_root->sprite->current; }
    // Milliseconds of movie time at the current frame.
    qint64 timeMs() const;
    // True when every timeline is stopped and nothing is left for scripts to do: the pictures
    // will not change any more without input.
    bool isStopped() const;

    // Walks the display tree and hands every drawing to the sink.
    void render(render::RenderSink& sink) const;
    // Draws one object's content as if it had no transform or colour transform of its own
    // (BitmapData.draw): `toTarget` maps its twips to the sink's.
    void renderContent(const DisplayObject& o, const QTransform& toTarget, const swf::ColorTransform& cx,
                       render::RenderSink& sink) const;
    // The quality the host draws at; scripts that draw into pictures use it too.
    void setQuality(render::Quality q) { m_quality = q; }
    render::Quality quality() const { return m_quality; }

    const movie::Movie& movie() const { return *m_movie; }
    std::shared_ptr<const movie::Movie> moviePtr() const { return m_movie; }
    DisplayObject& root() { return *m_root; }
    const DisplayObject& root() const { return *m_root; }

    // Mouse input in stage pixels: buttons and scripts see it. Right-button input is not
    // forwarded by hosts.
    void mouseMove(QPointF stagePixels);
    void mouseButton(QPointF stagePixels, bool down);
    QPointF mousePosition() const { return m_mouse; }
    bool mouseDown() const { return m_mouseDown; }
    // Keys by Flash key code; `ascii` for key-press conditions of buttons.
    void keyEvent(int keyCode, int ascii, bool down);
    int lastKey() const { return m_lastKey; }
    bool keyIsDown(int code) const { return code >= 0 && code < 256 && m_keys[code]; }
    // Middle and right buttons reach scripts only as key states (Key.isDown(4), Key.isDown(2)).
    void setKeyState(int code, bool down)
    {
        if (code >= 0 && code < 256)
            m_keys[code] = down;
    }

    // --- for the script engine ---
    // Goes to a 0-based frame of a timeline (clamped), running the target frame's scripts
    // through the action queue; a backwards goto rebuilds the timeline from its first frame.
    void gotoFrame(DisplayObject& clip, int frame, bool play);
    int frameForLabel(const DisplayObject& clip, const QByteArray& label) const;
    enum Priority { Init = 0, Construct = 1, Default = 2 };
    void queueCode(DisplayObject& clip, const QByteArray& code, Priority p = Default);
    void queueEvent(DisplayObject& clip, std::uint32_t eventBit, Priority p = Default);
    // Script-made display objects; null when the character is unknown or a ceiling is hit.
    std::shared_ptr<DisplayObject> createObject(DisplayObject& parent, const movie::Character* c, int depth, const QByteArray& name);
    std::shared_ptr<DisplayObject> duplicate(DisplayObject& o, const QByteArray& name, int depth);
    void removeObject(DisplayObject& o);
    void swapDepths(DisplayObject& o, int depth);
    // Transform of an object to stage twips.
    QTransform globalTransform(const DisplayObject& o) const;
    // Bounds in the object's own twips (children and drawing included).
    QRectF localBounds(const DisplayObject& o) const;
    // Whether a stage point (twips) is inside the object's shapes (or bounds when !shapeFlag).
    bool hitTest(const DisplayObject& o, QPointF stageTwips, bool shapeFlag) const;
    DisplayObject* hoveredButton() const { return m_hover.get(); }
    // Text fields on the display list, oldest first (PlayerText.cpp).
    std::vector<std::shared_ptr<DisplayObject>> textFields();
    // What has the keyboard focus (Selection.setFocus, Tab): a text field, button or clip. A
    // button or clip in focus shows the yellow focus rectangle while focusRect allows it.
    std::weak_ptr<DisplayObject> focus;
    bool focusRect = true;
    // Typed text for the focused input field (the host's text input, after key events).
    void textInput(const QString& text);
    // Where copied and cut text goes and pasted text comes from; the host may hand over the
    // desktop's clipboard. Without one, copy and paste do nothing.
    struct Clipboard {
        virtual ~Clipboard() = default;
        virtual QString text() const = 0;
        virtual void setText(const QString& text) = 0;
    };
    Clipboard* clipboard = nullptr;
    // Moves the focus and tells scripts.
    void setFocus(DisplayObject* now);
    // Links in text fields under the pointer: their hover and active styles, and a press
    // follows them (PlayerText.cpp).
    void updateLinks(bool pressChanged);

    // Content loaded by script (PlayerLoad.cpp): another movie replaces the clip's timeline and
    // library, or a picture its drawing; both show at once and play from the next frame.
    void loadMovieInto(DisplayObject& clip, std::shared_ptr<const movie::Movie> movie);
    void loadImageInto(DisplayObject& clip, QImage image);
    void unloadContent(DisplayObject& clip);
    // Where a timeline's characters come from.
    const movie::Movie& libraryOf(const TimelineState& t) const { return t.library ? *t.library : *m_movie; }
    // Where an object's own characters come from: its timeline's, or the one that holds it.
    const movie::Movie& libraryFor(const DisplayObject& o) const;
    std::shared_ptr<const movie::Movie> libraryPtrFor(const DisplayObject& o) const;

    // Levels (PlayerLoad.cpp): _level0 is root(); movies loaded into higher levels are roots of
    // their own, drawn above the lower ones and run after them.
    DisplayObject* level(int n);
    // The level's root, made empty when there is none yet.
    DisplayObject& makeLevel(int n);
    // Unloads a level: level 0 only loses its content, higher levels go away.
    void removeLevel(int n);
    // All level roots, _level0 first.
    std::vector<DisplayObject*> levels() const;
    // The level number of a level root; -1 for any other object.
    int levelNumber(const DisplayObject& o) const;
    // The root of the level an object lives in.
    DisplayObject& rootOf(DisplayObject& o);
    // The stage colour: the first one a movie sets (a movie loaded later sets it only when none
    // did before); a movie loaded into _level0 brings its own.
    QColor background() const { return m_background; }

    // Sound: where the timelines' sound commands go (none: silent). Set before the first frame.
    void setSoundCommands(SoundCommands* sound) { m_sound = sound; }
    SoundCommands* soundCommands() const { return m_sound; }
    // Starts (or, as its sound info says, stops) an event sound, as a button's state change does.
    void startSound(const movie::SoundEvent& event);
    void stopAllSounds();

    // Ceilings against movies that nest sprites in themselves.
    static constexpr int kMaxNesting = 32;
    static constexpr int kMaxObjects = 20000;
    static constexpr int kMaxQueue = 100000;

private:
    void advanceClip(DisplayObject& o);
    void collect(DisplayObject& o, std::vector<std::shared_ptr<DisplayObject>>& out);
    void drainQueue();
    void runOps(TimelineState& t, int frame, std::map<int, std::shared_ptr<DisplayObject>>* reuse, bool scripts = false);
    // Queues the frame's DoAction bodies that stand after `fromOp` to `toOp` of its display ops.
    void queueFrameScripts(TimelineState& t, int frame, std::size_t fromOp = 0, std::size_t toOp = SIZE_MAX);
    void place(TimelineState& t, const swf::PlaceObject& p, std::map<int, std::shared_ptr<DisplayObject>>* reuse);
    std::shared_ptr<DisplayObject> instantiate(const movie::Character* c, TimelineState& parent, int depth, bool scripts = false);
    void release(DisplayObject& o);
    void setButtonState(DisplayObject& b, int state);
    void updateButtons(bool pressChanged);
    DisplayObject* buttonAt(QPointF stageTwips);
    DisplayObject* buttonAtIn(TimelineState& t, const QTransform& m, QPointF stageTwips);
    bool hitShapes(const DisplayObject& o, const QTransform& m, QPointF stageTwips, bool hitState) const;
    void renderList(const TimelineState& t, const QTransform& m, const swf::ColorTransform& cx, render::RenderSink& sink, bool asMask) const;
    void renderObject(const DisplayObject& o, const QTransform& m, const swf::ColorTransform& cx, render::RenderSink& sink, bool asMask,
                      bool ownTransform = true) const;
    void renderText(const movie::TextChar& text, const movie::Movie& library, const QTransform& m, const swf::ColorTransform& cx,
                    render::RenderSink& sink) const;
    // PlayerText.cpp
    void renderEditText(const DisplayObject& o, const QTransform& m, const swf::ColorTransform& cx, render::RenderSink& sink,
                        bool asMask) const;
    std::vector<std::weak_ptr<DisplayObject>> m_textFields;
    void renderFocus(render::RenderSink& sink) const;
    // Keys that edit the focused text field or move the focus; true when one was used.
    bool textKey(int keyCode);
    bool focusClick();
    const geom::ShapeGeometry* morphGeometry(const movie::MorphChar& m, std::uint16_t ratio, const movie::Movie& library) const;
    bool anyPlaying(const TimelineState& t) const;

    struct Queued {
        std::shared_ptr<DisplayObject> clip;
        QByteArray code;
        std::uint32_t event = 0;
    };
    // PlayerSound.cpp
    void frameSounds(TimelineState& t, int frame);
    // The sound a button's definition gives one of its state changes (0 over to idle, 1 idle to
    // over, 2 press, 3 release).
    void buttonSound(const DisplayObject& button, int change);
    void playSoundEvent(const movie::SoundEvent& e, const std::shared_ptr<const movie::Movie>& library, const void* clip);
    void clipGone(TimelineState& t);
    // PlayerLoad.cpp
    void clearContent(DisplayObject& clip);

    std::shared_ptr<const movie::Movie> m_movie;
    std::shared_ptr<DisplayObject> m_root;
    std::map<int, std::shared_ptr<DisplayObject>> m_levels;  // above _level0
    QColor m_background;
    bool m_backgroundSet = false;
    std::unique_ptr<Scripting> m_scripting;
    std::deque<Queued> m_queue[3];
    bool m_draining = false;
    bool m_advancing = false;  // timelines are stepping: scripts wait for the queue
    bool m_initDone = false;
    int m_advanced = 0;
    int m_objects = 0;
    std::uint64_t m_serial = 0;
    QPointF m_mouse;
    bool m_mouseDown = false;
    std::shared_ptr<DisplayObject> m_hover;    // button under the pointer
    std::shared_ptr<DisplayObject> m_pressed;  // button the press went to
    mutable int m_masksInForce = 0;  // while drawing: masks over what is drawn (device text hides under them)
    std::weak_ptr<DisplayObject> m_linkField;  // field whose link is under the pointer
    int m_linkBegin = 0, m_linkEnd = 0, m_linkState = 0;
    int m_lastKey = 0;
    bool m_keys[256] = {};
    SoundCommands* m_sound = nullptr;
    render::Quality m_quality = render::Quality::High;

    struct MorphEntry {
        const movie::MorphChar* def;
        std::uint16_t id, ratio;
        geom::ShapeGeometry geometry;
    };
    mutable std::list<MorphEntry> m_morphCache;  // most recent first, bounded
    // The nine-slice clip whose own shapes are being drawn, while its list is drawn.
    struct SliceContext {
        const DisplayObject* owner;
        geom::ScaleGrid grid;
    };
    mutable const SliceContext* m_slice = nullptr;
};

}  // namespace flash::player
