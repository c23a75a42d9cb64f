#pragma once

#include <QByteArray>
#include <cstdint>

namespace flash::player {

struct DisplayObject;

// The script engine as the player sees it. The player decides when code runs; the engine runs it.
class Scripting {
public:
    virtual ~Scripting() = default;
    // Runs a block of action bytes with `clip` as its timeline.
    virtual void run(DisplayObject& clip, const QByteArray& code) = 0;
    // A clip or button event (swf::ClipEventBits): clip action records and on* handlers.
    virtual void event(DisplayObject& clip, std::uint32_t eventBit) = 0;
    // Key and mouse events for the listeners of Key and Mouse.
    virtual void broadcast(std::uint32_t eventBit, int keyCode) = 0;
    // The display object left the display list for good.
    virtual void removed(DisplayObject& o) = 0;
    // Called at the start of every frame: intervals and timers fire here.
    virtual void beginFrame() = 0;
    // True while the engine will still do something on its own (intervals, enter-frame handlers).
    virtual bool pending() const = 0;
    // True for a clip that acts as a button (it has onPress, onRelease, ... handlers).
    virtual bool isButtonClip(const DisplayObject&) const { return false; }
    // Text fields bound to variables catch up with them (and they with the fields).
    virtual void updateTextBindings() {}
    // The user changed a text field's text (typing, deleting, pasting).
    virtual void textChanged(DisplayObject&) {}
    // The focus moved (old or now may be null): focus events and Selection's listeners.
    virtual void focusChanged(DisplayObject*, DisplayObject*) {}
    // Tab (with Shift: backwards) moves the focus in the movie's tab order; true when handled.
    virtual bool tabKey(bool) { return false; }
    // A press on a link in a text field: "asfunction:name,arg" calls a function of the field's
    // timeline, anything else goes where getURL sends it.
    virtual void followLink(DisplayObject&, const QString&, const QString&) {}
};

}  // namespace flash::player
