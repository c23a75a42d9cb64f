#include "flash/host/FlashControl.h"

#include <chrono>

namespace flash::host {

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
        m_stepper = std::make_unique<Stepper>(movie);
        m_stepper->advance();  // frame 1 is there as soon as the movie is
        m_quit = false;
        m_playing = true;
        m_due = std::chrono::steady_clock::now() + interval();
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

int FlashControl::Pump()
{
    std::unique_lock lock(m_mutex);
    if (!m_stepper || !m_playing || m_ownThread)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    const auto step = interval();
    int advanced = 0;
    while (now >= m_due && advanced < 4) {
        m_stepper->advance();
        m_due += step;
        ++advanced;
    }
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

void FlashControl::StopPlay()
{
    std::lock_guard lock(m_mutex);
    m_playing = false;
    m_wake.notify_all();
}

void FlashControl::stopThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_playing = false;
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

void FlashControl::run()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    const auto step = interval();
    auto due = m_due;
    while (!m_quit) {
        if (!m_playing) {
            m_wake.wait(lock, [this] { return m_quit; });
            break;
        }
        if (m_wake.wait_until(lock, due, [this] { return m_quit || !m_playing; }))
            continue;
        m_stepper->advance();
        due += step;
        // Fell far behind (a stalled machine): do not race to catch up.
        if (Clock::now() > due + 10 * step)
            due = Clock::now() + step;
        if (!m_previewSize.isEmpty()) {
            QImage picture = m_stepper->render(m_previewSize, m_quality);
            lock.unlock();
            emit frameReady(picture);
            lock.lock();
        }
    }
}

}  // namespace flash::host
