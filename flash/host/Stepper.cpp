/*
 * Wraps a Player with its sound engine, ActionScript 1/2 machine and paint cache, so frames can be
 * advanced, mixed and drawn on demand. SoundBridge forwards the player's sound commands to the
 * SoundEngine and its mixer. mixFrameAudio pulls exactly the samples that belong to the frame last
 * advanced. The render calls paint the player through a QPainterRenderer sharing one bitmap cache.
 * Members are built in declaration order, so the engine exists before the bridge that refers to
 * it, and the player is destroyed before either.
 */
#include "flash/host/Stepper.h"

#include "flash/render/QPainterRenderer.h"

namespace flash::host {

// The player's sound commands, handed to the audio layer.
class Stepper::SoundBridge final : public player::SoundCommands {
public:
    explicit SoundBridge(audio::SoundEngine& engine) : m_engine(engine) {}
    void startSound(const movie::SoundEvent& event, ClipKey clip) override { m_engine.startSound(event, clip); }
    void timelineFrame(ClipKey clip, const movie::Timeline& timeline, int frame) override
    {
        m_engine.timelineFrame(clip, timeline, frame);
    }
    void clipStopped(ClipKey clip) override { m_engine.clipStopped(clip); }
    void clipRemoved(ClipKey clip) override { m_engine.clipRemoved(clip); }
    void stopAllSounds() override { m_engine.stopAll(); }
    void setSoundTransform(ClipKey clip, const swf::SoundTransform& t) override { m_engine.setTransform(clip, t); }
    std::uint64_t startScriptSound(std::shared_ptr<const movie::SoundChar> sound, const swf::SoundInfo& info, ClipKey clip) override
    {
        return m_engine.startScriptSound(std::move(sound), info, clip);
    }
    bool scriptSoundPlaying(std::uint64_t instance, double* positionMs) override
    {
        std::uint64_t played = 0;
        const bool playing = m_engine.mixer().instancePlaying(instance, &played);
        // The position is the played sample frames divided by audio::kMixRate, in milliseconds; it
        // is written only when a destination is given.
        if (positionMs)
            *positionMs = double(played) * 1000.0 / audio::kMixRate;
        return playing;
    }
    void stopScriptSound(std::uint64_t instance) override { m_engine.mixer().stopInstance(instance); }
    bool scriptSoundFinished(std::uint64_t instance) override { return m_engine.mixer().takeFinished(instance); }
    void stopSoundsOf(const movie::SoundChar& sound) override { m_engine.stopSoundsOf(sound); }
    void stopClipSounds(ClipKey clip) override { m_engine.mixer().stopVoicesOf(clip); }
    void setGlobalSoundTransform(const swf::SoundTransform& t) override { m_engine.mixer().setGlobalTransform(t); }

private:
    audio::SoundEngine& m_engine;
};

Stepper::Stepper(std::shared_ptr<const movie::Movie> movie)
    : m_sound(std::make_unique<audio::SoundEngine>(movie)),
      m_bridge(std::make_unique<SoundBridge>(*m_sound)),
      m_player(movie),
      m_cache([movie](const void* library, std::uint16_t id, bool mayDecode, std::uint64_t* decodedPixels) {
          // Shapes name the movie that defined them; it lives while they are drawn.
          const movie::Movie& from = library ? *static_cast<const movie::Movie*>(library) : *movie;
          const movie::Movie::Bitmap b = from.bitmap(id, mayDecode, decodedPixels);
          return render::PaintCache::Bitmap{b.image, b.size};
      })
{
    // The player receives a plain pointer; the bridge is owned here and outlives the player by
    // member order.
    m_player.setSoundCommands(m_bridge.get());
    // ActionScript 3 code is not run; such a movie plays its timeline only.
    if (!movie->needsActionScript3()) {
        auto machine = std::make_unique<avm1::Machine>(m_player);
        // The raw pointer is taken before ownership moves to the player, and it stays valid as
        // long as the player lives.
        m_machine = machine.get();
        m_player.setScripting(std::move(machine));
    }
}

void Stepper::setTraceHandler(std::function<void(const QString&)> handler)
{
    // For ActionScript 3 movies there is no machine, so the handler is dropped.
    if (m_machine)
        m_machine->setTraceHandler(std::move(handler));
}

Stepper::~Stepper() = default;

std::int64_t Stepper::samplesUntilFrame(std::int64_t n) const
{
    // The rate is 8.8 fixed point; a zero rate falls back to 256 (one frame per second) to avoid
    // division by zero. At 24 fps (6144), S(1) = 11289600 / 6144 = 1837 after flooring.
    const std::int64_t rate88 = movie().header().frameRate88 > 0 ? movie().header().frameRate88 : 256;
    return n * std::int64_t(kAudioRate) * 256 / rate88;
}

void Stepper::mixFrameAudio(std::vector<std::int16_t>& out)
{
    const std::int64_t n = m_player.framesAdvanced();
    // Clamping n - 1 at zero makes a call before any advance append nothing. At 24 fps frame 2
    // gets S(2) - S(1) = 3675 - 1837 = 1838 sample frames, absorbing the earlier rounding.
    const std::int64_t from = samplesUntilFrame(std::max<std::int64_t>(0, n - 1));
    const std::int64_t count = std::max<std::int64_t>(0, samplesUntilFrame(n) - from);
    const std::size_t at = out.size();
    // Output is appended after existing content, two interleaved values per sample frame.
    out.resize(at + std::size_t(count) * 2);
    m_sound->mixer().mix(out.data() + at, std::size_t(count));
}

void Stepper::renderInto(QImage& image, render::Quality quality)
{
    renderOver(image, quality, m_player.background());
}

void Stepper::renderOver(QImage& image, render::Quality quality, const QColor& background)
{
    if (image.isNull())
        return;
    // The player is given the quality as well as the renderer, before anything is drawn.
    m_player.setQuality(quality);
    render::QPainterRenderer r(image, QRectF(movie().stageTwips()), quality, m_cache);
    r.setStageLayout(m_layout);
    r.begin(background);
    m_player.render(r);
    r.end();
}

QImage Stepper::render(QSize size, render::Quality quality)
{
    // Bound the picture: nobody records beyond 8K, and a huge size must not exhaust memory.
    size = size.boundedTo(QSize(8192, 8192));
    // A zero or negative dimension returns a null image, which draw then skips.
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    renderInto(image, quality);
    return image;
}

void Stepper::draw(QPainter& painter, const QRect& rect, render::Quality quality)
{
    // The picture is rendered at the rectangle's size and placed at its corner without further
    // scaling; the 8192 bound can leave it smaller than the rectangle.
    const QImage image = render(rect.size(), quality);
    if (!image.isNull())
        painter.drawImage(rect.topLeft(), image);
}

}  // namespace flash::host
