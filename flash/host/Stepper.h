#pragma once

#include "flash/player/Player.h"
#include "flash/render/PaintCache.h"
#include "flash/render/RenderSink.h"

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <vector>

namespace flash::host {

// The engine with no clock: advance exactly one frame, then draw. Real-time playback uses the
// same two calls, so both give the same pictures for the same frame.
class Stepper {
public:
    explicit Stepper(std::shared_ptr<const movie::Movie> movie);

    void advance() { m_player.advanceFrame(); }
    // The current picture at the given size, show-all scaled over the background colour.
    QImage render(QSize size, render::Quality quality);
    void renderInto(QImage& image, render::Quality quality);
    // The same over another background: any colour, or transparent to keep the alpha.
    void renderOver(QImage& image, render::Quality quality, const QColor& background);
    // Paints the current picture into any painter target and rectangle.
    void draw(QPainter& painter, const QRect& rect, render::Quality quality);

    // Sound of the frame last advanced: exactly S(n) - S(n-1) interleaved stereo sample frames
    // at kAudioRate, S(n) = floor(n * kAudioRate * 256 / frameRate8.8), appended to `out`.
    static constexpr int kAudioRate = 44100;
    void mixFrameAudio(std::vector<std::int16_t>& out);
    bool hasSound() const { return false; }

    player::Player& player() { return m_player; }
    const movie::Movie& movie() const { return m_player.movie(); }

private:
    player::Player m_player;
    render::PaintCache m_cache;
};

}  // namespace flash::host
