#include "record/panel/PlayerPanel.h"

#include "browse/BrowserPage.h"

#include "app/ConverterApp.h"
#include "app/PathUtils.h"
#include "convert/ConvertProgressDlg.h"
#include "convert/OptionsDlg.h"
#include "flash/host/FlashControl.h"
#include "flash/movie/Movie.h"
#include "platform/SyncEvent.h"
#include "platform/TickCount.h"
#include "platform/WaitableTimer.h"
#include "record/AviWriter.h"
#include "record/CaptureSettings.h"
#include "record/SoundCapture.h"
#include "record/panel/PlayerWidget.h"
#include "res/Resource.h"
#include "res/Resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <thread>

// One playback thread and what it shares with the user-interface thread.
struct PlaybackRun {
    std::uint64_t id = 0;
    QString path;
    QRect rect;
    int framesPerSecond = 15;
    int delayMs = 0;
    bool ownWidget = true;  // asks the user-interface thread for a player widget of its own

    // The thread's own stop token: a later start sets a new run's flag, never this one's.
    std::atomic<bool> stopped{false};
    platform::SyncEvent stop{true};
    std::shared_ptr<CPlayerInput> input = std::make_shared<CPlayerInput>();
    std::thread thread;
    std::shared_ptr<PlaybackRun> previous;  // joined by this run's thread before it plays

    // The latest finished picture, waiting for the user-interface thread.
    std::mutex frameMutex;
    QImage pending;
    std::atomic<bool> posted{false};
};

namespace {

std::atomic<int> g_liveThreads{0};

// How long after a frame's due time the capture timer fires.
constexpr int kTimerLeadMs = 4;

// Engine stage pixels of a point of the player widget (show-all scaling, centred).
QPointF toStage(QPointF pos, QSize widget, QSize stage)
{
    if (stage.isEmpty() || widget.isEmpty())
        return pos;
    const double s = std::min(double(widget.width()) / stage.width(), double(widget.height()) / stage.height());
    const double ox = (widget.width() - stage.width() * s) / 2, oy = (widget.height() - stage.height() * s) / 2;
    return QPointF((pos.x() - ox) / s, (pos.y() - oy) / s);
}

QString g_programFolder, g_scratchFolder;

}  // namespace

CPlayerPanel::CPlayerPanel(IPanelOwner* mainDlg, QWidget* parent)
    : QWidget(parent), m_pMainDlg(mainDlg), m_pOptions(new COptionsDlg(this))
{
    m_pOptions->hide();
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CPlayerPanel::~CPlayerPanel()
{
    StopPlayback();
    StopIntro();
    // Joining the last thread joins every earlier one: each joins its predecessor first.
    if (m_hThread && m_hThread->thread.joinable())
        m_hThread->thread.join();
    m_hThread.reset();
    // Closing the window while recording: finish the files rather than leave the capture on.
    if (IsRecording())
        StopRecording();
    CaptureSettings.stateData.reset();
    CaptureSettings.stateSize = 0;
}

int CPlayerPanel::LivePlaybackThreads()
{
    return g_liveThreads.load();
}

void CPlayerPanel::SetFolders(const QString& programFolder, const QString& scratchFolder)
{
    g_programFolder = programFolder;
    g_scratchFolder = scratchFolder;
}

QString CPlayerPanel::ProgramFolder()
{
    CConverterApp* app = theApp();
    if (app != nullptr && !app->m_strProgramFolder.isEmpty())
        return app->m_strProgramFolder;
    return g_programFolder.isEmpty() ? GetModuleFolder() : g_programFolder;
}

QString CPlayerPanel::ScratchFolder()
{
    CConverterApp* app = theApp();
    if (app != nullptr && !app->m_strScratchFolder.isEmpty())
        return app->m_strScratchFolder;
    return g_scratchFolder.isEmpty() ? QDir::tempPath() + u'/' : g_scratchFolder;
}

void CPlayerPanel::Create()
{
    if (m_bCreated)
        return;
    m_bCreated = true;

    // Page 1: the file browser. Its handlers keep the panel's folder, title and movie size, and
    // hand the movie information and the play command to the main window.
    auto* page = new CBrowserPage(this);
    page->setObjectName(QStringLiteral("browserPage"));
    connect(page, &CBrowserPage::folderChanged, this, [this](const QString& folder) {
        m_strFolder = folder;
        m_strTitle.clear();
    });
    connect(page, &CBrowserPage::movieChosen, this, [this](const QString& title, int width, int height) {
        m_strTitle = title;
        m_nMovieWidth = width;
        m_nMovieHeight = height;
    });
    connect(page, &CBrowserPage::movieInfoChanged, this,
            [this](const QString& frames, const QString& rate, const QString& size) {
                if (m_pMainDlg)
                    m_pMainDlg->SetMovieInfo(frames, rate, size);
            });
    connect(page, &CBrowserPage::playRequested, this, [this] {
        if (m_pMainDlg)
            m_pMainDlg->PlayCommand();
    });
    m_pBrowserPage = page;
    page->setGeometry(0, 0, std::max(width() / 3, 1), std::max(height(), 1));
    page->show();
    page->Initialise(m_strFolder);

    m_pOptions->Create();
    m_pOptions->show();

    m_brBackground = LoadBitmap(IDB_PAGE_BACKGROUND);

    // The intro player: 500 x 300 in the middle of the panel, until the first playback.
    const QRect introRect(width() / 2 - 250, height() / 2 - 150, 500, 300);
    m_pIntro = StartRun(ProgramFolder() + QStringLiteral("/head.swf"), introRect, 0, false, nullptr);
    auto* intro = new CPlayerWidget(m_pIntro->input, this);
    intro->setGeometry(introRect);
    intro->show();
    m_hPlayerWnd = intro;
    m_nPlayerRun = m_pIntro->id;
}

void CPlayerPanel::SetBrowserPage(QWidget* page)
{
    if (page == m_pBrowserPage || page == nullptr)
        return;
    delete m_pBrowserPage;
    m_pBrowserPage = page;
    page->setParent(this);
    const int w = width() / 3;
    page->setGeometry(0, 0, w, height());
    page->show();
}

void CPlayerPanel::Layout(int W, int H)
{
    resize(3 * W, H);
    if (m_pBrowserPage)
        m_pBrowserPage->setGeometry(0, 0, W, H);
    if (m_pOptions->IsCreated())
        m_pOptions->move((5 * W) / 2 - m_pOptions->width() / 2, H / 2 - m_pOptions->height() / 2);
    if (m_hPlayerWnd)
        m_hPlayerWnd->setGeometry((3 * W) / 2 - m_nMovieWidth / 2, H / 2 - m_nMovieHeight / 2, m_nMovieWidth,
                                  m_nMovieHeight);
}

void CPlayerPanel::paintEvent(QPaintEvent*)
{
    if (m_nIntroState == 0)
        m_nIntroState = 1;
    QPainter p(this);
    const int x = width() / 3;
    if (m_brBackground.isNull())
        p.fillRect(QRect(x, 0, width() - x, height()), QColor(0x1b, 0x20, 0x2a));
    else
        p.drawTiledPixmap(QRect(x, 0, width() - x, height()), m_brBackground, QPoint(x % m_brBackground.width(), 0));
    // Page 1 under a placeholder shows the same background.
    if (m_pBrowserPage && m_pBrowserPage->objectName() == QLatin1String("browserPlaceholder")) {
        if (m_brBackground.isNull())
            p.fillRect(QRect(0, 0, x, height()), QColor(0x1b, 0x20, 0x2a));
        else
            p.drawTiledPixmap(QRect(0, 0, x, height()), m_brBackground);
    }
}

void CPlayerPanel::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape never close the panel.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape)
        return;
    QWidget::keyPressEvent(event);
}

bool CPlayerPanel::IsRecording() const
{
    std::lock_guard lock(m_csWriter);
    return m_pAviWriter != nullptr;
}

void CPlayerPanel::StopIntro()
{
    if (!m_pIntro)
        return;
    m_pIntro->stopped = true;
    m_pIntro->stop.Set();
    if (m_pIntro->thread.joinable())
        m_pIntro->thread.join();
    if (m_nPlayerRun == m_pIntro->id && m_hPlayerWnd)
        delete m_hPlayerWnd;
    m_pIntro.reset();
}

std::shared_ptr<PlaybackRun> CPlayerPanel::StartRun(const QString& path, const QRect& rect, int delayMs, bool ownWidget,
                                                   std::shared_ptr<PlaybackRun> previous)
{
    auto run = std::make_shared<PlaybackRun>();
    run->id = ++m_nNextRunId;
    run->path = path;
    run->rect = rect;
    run->delayMs = delayMs;
    run->ownWidget = ownWidget;
    run->previous = std::move(previous);
    // A rate of 0 would divide by zero: it is taken as 1 frame per second.
    run->framesPerSecond = std::max<int>(1, int(m_pOptions->GetFramesPerSecond()));
    ++g_liveThreads;
    run->thread = std::thread(&CPlayerPanel::PlaybackMain, this, run);
    return run;
}

void CPlayerPanel::StartPlayback()
{
    std::shared_ptr<PlaybackRun> previous = m_hThread;
    if (m_nIntroState == 1 || m_pIntro) {
        // The intro goes with the first playback; its thread is joined by the new one.
        if (m_pIntro) {
            if (m_nPlayerRun == m_pIntro->id && m_hPlayerWnd) {
                delete m_hPlayerWnd;
                m_nPlayerRun = 0;
            }
            if (!previous)
                previous = m_pIntro;
            else
                StopIntro();
            m_pIntro.reset();
        }
        m_nIntroState = 2;
    }
    m_settings = m_pOptions->GetOutputSettings();
    m_bRunning = 1;
    if (previous) {
        previous->stopped = true;
        previous->stop.Set();
    }
    // The new thread joins the one before it, so the user-interface thread never waits here.
    m_hThread = StartRun(MovieFile(), m_rcPlayer, kStartDelayMs, true, previous);
}

QString CPlayerPanel::MovieFile() const
{
    // The browser lists "a.SWF" as "a" too: play the very file it listed (names are case-exact here).
    if (auto* page = qobject_cast<CBrowserPage*>(m_pBrowserPage);
        page && page->Title() == m_strTitle && page->Folder() == m_strFolder && !page->MoviePath().isEmpty())
        return page->MoviePath();
    // A movie dropped or named on the command line may spell its extension in any case.
    const QString plain = m_strFolder + m_strTitle + QStringLiteral(".swf");
    if (QFileInfo::exists(plain))
        return plain;
    for (int caseBits = 1; caseBits < 8; ++caseBits) {
        QString ext = QStringLiteral(".swf");
        for (int i = 0; i < 3; ++i)
            if (caseBits & (1 << i))
                ext[i + 1] = ext[i + 1].toUpper();
        if (QFileInfo::exists(m_strFolder + m_strTitle + ext))
            return m_strFolder + m_strTitle + ext;
    }
    return plain;
}

void CPlayerPanel::StopPlayback()
{
    if (!m_bRunning)
        return;
    m_bRunning = 0;
    if (m_hThread) {
        m_hThread->stopped = true;
        m_hThread->stop.Set();
    }
}

void CPlayerPanel::StartRecording()
{
    const QString base = ScratchFolder() + m_strTitle;
    const QString videoPath = base + QStringLiteral(".avi");
    if (QFileInfo::exists(videoPath))
        QFile::remove(videoPath);
    {
        std::lock_guard lock(m_csWriter);
        const std::uint32_t fourcc = m_pOptions->GetCompressorFourcc();
        const int quality = int(m_pOptions->GetQuality());
        const int fps = std::max<int>(1, int(m_pOptions->GetFramesPerSecond()));
        m_pAviWriter = std::make_unique<CAviWriter>(QFile::encodeName(videoPath).toStdString(), fourcc, quality, fps);
        if (CaptureSettings.stateFourcc == CaptureSettings.compressorFourcc && CaptureSettings.compressorFourcc != 0)
            m_pAviWriter->SetCompressorState(CaptureSettings.stateData.get(), CaptureSettings.stateSize);
        m_nRecordedFrames = 0;
        m_nCatchUpCopies = 0;
        m_nCaptureMicros = 0;
        m_nElapsedMs = 0;
    }
    // The sound starts when the first frame is taken, not before: a playback thread that is
    // still loading its movie (record from the beginning) would otherwise put the time it
    // takes at the head of the sound only, and the sound would lag the picture by as much.
    m_strPendingWave = base + QStringLiteral(".wav");
    m_bSoundPending = true;
}

void CPlayerPanel::StartPendingSound()
{
    if (!IsRecording())
        return;
    const QByteArray wave = QFile::encodeName(m_strPendingWave);
    if (StartSoundCapture(wave.constData()))
        StartCaptureThread();
    else
        qWarning("Tessaly: sound capture did not start; the recording has no sound");
}

void CPlayerPanel::StopRecording()
{
    m_bSoundPending = false;
    {
        std::lock_guard lock(m_csWriter);
        if (m_pAviWriter) {
            if (m_pAviWriter->GetState() == CAviWriter::kFailed)
                qWarning("Tessaly: the video file failed: %s", m_pAviWriter->GetLastErrorText());
            m_pAviWriter.reset();
        }
    }
    StopSoundCapture();
}

QString CPlayerPanel::ConvertRecording()
{
    OutputSettings settings = m_settings;
    CConvertProgressDlg dlg(settings, ScratchFolder() + m_strTitle, settings.outputFolder, m_strTitle, m_nElapsedMs.load(),
                            nullptr);
    dlg.exec();
    return dlg.OutputPath();
}

QString CPlayerPanel::ConvertMovieFrameExact()
{
    OutputSettings settings = m_settings;
    CConvertProgressDlg dlg(settings, QString(), settings.outputFolder, m_strTitle, 0, nullptr);
    dlg.SetFrameExactMovie(MovieFile());
    dlg.exec();
    return dlg.OutputPath();
}

void CPlayerPanel::PostFrame(const std::shared_ptr<PlaybackRun>& run, QImage picture)
{
    {
        std::lock_guard lock(run->frameMutex);
        run->pending = std::move(picture);
    }
    // One hand-over at a time: a busy window sees the latest picture, never a queue of them.
    if (!run->posted.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this, run] {
                QImage latest;
                {
                    std::lock_guard lock(run->frameMutex);
                    latest = std::move(run->pending);
                    run->pending = QImage();
                }
                run->posted = false;
                if (!latest.isNull())
                    OnFrame(run->id, latest);
            },
            Qt::QueuedConnection);
    }
}

void CPlayerPanel::OnCreatePlayer(std::uint64_t runId, QRect rect)
{
    // A run stopped before its widget came has no business on the page any more.
    if (!m_hThread || m_hThread->id != runId || m_hThread->stopped)
        return;
    delete m_hPlayerWnd;
    auto* widget = new CPlayerWidget(m_hThread->input, this);
    widget->setGeometry(rect);
    widget->show();
    m_hPlayerWnd = widget;
    m_nPlayerRun = runId;
}

void CPlayerPanel::OnDestroyPlayer(std::uint64_t runId)
{
    if (m_nPlayerRun == runId && m_hPlayerWnd) {
        delete m_hPlayerWnd;
        m_nPlayerRun = 0;
    }
}

void CPlayerPanel::OnFrame(std::uint64_t runId, const QImage& picture)
{
    if (m_nPlayerRun == runId && m_hPlayerWnd)
        m_hPlayerWnd->ShowFrame(picture);
}

void CPlayerPanel::PlaybackMain(std::shared_ptr<PlaybackRun> run)
{
    if (run->delayMs > 0)
        run->stop.Wait(run->delayMs);
    if (run->previous) {
        if (run->previous->thread.joinable())
            run->previous->thread.join();
        run->previous.reset();
    }
    if (run->stopped) {
        --g_liveThreads;
        return;
    }

    const int w = std::max(1, run->rect.width());
    const int h = std::max(1, run->rect.height());
    if (run->ownWidget)
        QMetaObject::invokeMethod(this, [this, id = run->id, rect = run->rect] { OnCreatePlayer(id, rect); },
                                  Qt::QueuedConnection);

    flash::host::FlashControl control;
    control.setOwnThread(false);
    const bool loaded = control.Movie(run->path);
    if (!loaded) {
        QString why;
        flash::movie::Movie::LoadFile(run->path, &why);
        qWarning("Tessaly: cannot play %s (%s); the stage stays empty", qPrintable(run->path),
                 qPrintable(why.isEmpty() ? QStringLiteral("not a movie") : why));
    }
    const QSize stage = loaded ? control.stageSize() : QSize();

    // The frame image: 32 bits per pixel, drawn bottom-up so its bits are the writer's rows as
    // they are; the widget gets an upright copy.
    QImage frame(w, h, QImage::Format_RGB32);
    frame.fill(Qt::white);
    auto draw = [&] {
        if (!loaded) {
            frame.fill(Qt::white);
            return;
        }
        QPainter p(&frame);
        p.translate(0, h);
        p.scale(1, -1);
        control.Draw(p, QRect(0, 0, w, h));
    };
    draw();
    PostFrame(run, frame.mirrored(false, true));

    platform::WaitableTimer timer;
    const int interval = 1000 / run->framesPerSecond;
    timer.Set(0, interval);
    int n = 0;
    const CAviWriter* recordingWriter = nullptr;  // a new writer starts its frame count at 0

    while (!run->stopped) {
        bool recording;
        {
            std::lock_guard lock(m_csWriter);
            recording = m_pAviWriter != nullptr;
        }
        // Wait a little rather than spin: for the timer while recording, else for the stop.
        bool fired = false;
        if (recording)
            fired = platform::WaitForAny({&timer, &run->stop}, 4) == 0;
        else
            run->stop.Wait(4);
        if (run->stopped)
            break;

        bool captured = false;
        {
            std::lock_guard lock(m_csWriter);
            if (m_pAviWriter && (fired || timer.Wait(0))) {
                const auto passStart = std::chrono::steady_clock::now();
                if (m_pAviWriter.get() != recordingWriter) {
                    recordingWriter = m_pAviWriter.get();
                    n = 0;
                }
                draw();
                int appended = 0;  // the first append of a pass is the fresh picture, more are copies
                if (n == 0) {
                    m_dwStartTick = platform::GetTickCount();
                    m_pAviWriter->AppendFrame(w, h, frame.constBits(), 32);
                    n = 1;
                    appended = 1;
                    ++m_nRecordedFrames;
                    // From now on the timer fires a little after each frame is due: a timer
                    // whose phase happened to sit on the due times would make a copy of one
                    // frame and drop the next whenever the machine was a millisecond late.
                    timer.Set(interval + kTimerLeadMs, interval);
                    if (m_bSoundPending.exchange(false))
                        QMetaObject::invokeMethod(this, [this] { StartPendingSound(); }, Qt::QueuedConnection);
                }
                const std::uint32_t now = platform::GetTickCount();
                std::int64_t lag = std::int64_t(std::uint32_t(now - m_dwStartTick)) - std::int64_t(n - 1) * interval;
                while (lag > interval) {
                    m_pAviWriter->AppendFrame(w, h, frame.constBits(), 32);
                    ++n;
                    ++m_nRecordedFrames;
                    if (appended++ > 0)
                        ++m_nCatchUpCopies;
                    lag -= interval;
                }
                m_nElapsedMs = int(platform::GetTickCount() - m_dwStartTick);
                captured = true;
                m_nCaptureMicros += std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - passStart)
                                        .count();
            }
        }
        if (captured)
            PostFrame(run, frame.mirrored(false, true));

        const int advanced = control.Pump();
        if (advanced > 0 && !recording && !captured) {
            draw();
            PostFrame(run, frame.mirrored(false, true));
        }
        for (const CPlayerInput::Event& e : run->input->TakeAll()) {
            const QPointF at = toStage(e.widgetPos, QSize(w, h), stage);
            if (e.kind == CPlayerInput::Event::Move)
                control.mouseMove(at);
            else if (e.kind == CPlayerInput::Event::KeyDown || e.kind == CPlayerInput::Event::KeyUp)
                control.keyEvent(e.keyCode, e.ascii, e.kind == CPlayerInput::Event::KeyDown);
            else if (e.kind == CPlayerInput::Event::Text)
                control.textInput(e.text);
            else
                control.mouseButton(at, e.kind == CPlayerInput::Event::Down);
        }
    }

    timer.Cancel();
    control.StopPlay();
    if (run->ownWidget)
        QMetaObject::invokeMethod(this, [this, id = run->id] { OnDestroyPlayer(id); }, Qt::QueuedConnection);
    --g_liveThreads;
}
