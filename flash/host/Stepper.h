#pragma once

#include "flash/avm1/Machine.h"
#include "flash/audio/SoundEngine.h"
#include "flash/player/Player.h"
#include "flash/render/PaintCache.h"
#include "flash/render/RenderSink.h"
#include "flash/render/StageView.h"

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <memory>
#include <vector>

namespace flash::host {

// The engine with no clock: advance exactly one frame, then draw. Real-time playback uses the
// same two calls, so both give the same pictures for the same frame.
class Stepper {
public:
    static constexpr int kAudioRate = 44100;

    explicit Stepper(std::shared_ptr<const movie::Movie> movie);
    ~Stepper();

    void advance() { m_player.advanceFrame(); }
    // Appends the sound of the frame last advanced: exactly S(n) - S(n-1) stereo sample
    // frames (two interleaved values each), n = frames advanced so far and
    // S(n) = floor(n * 44100 * 256 / frame rate in 8.8), so the total never drifts.
    void mixFrameAudio(std::vector<std::int16_t>& out);
    // Sample frames from the start to the end of frame n.
    std::int64_t samplesUntilFrame(std::int64_t n) const;
    // The movie defines or streams any sound.
    bool hasSound() const { return movie().hasSound(); }
    audio::SoundEngine& sound() { return *m_sound; }
    // The current picture at the given size, show-all scaled over the background colour.
    QImage render(QSize size, render::Quality quality);
    void renderInto(QImage& image, render::Quality quality);
    // The same over another background: any colour, or transparent to keep the alpha.
    void renderOver(QImage& image, render::Quality quality, const QColor& background);
    // How the stage fits pictures of another size: show all, centred, unless set.
    void setStageLayout(const render::StageLayout& layout) { m_layout = layout; }
    render::StageLayout stageLayout() const { return m_layout; }
    // Paints the current picture into any painter target and rectangle.
    void draw(QPainter& painter, const QRect& rect, render::Quality quality);

    player::Player& player() { return m_player; }
    // The script machine (null for ActionScript 3 movies, which it does not run).
    avm1::Machine* machine() { return m_machine; }
    // Every trace() line of the movie's scripts, in order.
    void setTraceHandler(std::function<void(const QString&)> handler);
    const movie::Movie& movie() const { return m_player.movie(); }

private:
    class SoundBridge;
    std::unique_ptr<audio::SoundEngine> m_sound;
    std::unique_ptr<SoundBridge> m_bridge;
    player::Player m_player;
    render::PaintCache m_cache;
    render::StageLayout m_layout;
    avm1::Machine* m_machine = nullptr;  // owned by the player
};

}  // namespace flash::host
