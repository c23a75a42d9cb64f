/*
 * Runs a loaded movie as a tree of DisplayObjects, whose TimelineStates hold display lists keyed
 * by depth and move on one frame per advanceFrame call. Timeline tags go through runOps and place,
 * which create, reuse or release objects. Frame scripts, clip events and button actions wait in
 * three priority queues, and drainQueue hands them to the Scripting interface; m_draining and
 * m_advancing hold runs back until a frame step or an input call ends. Pointer and key input finds
 * buttons by hit testing (hitShapes, buttonAt) and moves their states through m_hover and
 * m_pressed. render walks the levels and their lists, setting up clip-depth and script masks,
 * layers for filters and blend modes, scroll windows and nine-slice grids on a RenderSink.
 */
#include "flash/player/Player.h"

#include "flash/geom/Morph.h"
#include "flash/movie/Text.h"
#include "flash/player/EditText.h"
#include "flash/player/ScriptBitmap.h"
#include "flash/player/VideoState.h"

#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <functional>

namespace flash::player {

using movie::CharKind;

DisplayObject::DisplayObject() = default;
DisplayObject::~DisplayObject() = default;

// The root has no character; its TimelineState runs the movie's main timeline, and its owner
// pointer lets frame scripts be queued on _level0. current stays at its initial value until the
// first advanceFrame shows frame 0.
Player::Player(std::shared_ptr<const movie::Movie> movie) : m_movie(std::move(movie))
{
    m_root = std::make_shared<DisplayObject>();
    m_root->sprite = std::make_unique<TimelineState>();
    m_root->sprite->timeline = &m_movie->timeline();
    m_root->sprite->owner = m_root.get();
    m_root->name = "_level0";
    m_background = m_movie->background();
    m_backgroundSet = m_movie->hasBackground();
}

Player::~Player()
{
    // Scripts hold display objects; drop them before the tree goes.
    for (auto& q : m_queue)
        q.clear();
    // Scripting goes after the queues are emptied, so no queued item still refers to it while it
    // is torn down.
    m_scripting.reset();
}

void Player::setScripting(std::unique_ptr<Scripting> scripting) { m_scripting = std::move(scripting); }

qint64 Player::timeMs() const
{
    // A movie with no positive frame rate counts as 12 frames per second.
    const double rate = m_movie->frameRate() > 0 ? m_movie->frameRate() : 12.0;
    // Time counts from the first frame shown. At 24 fps the first frame gives 0 ms and m_advanced
    // 25 gives floor(24 * 1000 / 24) = 1000 ms; before any frame the result is 0.
    return m_advanced <= 0 ? 0 : qint64(std::floor((m_advanced - 1) * 1000.0 / rate));
}

// One frame step in a fixed order: bump the frame counter, queue init actions once, show or
// advance timelines, run the queue, update buttons under a still pointer, run the queue again, and
// refresh bound text variables. Each drain comes after the step that queues work, so scripts see
// the finished display list.
void Player::advanceFrame()
{
    ++m_advanced;
    if (m_scripting) {
        if (!m_initDone) {
            // Init actions run once, before the first frame's scripts.
            m_initDone = true;
            for (const auto& [sprite, code] : m_movie->initActions())
                queueCode(*m_root, code, Init);
        }
        m_scripting->beginFrame();
    }
    TimelineState& t = *m_root->sprite;
    // The root has not shown a frame yet: this first step only places frame 0 and queues its
    // scripts, with no enter-frame events.
    if (t.current < 0) {
        if (t.frameCount() > 0) {
            t.current = 0;
            runOps(t, 0, nullptr, true);
        }
    } else {
        // Clips act newest first, each its enter-frame event, then its timeline.
        std::vector<std::shared_ptr<DisplayObject>> clips;
        // The list is taken before anything moves, so clips placed during this pass wait for the
        // next frame. Clips released meanwhile are skipped through their removed flag.
        for (DisplayObject* l : levels())
            collect(*l, clips);
        // While set, gotoFrame does not drain the queue, so scripts run after every clip has
        // stepped.
        m_advancing = true;
        for (auto& c : clips)
            if (!c->removed)
                advanceClip(*c);
        m_advancing = false;
    }
    drainQueue();
    // A button that came or went under a still pointer rolls over or out.
    updateButtons(false);
    drainQueue();
    if (m_scripting && !m_textFields.empty()) {
        m_scripting->updateTextBindings();
        drainQueue();
    }
}

// Depth-first from the topmost depth down: children come before their parent, which gives the
// newest-first order advanceFrame relies on. Only the root (no character) and sprites are
// collected; buttons are walked through but not stepped themselves.
void Player::collect(DisplayObject& o, std::vector<std::shared_ptr<DisplayObject>>& out)
{
    if (!o.sprite)
        return;
    for (auto it = o.sprite->list.rbegin(); it != o.sprite->list.rend(); ++it)
        collect(*it->second, out);
    if (o.character == nullptr || o.character->kind == CharKind::Sprite)
        out.push_back(o.shared_from_this());
}

void Player::advanceClip(DisplayObject& o)
{
    // An object made during this frame step already shows its first frame, so it is neither
    // stepped nor sent enter-frame until the next step.
    if (o.bornFrame == m_advanced)
        return;
    // Enter-frame is queued before the playing check, so stopped clips and one-frame clips still
    // receive it.
    if (m_scripting)
        queueEvent(o, swf::EvEnterFrame);
    TimelineState& t = *o.sprite;
    const int count = t.frameCount();
    if (!t.playing || count <= 1)
        return;
    const int next = t.current + 1;
    if (next < count) {
        t.current = next;
        runOps(t, next, nullptr, true);
    } else {
        // Past the last frame the clip loops through gotoFrame, which replays from frame 0 and
        // keeps objects that are placed again with the same character.
        gotoFrame(o, 0, true);
    }
}

// True when this timeline or any sprite nested under it is playing with more than one frame to
// move through.
bool Player::anyPlaying(const TimelineState& t) const
{
    if (t.playing && t.frameCount() > 1)
        return true;
    for (const auto& [d, o] : t.list)
        if (o->sprite && o->isSprite() && anyPlaying(*o->sprite))
            return true;
    return false;
}

// The movie counts as stopped only when no queue holds work, scripting reports nothing pending, at
// least one frame has been shown, and no level has a playing multi-frame timeline.
bool Player::isStopped() const
{
    for (const auto& q : m_queue)
        if (!q.empty())
            return false;
    if (m_scripting && m_scripting->pending())
        return false;
    if (m_advanced <= 0)
        return false;
    for (DisplayObject* l : levels())
        if (anyPlaying(*l->sprite))
            return false;
    return true;
}

// Empty code is dropped, and once a queue holds kMaxQueue items further work for it is dropped
// silently. The shared_ptr in the item keeps the clip alive until it runs.
void Player::queueCode(DisplayObject& clip, const QByteArray& code, Priority p)
{
    if (!m_scripting || code.isEmpty())
        return;
    auto& q = m_queue[p];
    if (q.size() >= std::size_t(kMaxQueue))
        return;
    q.push_back(Queued{clip.shared_from_this(), code, 0});
}

void Player::queueEvent(DisplayObject& clip, std::uint32_t eventBit, Priority p)
{
    if (!m_scripting)
        return;
    auto& q = m_queue[p];
    if (q.size() >= std::size_t(kMaxQueue))
        return;
    // An event item carries no code; drainQueue tells the two kinds apart by a non-zero event bit.
    q.push_back(Queued{clip.shared_from_this(), QByteArray(), eventBit});
}

void Player::drainQueue()
{
    // Re-entrant calls (a script calling gotoFrame, for example) return at once; the outer loop
    // picks up what they queued.
    if (m_draining || !m_scripting)
        return;
    m_draining = true;
    // A bound on the work one frame's queue may do: scripts that keep queueing each other
    // cannot hold the frame forever.
    int budget = 200000;
    // Each pass takes the front of the lowest-numbered non-empty queue, so an item queued into a
    // lower-numbered queue while scripts run goes ahead of what is left in higher ones.
    while (budget-- > 0) {
        int p = 0;
        while (p < 3 && m_queue[p].empty())
            ++p;
        if (p == 3)
            break;
        Queued item = std::move(m_queue[p].front());
        m_queue[p].pop_front();
        // A released clip still gets its unload event, but none of its other queued work.
        if (item.clip->removed && item.event != swf::EvUnload)
            continue;
        if (item.event)
            m_scripting->event(*item.clip, item.event);
        else
            m_scripting->run(*item.clip, item.code);
    }
    // When the budget runs out, whatever is still queued is dropped, not carried into the next
    // frame.
    for (auto& q : m_queue)
        q.clear();
    m_draining = false;
}

// Queues the frame's DoAction code whose tag position falls within [fromOp, toOp], both ends
// included. An action with no actionAt entry counts as standing after the last op. For example,
// with 5 ops and actionAt {0, 3}, runOps asks for [0,0] before op 0, [3,3] before op 3 and [5,5]
// after the loop, so the actions queue before op 0 and op 3.
void Player::queueFrameScripts(TimelineState& t, int frame, std::size_t fromOp, std::size_t toOp)
{
    if (!m_scripting || !t.owner || frame < 0 || frame >= t.frameCount())
        return;
    const movie::Frame& f = t.timeline->frames[std::size_t(frame)];
    for (std::size_t i = 0; i < f.actions.size(); ++i) {
        const std::size_t at = i < f.actionAt.size() ? f.actionAt[i] : f.ops.size();
        if (at >= fromOp && at <= toOp)
            queueCode(*t.owner, f.actions[i]);
    }
}

// Returns the first frame whose label matches, ignoring case; -1 when none matches or the clip has
// no timeline.
int Player::frameForLabel(const DisplayObject& clip, const QByteArray& label) const
{
    if (!clip.sprite || !clip.sprite->timeline)
        return -1;
    const auto& frames = clip.sprite->timeline->frames;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (!frames[i].label.isEmpty() && frames[i].label.compare(label, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void Player::gotoFrame(DisplayObject& clip, int frame, bool play)
{
    // Only sprites and levels have timelines that can be moved.
    if (!clip.sprite || (!clip.isSprite() && levelNumber(clip) < 0))
        return;
    TimelineState& t = *clip.sprite;
    const int count = t.frameCount();
    if (count == 0)
        return;
    // Out-of-range frames are clamped: frame 10 on a 5-frame clip goes to frame 4, and -3 goes to
    // 0. The playing state is set even when the frame does not change.
    frame = std::clamp(frame, 0, count - 1);
    t.playing = play;
    if (frame == t.current)
        return;
    if (frame > t.current) {
        // Forward: each frame in between has its tags applied so the display list builds up, but
        // only the target frame's scripts are queued.
        for (int f = t.current + 1; f <= frame; ++f) {
            t.current = f;
            runOps(t, f, nullptr, f == frame);
        }
    } else {
        // Going back replays the timeline from frame 1; objects that are there again with the
        // same character keep their state. Objects made by script are not the timeline's.
        std::map<int, std::shared_ptr<DisplayObject>> old;
        // Objects at negative depths and objects made by script stay in the list through the
        // replay. The others wait in `old`, where place can take them back by depth and character.
        for (auto it = t.list.begin(); it != t.list.end();) {
            if (it->second->scriptCreated || it->first < 0) {
                ++it;
            } else {
                old.emplace(it->first, std::move(it->second));
                it = t.list.erase(it);
            }
        }
        for (int f = 0; f <= frame; ++f) {
            t.current = f;
            runOps(t, f, &old, f == frame);
        }
        // Whatever the replay did not place again is gone from the timeline and is released.
        for (auto& [d, o] : old)
            release(*o);
    }
    t.current = frame;
    // Scripts queued by the jump run now, unless a drain or a frame step is already under way and
    // will run them itself.
    if (!m_draining && !m_advancing)
        drainQueue();
}

// Applies frame `frame`'s tags in order. A Remove releases the object at its depth; any other op
// places or moves one. `reuse` is passed on for gotoFrame's backward replay; `scripts` decides
// whether frame scripts are queued between the tags.
void Player::runOps(TimelineState& t, int frame, std::map<int, std::shared_ptr<DisplayObject>>* reuse, bool scripts)
{
    const movie::Frame& f = t.timeline->frames[std::size_t(frame)];
    // Frame scripts join the queue where their DoAction stands among the frame's tags, so a
    // clip placed before a script has its own first-frame scripts queued ahead of it.
    std::size_t index = 0;
    for (const movie::FrameOp& op : f.ops) {
        if (scripts)
            queueFrameScripts(t, frame, index, index);
        ++index;
        if (op.kind == movie::FrameOp::Remove) {
            auto it = t.list.find(op.depth);
            if (it != t.list.end()) {
                std::shared_ptr<DisplayObject> gone = std::move(it->second);
                t.list.erase(it);
                release(*gone);
            }
        } else {
            place(t, *op.place, reuse);
        }
    }
    // Actions standing after the last tag, or with no recorded position, are queued once the
    // display list is complete.
    if (scripts)
        queueFrameScripts(t, frame, index, f.ops.size());
    frameSounds(t, frame);
}

// The removed flag makes this run once per object. The object is uncounted, scripting is told, and
// an unload event is queued if the clip has an unload clip action or a script object. Children are
// released depth-first, and the pointer state drops the object so hover and press never point at
// something off the stage.
void Player::release(DisplayObject& o)
{
    if (o.removed)
        return;
    --m_objects;
    o.removed = true;
    if (m_scripting) {
        m_scripting->removed(o);
        bool unload = false;
        for (const swf::ClipAction& a : o.clipActions)
            unload |= (a.events & swf::EvUnload) != 0;
        if (unload || o.script)
            queueEvent(o, swf::EvUnload);
    }
    if (o.sprite) {
        for (auto& [d, child] : o.sprite->list)
            release(*child);
        o.sprite->list.clear();
        clipGone(*o.sprite);
    }
    if (m_hover.get() == &o)
        m_hover.reset();
    if (m_pressed.get() == &o)
        m_pressed.reset();
}

std::shared_ptr<DisplayObject> Player::instantiate(const movie::Character* c, TimelineState& parent, int depth, bool scripts)
{
    // Returns null once kMaxObjects objects are live; callers skip the placement.
    if (m_objects >= kMaxObjects)
        return nullptr;
    auto o = std::make_shared<DisplayObject>();
    o->character = c;
    o->parent = &parent;
    o->depth = depth;
    o->serial = ++m_serial;
    // bornFrame lets advanceClip skip a clip in the same frame step that made it.
    o->bornFrame = m_advanced;
    ++m_objects;
    // Past kMaxNesting levels, sprites and buttons get no TimelineState, so nothing inside them is
    // built.
    if (c->kind == CharKind::Sprite && parent.nesting < kMaxNesting) {
        o->sprite = std::make_unique<TimelineState>();
        o->sprite->timeline = &static_cast<const movie::SpriteChar*>(c)->timeline;
        o->sprite->library = parent.library;
        o->sprite->nesting = parent.nesting + 1;
        o->sprite->owner = o.get();
        // A new sprite shows its first frame at once; its scripts wait in the queue.
        if (!o->sprite->timeline->frames.empty()) {
            o->sprite->current = 0;
            // Frame 0's tags apply at once; its scripts are queued only when `scripts` is set and
            // scripting exists.
            runOps(*o->sprite, 0, nullptr, scripts && m_scripting);
        }
    } else if (c->kind == CharKind::Button && parent.nesting < kMaxNesting) {
        o->sprite = std::make_unique<TimelineState>();
        o->sprite->library = parent.library;
        o->sprite->nesting = parent.nesting + 1;
        o->sprite->owner = o.get();
        o->sprite->playing = false;
        // buttonState already holds 0 here, so the setButtonState call returns before building
        // children; the button's up-state records get placed on its first real state change.
        setButtonState(*o, 0);
    } else if (c->kind == CharKind::Video) {
        o->video = std::make_unique<VideoState>(*static_cast<const movie::VideoChar*>(c));
    } else if (const auto* et = dynamic_cast<const movie::EditTextChar*>(c)) {
        o->editText = std::make_unique<EditText>(*et, libraryOf(parent));
        // Registered so advanceFrame can update variable bindings while text fields exist.
        m_textFields.push_back(o);
    }
    return o;
}

// Rebuilds a button's children for `state` 0 to 3. Record state bits are 1 << state, so state 2
// picks records with bit 4; hitShapes reads the hit-test records through bit 8.
void Player::setButtonState(DisplayObject& b, int state)
{
    if (b.buttonState == state || !b.sprite)
        return;
    // The state is recorded before the definition check, so a repeat call with the same state
    // returns early even when nothing could be built.
    b.buttonState = state;
    const auto* def = dynamic_cast<const movie::ButtonChar*>(b.character);
    if (!def)
        return;
    const std::uint8_t bit = std::uint8_t(1u << state);
    std::map<int, std::shared_ptr<DisplayObject>> old = std::move(b.sprite->list);
    b.sprite->list.clear();
    for (const swf::ButtonRecord& rec : def->button.records) {
        if (!(rec.states & bit))
            continue;
        const movie::Character* c = libraryOf(*b.sprite).character(rec.characterId);
        // A record that names the button itself is skipped, which prevents endless recursion into
        // its own states.
        if (!c || c == b.character)
            continue;
        std::shared_ptr<DisplayObject> child;
        auto it = old.find(rec.depth);
        // A child at the same depth with the same character keeps its own state across the switch;
        // its transform and effects are still reset from the record.
        if (it != old.end() && it->second->character == c) {
            child = std::move(it->second);
            old.erase(it);
        } else {
            child = instantiate(c, *b.sprite, rec.depth);
        }
        if (!child)
            continue;
        child->matrix = rec.matrix;
        child->colorTransform = rec.colorTransform;
        child->blendMode = rec.blendMode;
        child->filters = rec.filters;
        b.sprite->list[rec.depth] = std::move(child);
    }
    for (auto& [d, o] : old)
        release(*o);
}

// Applies one PlaceObject at its depth. A placement at an empty depth, or one that is not a move,
// makes a new object: it is taken from `reuse` when the same character was there before a backward
// jump, and made new otherwise. A move at a taken depth updates the object in place. Afterwards
// the tag's optional fields are copied onto the object.
void Player::place(TimelineState& t, const swf::PlaceObject& p, std::map<int, std::shared_ptr<DisplayObject>>* reuse)
{
    const int depth = p.depth;
    auto it = t.list.find(depth);
    DisplayObject* obj = it == t.list.end() ? nullptr : it->second.get();
    const movie::Character* c = p.hasCharacter ? libraryOf(t).character(p.characterId) : nullptr;
    bool fresh = false;

    if (!p.move || !obj) {
        // A new placement. Without a character (or an unknown one) there is nothing to place.
        if (!c)
            return;
        if (obj && !p.move)
            return;  // the depth is taken: the reference player keeps what is there
        std::shared_ptr<DisplayObject> made;
        if (reuse) {
            auto old = reuse->find(depth);
            if (old != reuse->end() && old->second->character == c) {
                made = std::move(old->second);
                reuse->erase(old);
                // Reset what the placement does not set.
                if (!made->scriptMoved) {
                    made->matrix = swf::Matrix{};
                    made->colorTransform = swf::ColorTransform{};
                }
                made->ratio = 0;
                made->clipDepth = 0;
                made->blendMode = 0;
                made->filters.clear();
                made->cacheAsBitmap = false;
                made->hasOpaqueBackground = false;
                made->visible = true;
            }
        }
        if (!made) {
            made = instantiate(c, t, depth, true);
            fresh = made != nullptr;
        }
        if (!made)
            return;
        made->depth = depth;
        obj = made.get();
        t.list[depth] = std::move(made);
    } else if (c && c != obj->character) {
        // Move with a new character: same depth and properties, other drawing. Clips, buttons
        // and videos are never swapped in or out this way: the reference player leaves the
        // object as it is.
        const auto container = [](const movie::Character* x) {
            return x->kind == CharKind::Sprite || x->kind == CharKind::Video || x->kind == CharKind::Button;
        };
        if (!container(obj->character) && !container(c))
            obj->character = c;
    }
    // Once a script has moved a clip, the timeline's moves no longer apply to it.
    const bool timelineOwns = !obj->scriptMoved || fresh;
    if (p.hasMatrix && timelineOwns)
        obj->matrix = p.matrix;
    if (p.hasColorTransform && timelineOwns)
        obj->colorTransform = p.colorTransform;
    if (p.hasRatio)
        obj->ratio = p.ratio;
    if (p.hasName)
        obj->name = p.name;
    if (p.hasClipDepth)
        obj->clipDepth = p.clipDepth;
    if (p.hasBlendMode)
        obj->blendMode = p.blendMode;
    if (p.hasFilters)
        obj->filters = p.filters;
    if (p.hasVisible)
        obj->visible = p.visible;
    if (p.hasCacheAsBitmap)
        obj->cacheAsBitmap = p.cacheAsBitmap;
    if (p.hasOpaqueBackground) {
        // An opaque background with zero alpha counts as none; the colour is stored either way.
        obj->hasOpaqueBackground = p.opaqueBackground.a != 0;
        obj->opaqueBackground = p.opaqueBackground;
    }
    // Clip actions are read only for new instances; a reused object keeps what it already had.
    if (fresh && p.hasClipActions)
        obj->clipActions = swf::ReadClipActions(p.clipActions, libraryOf(t).version());
    if (fresh && m_scripting) {
        std::uint32_t events = 0;
        for (const swf::ClipAction& a : obj->clipActions)
            events |= a.events;
        // Initialize and Construct events go into their own priority queues; load goes into the
        // default queue for sprites.
        if (events & swf::EvInitialize)
            queueEvent(*obj, swf::EvInitialize, Init);
        if (events & swf::EvConstruct)
            queueEvent(*obj, swf::EvConstruct, Construct);
        if (obj->isSprite())
            queueEvent(*obj, swf::EvLoad);
    }
}

// Puts a script-made instance at `depth` under `parent`, releasing whatever was there first. The
// scriptCreated mark keeps it through the parent's backward jumps. Returns null when the parent
// has no timeline, the character is null, or the object limit is reached.
std::shared_ptr<DisplayObject> Player::createObject(DisplayObject& parent, const movie::Character* c, int depth, const QByteArray& name)
{
    if (!parent.sprite || !c)
        return nullptr;
    TimelineState& t = *parent.sprite;
    auto it = t.list.find(depth);
    if (it != t.list.end()) {
        std::shared_ptr<DisplayObject> gone = std::move(it->second);
        t.list.erase(it);
        release(*gone);
    }
    auto o = instantiate(c, t, depth, true);
    if (!o)
        return nullptr;
    o->name = name;
    o->scriptCreated = true;
    t.list[depth] = o;
    if (o->isSprite() && m_scripting)
        queueEvent(*o, swf::EvLoad);
    return o;
}

// Copies placement, effects, script transform and clip actions into a new instance beside `o` at
// `depth`. The new instance's timeline starts at its own frame 0; it does not copy o's current
// frame. Its drawing is copied, not shared.
std::shared_ptr<DisplayObject> Player::duplicate(DisplayObject& o, const QByteArray& name, int depth)
{
    if (!o.parent || !o.character)
        return nullptr;
    DisplayObject* parent = o.parentObject();
    if (!parent)
        return nullptr;
    auto copy = createObject(*parent, o.character, depth, name);
    if (!copy)
        return nullptr;
    copy->matrix = o.matrix;
    copy->colorTransform = o.colorTransform;
    copy->ratio = o.ratio;
    copy->blendMode = o.blendMode;
    copy->filters = o.filters;
    copy->cacheAsBitmap = o.cacheAsBitmap;
    copy->hasOpaqueBackground = o.hasOpaqueBackground;
    copy->opaqueBackground = o.opaqueBackground;
    copy->visible = o.visible;
    copy->clipActions = o.clipActions;
    copy->scriptMoved = o.scriptMoved;
    copy->hasScriptTransform = o.hasScriptTransform;
    copy->xScale = o.xScale;
    copy->yScale = o.yScale;
    copy->rotation = o.rotation;
    if (o.drawing)
        copy->drawing = std::make_unique<Drawing>(*o.drawing);
    // createObject has already queued the load event for sprites; this adds the initialize and
    // construct events that the copied clip actions ask for.
    if (m_scripting) {
        std::uint32_t events = 0;
        for (const swf::ClipAction& a : copy->clipActions)
            events |= a.events;
        if (events & swf::EvInitialize)
            queueEvent(*copy, swf::EvInitialize, Init);
        if (events & swf::EvConstruct)
            queueEvent(*copy, swf::EvConstruct, Construct);
    }
    return copy;
}

void Player::removeObject(DisplayObject& o)
{
    if (!o.parent || o.removed)
        return;
    TimelineState& t = *o.parent;
    auto it = t.list.find(o.depth);
    // The object must still own its depth entry, so a stale reference can't remove whatever now
    // lives there.
    if (it == t.list.end() || it->second.get() != &o)
        return;
    std::shared_ptr<DisplayObject> gone = std::move(it->second);
    t.list.erase(it);
    release(*gone);
}

// Moves `o` to `depth`, trading places with the object already there. For example, `o` at 5 and X
// at 10 with depth 10 end with X at 5 and `o` at 10. Both are marked scriptCreated, so backward
// jumps keep them.
void Player::swapDepths(DisplayObject& o, int depth)
{
    if (!o.parent || o.removed || o.depth == depth)
        return;
    TimelineState& t = *o.parent;
    auto it = t.list.find(o.depth);
    if (it == t.list.end() || it->second.get() != &o)
        return;
    std::shared_ptr<DisplayObject> self = std::move(it->second);
    t.list.erase(it);
    auto other = t.list.find(depth);
    if (other != t.list.end()) {
        std::shared_ptr<DisplayObject> moved = std::move(other->second);
        t.list.erase(other);
        moved->depth = self->depth;
        moved->scriptCreated = true;
        t.list[self->depth] = std::move(moved);
    }
    self->depth = depth;
    // A swapped clip no longer belongs to the timeline's depth bookkeeping.
    self->scriptCreated = true;
    t.list[depth] = std::move(self);
}

QTransform Player::globalTransform(const DisplayObject& o) const
{
    QTransform m;
    // QTransform maps row vectors, so each step right-multiplies the parent's matrix: local to
    // parent, then to the grandparent, up to the stage.
    for (const DisplayObject* p = &o; p; p = p->parentObject())  // _root too: scripts may move it
        m = m * p->matrix.toQt();
    return m;
}

// Bounds in the object's own twips. Shapes, morphs, bitmaps, static text and edit text give their
// own rectangle; sprites, buttons and the root join their drawing, image and children, each child
// mapped by its matrix. Null child bounds are left out of the join.
QRectF Player::localBounds(const DisplayObject& o) const
{
    QRectF r;
    // The root has no character: its bounds are its children's.
    if (!o.character && !o.sprite)
        return r;
    switch (o.character ? o.character->kind : CharKind::Sprite) {
    case CharKind::Shape:
        return static_cast<const movie::ShapeChar*>(o.character)->geometry.boundsTwips;
    case CharKind::Morph:
        return morphGeometry(*static_cast<const movie::MorphChar*>(o.character), o.ratio, libraryFor(o))->boundsTwips;
    case CharKind::Bitmap:
        if (o.bitmap && !o.bitmap->disposed())
            return QRectF(0, 0, o.bitmap->width() * 20.0, o.bitmap->height() * 20.0);
        return r;
    case CharKind::Text: {
        const auto* t = static_cast<const movie::TextChar*>(o.character);
        for (const auto& run : t->runs)
            for (const auto& g : run.glyphs)
                r |= QRectF(g.x, run.y - run.height, run.height * 0.6, run.height);
        return t->matrix.toQt().mapRect(r);
    }
    case CharKind::EditText:
        return o.editText ? o.editText->shownBounds() : r;
    default:
        break;
    }
    if (o.drawing)
        r |= o.drawing->geometry.boundsTwips;
    if (o.image)
        r |= QRectF(0, 0, o.image->width() * 20.0, o.image->height() * 20.0);
    if (o.sprite)
        for (const auto& [d, c] : o.sprite->list) {
            const QRectF b = localBounds(*c);
            if (!b.isNull())
                r |= c->matrix.toQt().mapRect(b);
        }
    return r;
}

// Tests a point in the shape's twips. Points more than 20 twips (one pixel) outside the bounds are
// rejected first. Fills hit by path containment. Strokes are widened to at least 40 twips, so a
// 10-twip line still catches a point within 20 twips of its path.
static bool HitGeometry(const geom::ShapeGeometry& g, QPointF local)
{
    if (!g.boundsTwips.adjusted(-20, -20, 20, 20).contains(local))
        return false;
    for (const geom::ShapeLayer& l : g.layers) {
        for (const geom::FillPath& f : l.fills)
            if (f.path.contains(local))
                return true;
        for (const geom::StrokePath& s : l.strokes) {
            const double half = std::max(20.0, s.style.width / 2.0);
            QPainterPathStroker stroker;
            stroker.setWidth(half * 2);
            if (s.path.controlPointRect().adjusted(-half, -half, half, half).contains(local) && stroker.createStroke(s.path).contains(local))
                return true;
        }
    }
    return false;
}

bool Player::hitShapes(const DisplayObject& o, const QTransform& m, QPointF stageTwips, bool hitState) const
{
    bool invertible = false;
    // A transform that can't be inverted, such as a zero scale, hits nothing.
    const QTransform inv = m.inverted(&invertible);
    if (!invertible || !o.character)
        return false;
    const QPointF local = inv.map(stageTwips);
    switch (o.character->kind) {
    case CharKind::Shape:
        return HitGeometry(static_cast<const movie::ShapeChar*>(o.character)->geometry, local);
    case CharKind::Morph:
        return HitGeometry(*morphGeometry(*static_cast<const movie::MorphChar*>(o.character), o.ratio, libraryFor(o)), local);
    case CharKind::Text:
    case CharKind::EditText:
    case CharKind::Bitmap:
    case CharKind::Video:
        return localBounds(o).contains(local);
    case CharKind::Button:
        // Only records carrying bit 8 count, so what the button shows plays no part in hit
        // testing.
        if (hitState) {
            // A button is hit through its hit-test state, whatever it shows.
            const auto* def = dynamic_cast<const movie::ButtonChar*>(o.character);
            if (!def)
                return false;
            for (const swf::ButtonRecord& rec : def->button.records) {
                if (!(rec.states & 8))
                    continue;
                const movie::Movie& library = libraryFor(o);
                const movie::Character* c = library.character(rec.characterId);
                if (!c || c == o.character)
                    continue;
                // The probe borrows the button's timeline as its parent so libraryFor finds the
                // right library; it is never added to a display list.
                DisplayObject probe;
                probe.character = c;
                probe.parent = o.sprite.get();
                if (c->kind == CharKind::Sprite) {
                    // A sprite in the hit state counts by its first frame's shapes.
                    const auto* sc = static_cast<const movie::SpriteChar*>(c);
                    if (sc->timeline.frames.empty())
                        continue;
                    const QTransform cm = rec.matrix.toQt() * m;
                    // Only frame 0's direct non-sprite, non-button placements count, each under
                    // its tag matrix composed with the record's.
                    for (const movie::FrameOp& op : sc->timeline.frames[0].ops) {
                        if (op.kind != movie::FrameOp::Place || !op.place->hasCharacter)
                            continue;
                        DisplayObject leaf;
                        leaf.character = library.character(op.place->characterId);
                        leaf.parent = o.sprite.get();
                        if (leaf.character && leaf.character->kind != CharKind::Sprite && leaf.character->kind != CharKind::Button &&
                            hitShapes(leaf, op.place->matrix.toQt() * cm, stageTwips, false))
                            return true;
                    }
                    continue;
                }
                if (c->kind == CharKind::Button)
                    continue;
                if (hitShapes(probe, rec.matrix.toQt() * m, stageTwips, false))
                    return true;
            }
            return false;
        }
        // With hitState false, a button falls through to its current children, like a sprite.
        [[fallthrough]];
    default:
        break;
    }
    if (o.drawing && HitGeometry(o.drawing->geometry, local))
        return true;
    if (o.image && QRectF(0, 0, o.image->width() * 20.0, o.image->height() * 20.0).contains(local))
        return true;
    if (o.sprite)
        for (const auto& [d, c] : o.sprite->list)
            if (c->visible && c->clipDepth == 0 && hitShapes(*c, c->matrix.toQt() * m, stageTwips, hitState))
                return true;
    return false;
}

bool Player::hitTest(const DisplayObject& o, QPointF stageTwips, bool shapeFlag) const
{
    const QTransform m = globalTransform(o);
    // Without shapeFlag the test uses the stage-aligned box around the transformed bounds, so
    // corners of a rotated clip outside its shapes still count.
    if (!shapeFlag)
        return m.mapRect(localBounds(o)).contains(stageTwips);
    return hitShapes(o, m, stageTwips, false);
}

DisplayObject* Player::buttonAtIn(TimelineState& t, const QTransform& m, QPointF stageTwips)
{
    // Topmost first.
    for (auto it = t.list.rbegin(); it != t.list.rend(); ++it) {
        DisplayObject& o = *it->second;
        // Mask layers, hidden objects and the root-like characterless entries never take the
        // pointer.
        if (!o.visible || o.clipDepth > 0 || !o.character)
            continue;
        const QTransform om = o.matrix.toQt() * m;
        if (o.character->kind == CharKind::Button) {
            // A disabled button is skipped, and the search goes on below it.
            if (o.enabled && hitShapes(o, om, stageTwips, true))
                return &o;
        } else if (o.character->kind == CharKind::Sprite && o.sprite) {
            // A clip with button handlers takes the mouse for everything inside it.
            if (o.enabled && o.script && m_scripting && m_scripting->isButtonClip(o)) {
                if (hitShapes(o, om, stageTwips, false))
                    return &o;
                continue;
            }
            if (DisplayObject* inner = buttonAtIn(*o.sprite, om, stageTwips))
                return inner;
        }
    }
    return nullptr;
}

// Returns the topmost enabled button or button-like clip under the point, or null.
DisplayObject* Player::buttonAt(QPointF stageTwips)
{
    // Higher levels lie on top.
    const std::vector<DisplayObject*> all = levels();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (DisplayObject* b = buttonAtIn(*(*it)->sprite, (*it)->matrix.toQt(), stageTwips))
            return b;
    return nullptr;
}

// Moves button states for the current pointer. States used: 0 idle, 1 over, 2 down. The hover
// changes first: leaving the button that is pressed gives drag-out, entering it again gives
// drag-over, and plain roll-out and roll-over happen only while nothing is pressed. A press change
// then makes the hovered button pressed, or releases the pressed one inside or outside.
void Player::updateButtons(bool pressChanged)
{
    // A removed button lets go of the pointer; a disabled one keeps its state, without events,
    // until it is enabled again.
    if (m_hover && m_hover->removed)
        m_hover.reset();
    if (m_pressed && m_pressed->removed)
        m_pressed.reset();
    // While the hovered or pressed button is disabled, nothing changes; mouseMove drops it once
    // the pointer moves.
    if ((m_hover && !m_hover->enabled) || (m_pressed && !m_pressed->enabled))
        return;
    const QPointF twips = m_mouse * 20.0;
    DisplayObject* now = buttonAt(twips);
    // Queues the button's actions whose condition bits match on the button's parent clip, plays
    // the sound for the four transitions that have one, and queues the event on the button itself.
    auto conditionActions = [&](DisplayObject& b, std::uint16_t cond, std::uint32_t ev) {
            if (const auto* def = dynamic_cast<const movie::ButtonChar*>(b.character)) {
            DisplayObject* parent = b.parentObject();
            for (const swf::ButtonAction& a : def->button.actions)
                if ((a.conditions & cond) && parent)
                    queueCode(*parent, a.actions);
        }
        switch (cond) {
        case swf::CondOverUpToIdle: buttonSound(b, 0); break;
        case swf::CondIdleToOverUp: buttonSound(b, 1); break;
        case swf::CondOverUpToOverDown: buttonSound(b, 2); break;
        case swf::CondOverDownToOverUp: buttonSound(b, 3); break;
        default: break;
        }
        queueEvent(b, ev);
    };
    if (now != m_hover.get()) {
        if (m_hover) {
            DisplayObject& old = *m_hover;
            if (m_pressed.get() == &old) {
                setButtonState(old, 1);
                conditionActions(old, swf::CondOverDownToOutDown, swf::EvDragOut);
            } else if (!m_pressed) {
                setButtonState(old, 0);
                conditionActions(old, swf::CondOverUpToIdle, swf::EvRollOut);
            }
        }
        m_hover = now ? now->shared_from_this() : nullptr;
        if (now) {
            if (m_pressed.get() == now) {
                setButtonState(*now, 2);
                conditionActions(*now, swf::CondOutDownToOverDown, swf::EvDragOver);
            } else if (!m_pressed) {
                setButtonState(*now, 1);
                conditionActions(*now, swf::CondIdleToOverUp, swf::EvRollOver);
            }
        }
    }
    if (pressChanged) {
        // A press with no button under the pointer presses nothing.
        if (m_mouseDown && m_hover) {
            m_pressed = m_hover;
            setButtonState(*m_pressed, 2);
            conditionActions(*m_pressed, swf::CondOverUpToOverDown, swf::EvPress);
        } else if (!m_mouseDown && m_pressed) {
            // m_pressed is cleared before the state change, so the transition is queued with no
            // button held.
            std::shared_ptr<DisplayObject> b = std::move(m_pressed);
            m_pressed.reset();
            if (b.get() == m_hover.get()) {
                setButtonState(*b, 1);
                conditionActions(*b, swf::CondOverDownToOverUp, swf::EvRelease);
            } else {
                setButtonState(*b, 0);
                conditionActions(*b, swf::CondOutDownToIdle, swf::EvReleaseOutside);
            }
        }
    }
}

void Player::mouseMove(QPointF stagePixels)
{
    // A disabled button keeps the pointer only while the pointer stays still: once it moves,
    // the button lets go without an event, and rolls over afresh when enabled under it.
    if (stagePixels != m_mouse) {
        if (m_hover && !m_hover->enabled)
            m_hover.reset();
        if (m_pressed && !m_pressed->enabled)
            m_pressed.reset();
    }
    m_mouse = stagePixels;
    if (m_scripting)
        m_scripting->broadcast(swf::EvMouseMove, 0);
    updateButtons(false);
    updateLinks(false);
    drainQueue();
}

void Player::mouseButton(QPointF stagePixels, bool down)
{
    m_mouse = stagePixels;
    const bool changed = m_mouseDown != down;
    m_mouseDown = down;
    // Key code 1 tracks the mouse button in the key table.
    m_keys[1] = down;
    if (m_scripting && changed)
        m_scripting->broadcast(down ? swf::EvMouseDown : swf::EvMouseUp, 0);
    // Focus follows a press before the buttons react to it.
    if (changed && down)
        focusClick();
    updateButtons(changed);
    updateLinks(changed);
    drainQueue();
}

void Player::keyEvent(int keyCode, int ascii, bool down)
{
    // Only key codes 0 to 255 are tracked as held.
    if (keyCode >= 0 && keyCode < 256)
        m_keys[keyCode] = down;
    if (down)
        m_lastKey = keyCode;
    if (m_scripting)
        m_scripting->broadcast(down ? swf::EvKeyDown : swf::EvKeyUp, keyCode);
    if (down)
        textKey(keyCode);
    // A key with no character value (ascii 0) fires no key-press button actions.
    if (down && ascii > 0) {
        // Buttons with a key-press condition for this key.
        std::vector<std::shared_ptr<DisplayObject>> all;
        // The walk stops at buttons and does not look inside them; buttons are gathered first,
        // then their actions queued.
        std::function<void(DisplayObject&)> walk = [&](DisplayObject& o) {
            if (!o.sprite)
                return;
            for (auto& [d, c] : o.sprite->list) {
                if (c->character && c->character->kind == CharKind::Button)
                    all.push_back(c);
                else
                    walk(*c);
            }
        };
        for (DisplayObject* l : levels())
            walk(*l);
        for (auto& b : all) {
            const auto* def = dynamic_cast<const movie::ButtonChar*>(b->character);
            DisplayObject* parent = b->parentObject();
            for (const swf::ButtonAction& a : def->button.actions)
                if (((a.conditions >> 9) & 0x7F) == ascii && parent)
                    queueCode(*parent, a.actions);
        }
    }
    drainQueue();
}

// A list used most-recently-first holding up to 64 interpolated shapes, keyed by definition
// address, id and ratio. A hit is spliced to the front; list nodes don't move, so the returned
// pointer stays usable until its entry is evicted. The bitmap library recorded is the one given by
// the call that built the entry.
const geom::ShapeGeometry* Player::morphGeometry(const movie::MorphChar& m, std::uint16_t ratio, const movie::Movie& library) const
{
    for (auto it = m_morphCache.begin(); it != m_morphCache.end(); ++it) {
        if (it->def == &m && it->id == m.id && it->ratio == ratio) {
            m_morphCache.splice(m_morphCache.begin(), m_morphCache, it);
            return &m_morphCache.front().geometry;
        }
    }
    // The ratio runs 0 to 65535: 32768 interpolates about halfway, 0.50001, between the start and
    // end shapes.
    MorphEntry e{&m, m.id, ratio, geom::BuildShape(geom::InterpolateMorph(m.morph, ratio / 65535.0), false)};
    e.geometry.bitmapLibrary = &library;
    m_morphCache.push_front(std::move(e));
    if (m_morphCache.size() > 64)
        m_morphCache.pop_back();
    return &m_morphCache.front().geometry;
}

void Player::render(render::RenderSink& sink) const
{
    // The root's own transform and colour (set by script on _root) apply to the whole movie.
    for (DisplayObject* l : levels())
        renderList(*l->sprite, l->matrix.toQt(), l->colorTransform, sink, false);
    renderFocus(sink);
}

// Draws a display list in depth order. An object with clipDepth N masks the following depths up to
// N: a mask at depth 3 with clipDepth 6 covers depths 4 to 6 and is popped when depth 7 comes.
// m_masksInForce counts the masks pushed and not yet popped.
void Player::renderList(const TimelineState& t, const QTransform& m, const swf::ColorTransform& cx, render::RenderSink& sink,
                        bool asMask) const
{
    std::vector<int> clipEnds;  // clip depths of the masks in force, innermost last
    for (const auto& [depth, obj] : t.list) {
        // Masks whose range ended before this depth are popped before it draws, innermost first.
        while (!clipEnds.empty() && depth > clipEnds.back()) {
            sink.popMask();
            clipEnds.pop_back();
            --m_masksInForce;
        }
        if (obj->clipDepth > 0 && asMask) {
            // Inside a mask, a clip layer is just more of the mask's shape.
            renderObject(*obj, m, cx, sink, true);
            continue;
        }
        if (obj->clipDepth > 0) {
            // A mask whose clip depth is not above its own depth covers no later depth and is not
            // drawn.
            if (obj->clipDepth <= depth)
                continue;  // masks nothing
            sink.pushMask();
            renderObject(*obj, m, cx, sink, true);
            sink.activateMask();
            clipEnds.push_back(obj->clipDepth);
            ++m_masksInForce;
            continue;
        }
        // Objects used as another object's mask (maskUsers) are drawn only as part of that mask.
        if (!obj->visible || (obj->maskUsers > 0 && !asMask))
            continue;
        // A mask set by script: drawn where it is, wherever it lives in the tree.
        std::shared_ptr<DisplayObject> scriptMask = obj->mask.lock();
        if (scriptMask && !scriptMask->removed && !asMask) {
            const DisplayObject* maskParent = scriptMask->parentObject();
            sink.pushMask();
            // The script mask is drawn at its own place in the tree, through its parent's stage
            // transform, not the masked object's.
            renderObject(*scriptMask, maskParent ? globalTransform(*maskParent) : QTransform(), swf::ColorTransform{}, sink, true);
            sink.activateMask();
            ++m_masksInForce;
            renderObject(*obj, m, cx, sink, false);
            --m_masksInForce;
            sink.popMask();
            continue;
        }
        renderObject(*obj, m, cx, sink, asMask);
    }
    while (!clipEnds.empty()) {
        sink.popMask();
        clipEnds.pop_back();
        --m_masksInForce;
    }
}

namespace {

// A plain rectangle as a shape: opaque backgrounds and the windows of scroll rectangles.
geom::ShapeGeometry RectShape(const QRectF& twips, swf::Rgba color)
{
    geom::ShapeGeometry g;
    geom::ShapeLayer layer;
    geom::FillPath fill;
    fill.style.type = swf::FillSolid;
    fill.style.color = color;
    fill.path.addRect(twips);
    layer.fills.push_back(std::move(fill));
    g.layers.push_back(std::move(layer));
    g.boundsTwips = twips;
    // Rectangle shape: one solid fill over `twips`, with bounds equal to the rectangle.
    g.elements = 5;
    return g;
}

// The bounds of an object's outlines without line widths: where an opaque background goes.
QRectF EdgeBounds(const Player& player, const DisplayObject& o)
{
    // Path bounding boxes only, so stroke widths don't widen the background.
    const auto outlines = [](const geom::ShapeGeometry& g) {
        QRectF r;
        for (const geom::ShapeLayer& l : g.layers) {
            for (const geom::FillPath& f : l.fills)
                r |= f.path.boundingRect();
            for (const geom::StrokePath& s : l.strokes)
                r |= s.path.boundingRect();
        }
        return r;
    };
    if (o.character && o.character->kind == CharKind::Shape)
        return outlines(static_cast<const movie::ShapeChar*>(o.character)->geometry);
    // Non-shape leaves (text, bitmaps, video) use their ordinary bounds.
    if (!o.sprite)
        return player.localBounds(o);
    QRectF r = o.drawing ? outlines(o.drawing->geometry) : QRectF();
    for (const auto& [depth, child] : o.sprite->list) {
        const QRectF b = EdgeBounds(player, *child);
        if (!b.isNull())
            r |= child->matrix.toQt().mapRect(b);
    }
    return r;
}

// Filters that can paint where the object has no pixels (a colour matrix that adds alpha, a
// convolution with a bias) must stop at the object's filter rectangle, as in the player: the
// stage-sized layer would otherwise be painted whole.
bool FiltersPaintEmptyPixels(const std::vector<swf::Filter>& filters)
{
    for (const swf::Filter& f : filters)
        if ((f.type == swf::Filter::ColorMatrix && f.matrix[19] > 0) || f.type == swf::Filter::Convolution)
            return true;
    return false;
}

// The object's bounds in whole stage pixels, grown by what its filters spread into, in twips.
QRectF FilterArea(const QRectF& stageTwips, const std::vector<swf::Filter>& filters)
{
    double grow = 0;
    for (const swf::Filter& f : filters) {
        if (f.type == swf::Filter::ColorMatrix || f.type == swf::Filter::Convolution)
            continue;
        // Non-finite blur is read as 0 and blur is capped at 255; passes are capped at 15.
        // Example: blurX 8, blurY 4, 2 passes and distance 3.5 give ceil(8/2)·2 + ceil(3.5) = 12
        // pixels on each side.
        const double blur = std::max(std::isfinite(f.blurX) ? f.blurX : 0.0, std::isfinite(f.blurY) ? f.blurY : 0.0);
        grow += std::ceil(std::clamp(blur, 0.0, 255.0) / 2) * std::clamp(f.passes, 0, 15);
        if (f.type != swf::Filter::Blur)
            grow += std::ceil(std::abs(std::isfinite(f.distance) ? std::clamp(f.distance, -1e4, 1e4) : 0.0));
    }
    // The stage rectangle is first widened to whole pixels; the growth is added in pixels and the
    // result turned back into twips.
    const QRect pixels = QRectF(stageTwips.x() / 20, stageTwips.y() / 20, stageTwips.width() / 20, stageTwips.height() / 20).toAlignedRect();
    const QRectF grown = QRectF(pixels).adjusted(-grow, -grow, grow, grow);
    return QRectF(grown.x() * 20, grown.y() * 20, grown.width() * 20, grown.height() * 20);
}

}  // namespace

// Draws the object's content under a transform and colour the caller supplies: its own matrix,
// colour transform and layering are not applied.
void Player::renderContent(const DisplayObject& o, const QTransform& toTarget, const swf::ColorTransform& cx,
                           render::RenderSink& sink) const
{
    if (o.character)
        renderObject(o, toTarget, cx, sink, false, false);
}

// Draws one object, pushing onto the sink in this order: a filter-bound mask, a layer, a scroll
// window and an opaque background, then the content. The pushes are popped in reverse order.
// ownTransform false means the caller already applied the object's matrix and colour and wants no
// layering.
void Player::renderObject(const DisplayObject& o, const QTransform& parent, const swf::ColorTransform& parentCx,
                          render::RenderSink& sink, bool asMask, bool ownTransform) const
{
    QTransform m = ownTransform ? o.matrix.toQt() * parent : parent;
    swf::ColorTransform cx = ownTransform ? parentCx.after(o.colorTransform) : parentCx;
    // Filters, cacheAsBitmap and an opaque background each make a bitmap-cached layer; blend modes
    // 2 to 14 make a plain layer. Masks and mask layers never get one.
    const bool cached = ownTransform && !asMask && o.clipDepth == 0 && (!o.filters.empty() || o.cacheAsBitmap || o.hasOpaqueBackground);
    const bool layered = cached || (ownTransform && !asMask && o.clipDepth == 0 && o.blendMode > 1 && o.blendMode <= 14);
    const bool boundedFilters = layered && FiltersPaintEmptyPixels(o.filters);
    // The mask limits what the filters may paint to FilterArea around the object's stage bounds.
    if (boundedFilters) {
        sink.pushMask();
        const QRectF area = FilterArea(m.mapRect(localBounds(o)), o.filters);
        sink.drawShape(RectShape(area, swf::Rgba{}), QTransform(), swf::ColorTransform{});
        sink.activateMask();
    }
    if (layered) {
        render::LayerInfo info;
        info.toStage = m;
        info.bitmapCached = cached;
        if (cached) {
            // The clip's colour transform tints its finished picture, filters included.
            info.cx = cx;
            cx = swf::ColorTransform{};
        } else if (cx.aa == 0 && cx.ma >= 0 && cx.ma < 1) {
            // A layer is seen through as one picture: its alpha fades the whole, so what it
            // holds does not show through itself where it overlaps; colours still tint each part.
            info.cx.ma = cx.ma;
            cx.ma = 1;
        }
        sink.pushLayer(info);
    }
    // A scroll rectangle shows a window of the content with its corner at the object's origin.
    const bool scrolled = o.hasScrollRect && !asMask && o.scrollRect.width() > 0 && o.scrollRect.height() > 0;
    if (scrolled) {
        // Scroll rectangles are in pixels: (10, 5, 100, 50) becomes a window (200, 100, 2000,
        // 1000) in twips. The content is shifted by (-200, -100) so the window's corner lands on
        // the object's origin.
        const QRectF window(o.scrollRect.x() * 20, o.scrollRect.y() * 20, o.scrollRect.width() * 20, o.scrollRect.height() * 20);
        m = QTransform::fromTranslate(-window.x(), -window.y()) * m;
        sink.pushMask();
        sink.drawShape(RectShape(window, swf::Rgba{}), m, swf::ColorTransform{});
        sink.activateMask();
    }
    // The background is drawn fully opaque over the outline bounds and ignores the colour
    // transform.
    if (o.hasOpaqueBackground && !asMask) {
        const QRectF bounds = EdgeBounds(*this, o);
        if (!bounds.isEmpty()) {
            swf::Rgba c = o.opaqueBackground;
            c.a = 255;
            sink.drawShape(RectShape(bounds, c), m, swf::ColorTransform{});
        }
    }
    switch (o.character->kind) {
    case CharKind::Shape:
    case CharKind::Morph: {
        const geom::ShapeGeometry& g = o.character->kind == CharKind::Shape
                                           ? static_cast<const movie::ShapeChar*>(o.character)->geometry
                                           : *morphGeometry(*static_cast<const movie::MorphChar*>(o.character), o.ratio, libraryFor(o));
        // A shape directly inside a nine-slice clip is sliced in the clip's coordinates.
        if (m_slice && ownTransform && o.parentObject() == m_slice->owner)
            sink.drawShape(m_slice->grid.apply(g, o.matrix.toQt()), parent, cx);
        else
            sink.drawShape(g, m, cx);
        break;
    }
    case CharKind::Sprite:
    case CharKind::Button:
        if (o.drawing)
            sink.drawShape(o.drawing->geometry, m, cx);
        if (o.image)
            sink.drawImage(*o.image, QTransform::fromScale(20, 20) * m, cx, false);
        if (o.sprite) {
            const SliceContext* outer = m_slice;
            SliceContext slice{&o, {}};
            // A grid set by script wins over the character's grid.
            const QRectF grid = !o.scale9Grid.isEmpty() ? o.scale9Grid : o.character->scalingGrid;
            const bool sliced = ownTransform && !grid.isEmpty()
                                && geom::ScaleGrid::Make(grid, localBounds(o), o.matrix.toQt(), slice.grid);
            // m_slice is set only while this clip's children draw and is then restored; when Make
            // fails the clip draws unsliced and an outer grid is not passed further in.
            m_slice = sliced ? &slice : nullptr;
            renderList(*o.sprite, m, cx, sink, asMask);
            m_slice = outer;
        }
        break;
    case CharKind::Video: {
        const auto* v = static_cast<const movie::VideoChar*>(o.character);
        const QImage& img = o.video->frame(o.ratio);
        if (!img.isNull()) {
            // The picture fills the stream's declared size, in pixels of 20 twips.
            QTransform toTwips = QTransform::fromScale(20.0 * v->width / img.width(), 20.0 * v->height / img.height());
            sink.drawImage(img, toTwips * m, cx, v->smoothing);
        }
        break;
    }
    case CharKind::Text:
        renderText(*static_cast<const movie::TextChar*>(o.character), libraryFor(o), m, cx, sink);
        break;
    case CharKind::Bitmap:
        if (o.bitmap && !o.bitmap->disposed())
            sink.drawImage(o.bitmap->image(), QTransform::fromScale(20, 20) * m, cx, o.bitmapSmoothing);
        break;
    case CharKind::EditText:
        if (o.editText)
            renderEditText(o, m, cx, sink, asMask);
        break;
    default:
        break;
    }
    if (scrolled)
        sink.popMask();
    if (layered)
        sink.popLayer(o.blendMode, o.filters);
    if (boundedFilters)
        sink.popMask();
}

// Draws static text runs. A run whose font id is missing or not a font is skipped, and so is a
// glyph index past the font's glyphs.
void Player::renderText(const movie::TextChar& text, const movie::Movie& library, const QTransform& m, const swf::ColorTransform& cx,
                        render::RenderSink& sink) const
{
    const QTransform base = text.matrix.toQt() * m;
    // Static text is fitted to thirds of a pixel across even where whole pixels are asked for.
    geom::TextRendering rendering = text.rendering;
    // Only the copy sent with advanced glyphs changes; the advanced check below reads the text's
    // own settings.
    if (rendering.gridFit == geom::GridFit::Pixel)
        rendering.gridFit = geom::GridFit::Subpixel;
    for (const movie::TextChar::Run& run : text.runs) {
        const movie::Character* c = library.character(run.fontId);
        if (!c || c->kind != CharKind::Font)
            continue;
        const auto* font = dynamic_cast<const movie::FontChar*>(c);
        if (!font)
            continue;
        // Glyphs are drawn white; this transform turns them into the run's colour first.
        swf::ColorTransform paint;
        // The colour multipliers go to 0 and the run colour is added, so the white glyph becomes
        // the run colour: (255, 0, 0, 128) draws red at about 0.5 alpha, before the clip's
        // transform.
        paint.mr = paint.mg = paint.mb = 0;
        paint.ar = run.color.r;
        paint.ag = run.color.g;
        paint.ab = run.color.b;
        paint.ma = run.color.a / 255.0;
        const swf::ColorTransform total = cx.after(paint);
        // Glyph units to twips: a 240-twip (12 px) run in a 1024-unit em scales glyphs by 0.234.
        const double scale = run.height / font->emSquare;
        for (const movie::TextChar::Glyph& g : run.glyphs) {
            if (g.index >= font->glyphs.size())
                continue;
            // Each glyph sits at its x on the run's baseline y, in the text's coordinates, before
            // the text matrix.
            const QTransform t = QTransform(scale, 0, 0, scale, g.x, run.y) * base;
            if (text.rendering.advanced)
                sink.drawGlyph(font->glyphs[g.index], geom::GlyphInfo{rendering, font->zonesOf(g.index), font->emSquare}, t, total);
            else
                sink.drawShape(font->glyphs[g.index], t, total);
        }
    }
}

}  // namespace flash::player
