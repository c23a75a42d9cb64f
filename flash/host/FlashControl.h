#pragma once

#include "flash/host/Stepper.h"

#include <QObject>
#include <QImage>
#include <QPointF>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace flash::host {

// The player as its owner sees it: `Movie` loads a file and starts it playing in real time on
// a worker thread, looping; `Draw` paints the current picture into any painter and rectangle
// (from any thread); `StopPlay` stops the clock. Thread-safe.
class FlashControl : public QObject {
    Q_OBJECT
public:
    explicit FlashControl(QObject* parent = nullptr);
    ~FlashControl() override;

    // Where the clock runs: on a worker thread of the control's own (the default), or on the
    // owner's thread, which then calls Pump() as often as it likes. Set before Movie().
    void setOwnThread(bool own) { m_ownThread = own; }

    // Loads the movie and starts playing it. False when the file is not a readable movie.
    bool Movie(const QString& path);
    // Owner-paced playing: advances every frame that is due by now (at most a few, so a stalled
    // owner does not make the movie race). Returns the frames advanced.
    int Pump();
    void Draw(QPainter& painter, const QRect& rect);
    void StopPlay();

    bool isPlaying() const;
    int framesShown() const;
    QSize stageSize() const;
    void setQuality(render::Quality q);
    // When set, every new frame is also rendered at this size and sent with frameReady().
    void setPreviewSize(QSize size);

    // Mouse input in stage pixels (the widget converts); right-button input is not forwarded.
    void mouseMove(QPointF stagePixels);
    void mouseButton(QPointF stagePixels, bool down);

signals:
    // Emitted on the playback thread; connect with a queued connection.
    void frameReady(const QImage& picture);

private:
    void run();
    std::chrono::steady_clock::duration interval() const;
    void stopThread();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_quit = false;
    bool m_ownThread = true;
    std::chrono::steady_clock::time_point m_due;
    bool m_playing = false;
    std::unique_ptr<Stepper> m_stepper;
    render::Quality m_quality = render::Quality::High;
    QSize m_previewSize;
};

}  // namespace flash::host
