#pragma once

#include "flash/host/Stepper.h"
#include "platform/PulsePlayback.h"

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
    // Whether the movie's sound goes to the default PulseAudio sink (the default). Set before
    // Movie(). Without it, or without a sound server, the sound is mixed and dropped.
    void setSoundOutput(bool on) { m_soundOutput = on; }
    // Target delay from mixing a sample to hearing it.
    static constexpr int kOutputLatencyMs = 50;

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
    // Keys by Flash key code (and the character, for key-press conditions), then typed text.
    void keyEvent(int keyCode, int ascii, bool down);
    void textInput(const QString& text);

signals:
    // Emitted on the playback thread; connect with a queued connection.
    void frameReady(const QImage& picture);

private:
    void run();
    std::chrono::steady_clock::duration interval() const;
    void stopThread();
    void stopSoundLocked();
    // When the next frame is due: by the steady clock, or, while a stream sound plays, by
    // where the sound output has got to.
    std::chrono::steady_clock::time_point dueLocked();
    void advanceLocked();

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
    bool m_soundOutput = true;
    std::unique_ptr<platform::PulsePlayback> m_output;
    std::vector<std::int16_t> m_discard;
    bool m_anchored = false;  // frames follow the sound from this point
    std::uint64_t m_anchorClock = 0;
    int m_anchorFrame = 0;
    std::uint64_t m_lastClock = 0;             // the mixer's clock as last seen
    std::chrono::steady_clock::time_point m_clockMoved;  // when it last moved
    bool m_stalled = false;
    // Copy, cut and paste in the movie's text fields use the desktop's clipboard.
    struct DesktopClipboard : player::Player::Clipboard {
        QString text() const override;
        void setText(const QString& text) override;
    } m_clipboard;
};

}  // namespace flash::host
