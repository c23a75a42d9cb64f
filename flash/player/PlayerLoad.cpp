// Content that scripts load into a clip at run time.
#include "flash/player/Player.h"

namespace flash::player {

namespace {
const movie::Timeline kNoFrames;
}

void Player::clearContent(DisplayObject& clip)
{
    if (!clip.sprite)
        return;
    TimelineState& t = *clip.sprite;
    std::map<int, std::shared_ptr<DisplayObject>> gone = std::move(t.list);
    t.list.clear();
    for (auto& [d, o] : gone)
        release(*o);
    clipGone(t);
    clip.drawing.reset();
    clip.image.reset();
}

void Player::loadMovieInto(DisplayObject& clip, std::shared_ptr<const movie::Movie> movie)
{
    if (!clip.sprite || !movie || clip.removed)
        return;
    clearContent(clip);
    TimelineState& t = *clip.sprite;
    t.library = std::move(movie);
    t.timeline = &t.library->timeline();
    t.current = -1;
    t.playing = true;
    // It shows its first frame now and moves on with the next one, like a clip just placed.
    clip.bornFrame = m_advanced;
    if (m_scripting)
        for (const auto& [sprite, code] : t.library->initActions())
            queueCode(clip, code, Init);
    if (t.frameCount() > 0) {
        t.current = 0;
        runOps(t, 0, nullptr, true);
    }
    if (!m_draining && !m_advancing)
        drainQueue();
}

void Player::loadImageInto(DisplayObject& clip, QImage image)
{
    if (!clip.sprite || clip.removed || image.isNull())
        return;
    clearContent(clip);
    TimelineState& t = *clip.sprite;
    t.library.reset();
    t.timeline = &kNoFrames;
    t.current = -1;
    clip.image = std::make_shared<const QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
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
