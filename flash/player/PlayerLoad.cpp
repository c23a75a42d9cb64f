// Content that scripts load into a clip at run time.
#include "flash/player/Player.h"

namespace flash::player {

namespace {
// An empty timeline for clips that hold no movie (after an unload, an image load, or a new level),
// so `timeline` is never null and the frame count is zero.
const movie::Timeline kNoFrames;
}

void Player::clearContent(DisplayObject& clip)
{
    if (!clip.sprite)
        return;
    TimelineState& t = *clip.sprite;
    // The display list is moved out before any child is released, so `t.list` no longer holds
    // those children while `release` runs.
    std::map<int, std::shared_ptr<DisplayObject>> gone = std::move(t.list);
    // A moved-from map is valid but unspecified, so it is cleared to make sure it is empty.
    t.list.clear();
    for (auto& [d, o] : gone)
        release(*o);
    clipGone(t);
    // This only happens when the clip held a movie, since only then can cached morph entries refer
    // to it.
    if (t.library)
        m_morphCache.clear();  // entries may point into the movie about to go
    clip.drawing.reset();
    clip.image.reset();
}

void Player::loadMovieInto(DisplayObject& clip, std::shared_ptr<const movie::Movie> movie)
{
    // Does nothing for a clip without a timeline, for a null movie, or for a clip already removed
    // from the stage.
    if (!clip.sprite || !movie || clip.removed)
        return;
    clearContent(clip);
    // The root always takes the new movie's background. Any other clip sets the background only
    // while none is set and its movie has one. A root movie without a background clears
    // `m_backgroundSet` again.
    if (&clip == m_root.get() || (!m_backgroundSet && movie->hasBackground())) {
        m_background = movie->background();
        m_backgroundSet = movie->hasBackground();
    }
    TimelineState& t = *clip.sprite;
    t.library = std::move(movie);
    t.timeline = &t.library->timeline();
    // Stays -1 when the movie has no frames, because the first-frame block below is skipped.
    t.current = -1;
    t.playing = true;
    // Only the root (0) and entries of `m_levels` give a number of 0 or more.
    if (levelNumber(clip) >= 0) {
        // A level starts over with the new movie's own placement.
        clip.matrix = swf::Matrix{};
        clip.colorTransform = swf::ColorTransform{};
        clip.hasScriptTransform = false;
        clip.visible = true;
    }
    // It shows its first frame now and moves on with the next one, like a clip just placed.
    clip.bornFrame = m_advanced;
    // Init actions are queued before the first frame's ops run.
    if (m_scripting)
        for (const auto& [sprite, code] : t.library->initActions())
            queueCode(clip, code, Init);
    if (t.frameCount() > 0) {
        t.current = 0;
        runOps(t, 0, nullptr, true);
    }
    // When a drain or frame advance is already under way, that loop handles the queue, so this
    // call does not re-enter it.
    if (!m_draining && !m_advancing)
        drainQueue();
}

void Player::loadImageInto(DisplayObject& clip, QImage image)
{
    if (!clip.sprite || clip.removed || image.isNull())
        return;
    clearContent(clip);
    TimelineState& t = *clip.sprite;
    // With no library, `libraryPtrFor` falls back to the main movie for this clip.
    t.library.reset();
    t.timeline = &kNoFrames;
    t.current = -1;
    // The pixels are stored as premultiplied ARGB32 whatever format the caller passed.
    clip.image = std::make_shared<const QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Looks in the object's own timeline first, then its parent's, and finally the main movie.
const movie::Movie& Player::libraryFor(const DisplayObject& o) const
{
    if (o.sprite)
        return libraryOf(*o.sprite);
    return o.parent ? libraryOf(*o.parent) : *m_movie;
}

std::shared_ptr<const movie::Movie> Player::libraryPtrFor(const DisplayObject& o) const
{
    const TimelineState* t = o.sprite ? o.sprite.get() : o.parent;
    // Also falls back to `m_movie` when the timeline exists but holds no library, as after an
    // unload or image load.
    return t && t->library ? t->library : m_movie;
}

DisplayObject* Player::level(int n)
{
    // Level 0 is the root, which is kept outside `m_levels`.
    if (n == 0)
        return m_root.get();
    auto it = m_levels.find(n);
    return it == m_levels.end() ? nullptr : it->second.get();
}

// Returns an existing level unchanged. Otherwise it creates an empty one named, for example,
// "_level3" for n = 3.
DisplayObject& Player::makeLevel(int n)
{
    if (DisplayObject* l = level(n))
        return *l;
    auto o = std::make_shared<DisplayObject>();
    o->sprite = std::make_unique<TimelineState>();
    o->sprite->timeline = &kNoFrames;
    o->sprite->owner = o.get();
    o->name = "_level" + QByteArray::number(n);
    o->serial = ++m_serial;
    o->bornFrame = m_advanced;
    m_levels[n] = o;
    return *o;
}

void Player::removeLevel(int n)
{
    if (n == 0) {
        // Level 0 is never removed; only its content is unloaded.
        unloadContent(*m_root);
        return;
    }
    auto it = m_levels.find(n);
    if (it == m_levels.end())
        return;
    // The moved-out pointer keeps the object alive after `erase`, until it has been cleared and
    // marked as removed.
    std::shared_ptr<DisplayObject> gone = std::move(it->second);
    m_levels.erase(it);
    clearContent(*gone);
    gone->removed = true;
    if (m_scripting)
        m_scripting->removed(*gone);
}

std::vector<DisplayObject*> Player::levels() const
{
    // The root comes first, then the levels in ascending number, because `std::map` iterates in
    // key order.
    std::vector<DisplayObject*> out{m_root.get()};
    for (const auto& [n, o] : m_levels)
        out.push_back(o.get());
    return out;
}

int Player::levelNumber(const DisplayObject& o) const
{
    if (&o == m_root.get())
        return 0;
    // An object with a parent or a character is never a level, so the search is skipped.
    if (o.parent || o.character)
        return -1;
    for (const auto& [n, l] : m_levels)
        if (l.get() == &o)
            return n;
    return -1;
}

DisplayObject& Player::rootOf(DisplayObject& o)
{
    DisplayObject* p = &o;
    // Stops after 10000 steps, so a cycle in the parent links cannot loop forever.
    for (int guard = 0; p->parentObject() && guard < 10000; ++guard)
        p = p->parentObject();
    return *p;
}

void Player::unloadContent(DisplayObject& clip)
{
    if (!clip.sprite || clip.removed)
        return;
    clearContent(clip);
    TimelineState& t = *clip.sprite;
    t.library.reset();
    t.timeline = &kNoFrames;
    t.current = -1;
}

}  // namespace flash::player
