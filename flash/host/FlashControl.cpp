#include "flash/host/FlashControl.h"

#include "platform/Clipboard.h"

#include <chrono>

namespace flash::host {

using Clock = std::chrono::steady_clock;

FlashControl::FlashControl(QObject* parent) : QObject(parent) {}

FlashControl::~FlashControl() { stopThread(); }

bool FlashControl::Movie(const QString& path)
{
    stopThread();
    auto movie = movie::Movie::LoadFile(path);
    if (!movie)
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_output.reset();  // before the mixer it pulls from goes
        m_stepper = std::make_unique<Stepper>(movie);
        m_stepper->player().clipboard = &m_clipboard;
        m_anchored = false;
        m_stalled = false;
        m_lastClock = 0;
        m_clockMoved = Clock::now();
        if (m_soundOutput) {
            // The stream stays open while the movie plays and carries silence between sounds,
            // so a recording started at any time gets the sound from its first moment.
            audio::Mixer* mixer = &m_stepper->sound().mixer();
            m_output = std::make_unique<platform::PulsePlayback>();
            m_output->start(Stepper::kAudioRate, 2, kOutputLatencyMs,
                            [mixer](std::int16_t* out, std::size_t frames) { mixer->mix(out, frames); });
        }
        advanceLocked();  // frame 1 is there as soon as the movie is
        m_quit = false;
        m_playing = true;
        m_due = Clock::now() + interval();
    }
    if (m_ownThread)
        m_thread = std::thread([this] { run(); });
    return true;
}

std::chrono::steady_clock::duration FlashControl::interval() const
{
    const double rate = m_stepper && m_stepper->movie().frameRate() > 0 ? m_stepper->movie().frameRate() : 12.0;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / rate));
}

void FlashControl::advanceLocked()
{
    m_stepper->advance();
    // Without a working output the sound is still mixed, frame by frame, so that sounds end
    // and start as they would have been heard.
    if (!m_output || !m_output->alive()) {
        m_discard.clear();
        m_stepper->mixFrameAudio(m_discard);
    }
}

Clock::time_point FlashControl::dueLocked()
{
    const auto now = Clock::now();
    audio::Mixer& mixer = m_stepper->sound().mixer();
    const std::uint64_t clock = mixer.clock();
    if (clock != m_lastClock) {
        m_lastClock = clock;
        m_clockMoved = now;
    }
    // A sound server that stops taking samples (starting up, busy, suspended) must not stop the
    // pictures: after two frames without progress the steady clock takes over.
    const bool flowing = m_output && m_output->playing() && now - m_clockMoved < 2 * interval();
    if (!flowing || !mixer.anyStreamPlaying()) {
        if (!flowing && mixer.anyStreamPlaying())
            m_stalled = true;
        if (m_anchored) {
            m_anchored = false;
            m_due = now + interval();
        }
        return m_due;
    }
    if (m_stalled) {
        // The sound flows again: the streams go back to the pictures' place.
        m_stalled = false;
        m_stepper->sound().resyncStreams();
        m_anchored = false;
    }
    // A stream sound plays: frame k after the anchor is due when the output has played the
    // stream's sample S(k), so pictures and sound cannot drift apart.
    const std::uint64_t played = clock - std::min(clock, m_output->latencyFrames());
    const int advanced = m_stepper->player().framesAdvanced();
    if (!m_anchored) {
        m_anchored = true;
        m_anchorClock = mixer.clock();
        m_anchorFrame = advanced;
    }
    const std::uint64_t target = m_anchorClock + std::uint64_t(m_stepper->samplesUntilFrame(advanced + 1 - m_anchorFrame));
    if (played >= target)
        return now;
    const auto wait = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(target - played) / Stepper::kAudioRate));
    if (wait > 4 * interval()) {
        // Far off (the output's buffer grew): the steady clock takes over again.
        m_anchored = false;
        return m_due;
    }
    m_due = now + wait;
    return m_due;
}

int FlashControl::Pump()
{
    std::unique_lock lock(m_mutex);
    if (!m_stepper || !m_playing || m_ownThread)
        return 0;
    const auto step = interval();
    int advanced = 0;
    while (Clock::now() >= dueLocked() && advanced < 4) {
        advanceLocked();
        m_due += step;
        ++advanced;
    }
    const auto now = Clock::now();
    if (now >= m_due)
        m_due = now + step;  // fell behind: carry on from now
    if (advanced > 0 && !m_previewSize.isEmpty()) {
        QImage picture = m_stepper->render(m_previewSize, m_quality);
        lock.unlock();
        emit frameReady(picture);
    }
    return advanced;
}

void FlashControl::Draw(QPainter& painter, const QRect& rect)
{
    std::lock_guard lock(m_mutex);
    if (m_stepper)
        m_stepper->draw(painter, rect, m_quality);
}

void FlashControl::stopSoundLocked()
{
    // The output first: what it has queued is dropped, so the sound ends now.
    if (m_output)
        m_output->stop();
    m_output.reset();
    if (m_stepper)
        m_stepper->sound().stopAll();
    m_anchored = false;
}

void FlashControl::StopPlay()
{
    std::lock_guard lock(m_mutex);
    m_playing = false;
    stopSoundLocked();
    m_wake.notify_all();
}

void FlashControl::stopThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_playing = false;
        stopSoundLocked();
        m_wake.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

bool FlashControl::isPlaying() const
{
    std::lock_guard lock(m_mutex);
    return m_playing;
}

int FlashControl::framesShown() const
{
    std::lock_guard lock(m_mutex);
    return m_stepper ? m_stepper->player().framesAdvanced() : 0;
}

QSize FlashControl::stageSize() const
{
    std::lock_guard lock(m_mutex);
    return m_stepper ? m_stepper->movie().stagePixels() : QSize();
}

void FlashControl::setQuality(render::Quality q)
{
    std::lock_guard lock(m_mutex);
    m_quality = q;
}

void FlashControl::setPreviewSize(QSize size)
{
    std::lock_guard lock(m_mutex);
    m_previewSize = size;
}

void FlashControl::mouseMove(QPointF stagePixels)
{
    std::lock_guard lock(m_mutex);
    if (m_stepper)
        m_stepper->player().mouseMove(stagePixels);
}

void FlashControl::mouseButton(QPointF stagePixels, bool down)
{
    std::lock_guard lock(m_mutex);
    if (m_stepper)
        m_stepper->player().mouseButton(stagePixels, down);
}

QString FlashControl::DesktopClipboard::text() const { return platform::ClipboardText(); }

void FlashControl::DesktopClipboard::setText(const QString& text) { platform::SetClipboardText(text); }

void FlashControl::keyEvent(int keyCode, int ascii, bool down)
{
    std::lock_guard lock(m_mutex);
    if (m_stepper)
        m_stepper->player().keyEvent(keyCode, ascii, down);
}

void FlashControl::textInput(const QString& text)
{
    std::lock_guard lock(m_mutex);
    if (m_stepper)
        m_stepper->player().textInput(text);
}

void FlashControl::run()
{
    std::unique_lock lock(m_mutex);
    const auto step = interval();
    while (!m_quit) {
        if (!m_playing) {
            m_wake.wait(lock, [this] { return m_quit; });
            break;
        }
        const auto due = dueLocked();
        if (Clock::now() < due) {
            // Woken early or not: the due time is worked out again, as the sound moves on.
            m_wake.wait_until(lock, std::min(due, Clock::now() + step), [this] { return m_quit || !m_playing; });
            continue;
        }
        advanceLocked();
        m_due += step;
        // Fell far behind (a stalled machine): do not race to catch up.
        if (Clock::now() > m_due + 10 * step)
            m_due = Clock::now() + step;
        if (!m_previewSize.isEmpty()) {
            QImage picture = m_stepper->render(m_previewSize, m_quality);
            lock.unlock();
            emit frameReady(picture);
            lock.lock();
        }
    }
}

}  // namespace flash::host
