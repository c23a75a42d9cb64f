/*
 * Drives one conversion from a frameless progress window. On first show it starts a job thread,
 * which either converts a movie frame by frame or runs the encoder through the process-wide runner
 * and waits for it. The job thread talks to the window only through posted messages: progress
 * seconds, and one end message. A cancel sets the flag and closes the runner under the job lock.
 * The end handler joins the thread before reading its results, then removes a cancelled output,
 * reports a failure or shows the finished file.
 */
#include "convert/ConvertProgressDlg.h"

#include "app/ConverterApp.h"
#include "app/PathUtils.h"
#include "convert/EncoderRunner.h"
#include "flash/movie/Movie.h"
#include "platform/FileManager.h"
#include "platform/SyncEvent.h"
#include "res/Resource.h"
#include "res/Resources.h"
#include "res/Strings.h"
#include "ui/ImageButtonBar.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <mutex>

namespace {

// One conversion at a time: the job's settings and its runner are process-wide.
OutputSettings& jobSettings()
{
    static OutputSettings settings;
    return settings;
}

CEncoderRunner& encoderRunner()
{
    static CEncoderRunner runner;
    return runner;
}

// Orders the job thread's start of the encoder against a cancel from the window.
std::mutex& jobLock()
{
    static std::mutex m;
    return m;
}

std::mutex& encoderPathLock()
{
    static std::mutex m;
    return m;
}

QString& encoderPathSetting()
{
    static QString path;
    return path;
}

const char kFailureText[] = "Video file conversion failed, please change the output profile and try again.";

}  // namespace

CConvertProgressDlg::CConvertProgressDlg(const OutputSettings& settings, const QString& basePath,
                                         const QString& outputFolder, const QString& outputName, int durationMs,
                                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_strBasePath(basePath),
      m_strOutputFolder(outputFolder),
      m_strOutputName(outputName),
      m_nDuration(durationMs),
      m_bmpBackground(LoadBitmap(IDB_PROGRESS_BACKGROUND)),
      m_bmpBar(LoadBitmap(IDB_PROGRESS_BAR))
{
    jobSettings() = settings;
    setFixedSize(kWidth, kHeight);
}

CConvertProgressDlg::~CConvertProgressDlg()
{
    // Cancels and joins the job thread, so it never posts to or reads a destroyed dialog.
    StopJob();
}

void CConvertProgressDlg::SetEncoderPath(const QString& path)
{
    // The setting has its own lock because the job thread reads it through EncoderPath while the
    // window thread may set it.
    std::lock_guard lock(encoderPathLock());
    encoderPathSetting() = path;
}

QString CConvertProgressDlg::EncoderPath()
{
    {
        std::lock_guard lock(encoderPathLock());
        if (!encoderPathSetting().isEmpty())
            return encoderPathSetting();
    }
    // Without a set path, the application's program folder is used, or the module's folder when
    // that is empty; e.g. /opt/conv gives /opt/conv/ffmpeg.
    QString folder = theApp() != nullptr ? theApp()->m_strProgramFolder : QString();
    if (folder.isEmpty())
        folder = GetModuleFolder();
    return folder + QStringLiteral("/ffmpeg");
}

int CConvertProgressDlg::BarPixels(int progress, int durationMs)
{
    if (progress <= 0 || durationMs <= 0)
        return 0;
    // Progress is in seconds and the duration in milliseconds, so 168000 is kBarWidth times 1000;
    // e.g. 30 s of 60000 ms gives 30*168000/60000 = 84 pixels, capped at 168.
    return static_cast<int>(std::min<long long>(kBarWidth, progress * 168000LL / durationMs));
}

int CConvertProgressDlg::Percent(int progress, int durationMs)
{
    if (progress <= 0 || durationMs <= 0)
        return 0;
    // Same scaling with 100*1000: 30 s of 60000 ms gives 50; the cap turns the overshoot set at
    // the end into 100.
    return static_cast<int>(std::min<long long>(100, progress * 100000LL / durationMs));
}

void CConvertProgressDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
    }
}

void CConvertProgressDlg::OnInitDialog()
{
    // Rounded corners; the pictures are drawn for this outline.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 6, 6);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));

    m_pCancel = new CImageButtonBar(this);
    m_pCancel->setObjectName(QStringLiteral("1043"));
    // customEvent hands wParam to OnCancel as the item id, and OnCancel acts only on id 1, the id
    // given here.
    const ImageBarItem cancelItem{1, 1, 0, 0, 62, 26, static_cast<std::int32_t>(IDS_TIP_CANCEL_CONVERSION)};
    const unsigned bitmaps[4] = {IDB_CANCEL_NORMAL, IDB_CANCEL_HOT, IDB_CANCEL_PRESSED, IDB_CANCEL_DISABLED};
    m_pCancel->Create(1, &cancelItem, bitmaps);
    m_pCancel->SetNotify(this, kMsgConvertCancel);
    m_pCancel->setGeometry(90, 64, 62, 26);
    m_pCancel->show();

    m_bCancelled = false;
    m_jobThread = std::thread(&CConvertProgressDlg::JobThread, this);
    OnProgress(0);
}

offline::ConvertOptions CConvertProgressDlg::FrameExactOptions(const OutputSettings& settings, const QString& moviePath,
                                                               const QString& outputPath)
{
    offline::ConvertOptions o;
    o.moviePath = moviePath;
    o.outputPath = outputPath;
    // "Original" (and anything that is not a size) keeps the stage size.
    const QStringList wh = settings.frameSize.toLower().split(QLatin1Char('x'));
    bool okW = false, okH = false;
    const int w = wh.value(0).toInt(&okW), h = wh.value(1).toInt(&okH);
    // Only a well-formed WxH with both sides in 1..8192 sets a size; e.g. "640x480" gives 640×480,
    // while "Original" splits into one part and leaves the size unset.
    if (wh.size() == 2 && okW && okH && w > 0 && h > 0 && w <= 8192 && h <= 8192)
        o.size = QSize(w, h);
    offline::EncoderChoice e;
    e.extension = settings.extension.toLatin1();
    e.videoCodec = settings.videoCodec.toLatin1();
    e.audioCodec = settings.audioCodec.toLatin1();
    e.videoBitrate = offline::ParseBitrate(settings.videoBitrate);
    e.audioBitrate = offline::ParseBitrate(settings.audioBitrate);
    e.sampleRate = settings.sampleRate.toInt();
    e.channels = settings.audioChannels.toInt();
    o.encoders = e;
    // The movie's sound, or silence of the right length, so that the file has the sound track
    // the profile asks for.
    o.sound = e.audioCodec.isEmpty() ? offline::SoundTrack::Never : offline::SoundTrack::Always;
    return o;
}

void CConvertProgressDlg::SetFrameExactMovie(const QString& moviePath)
{
    m_strMoviePath = moviePath;
    // A duration given by the caller stands; only 0 or less is replaced by the movie's own.
    if (m_nDuration > 0)
        return;
    offline::Status status;
    if (auto movie = offline::LoadMovie(moviePath, &status, nullptr)) {
        const offline::EndPlan plan = offline::PlanEnd(*movie, offline::ConvertOptions{});
        // Frames 0..299 at 30 fps give 300*1000/30 = 10000 ms, capped at 1e9; a movie that fails
        // to load or has no frame rate leaves 0, so no bar is drawn.
        if (movie->frameRate() > 0)
            m_nDuration = int(std::min<double>(1e9, (plan.last - plan.first + 1) * 1000.0 / movie->frameRate()));
    }
}

void CConvertProgressDlg::JobThread(CConvertProgressDlg* dlg)
{
    if (!dlg->m_strMoviePath.isEmpty()) {
        // Frame-exact: no encoder process; progress in whole seconds of the output.
        dlg->m_strOutputPath = MakeUniqueOutputPath(dlg->m_strOutputFolder, dlg->m_strOutputName, jobSettings().extension);
        const offline::ConvertOptions options = FrameExactOptions(jobSettings(), dlg->m_strMoviePath, dlg->m_strOutputPath);
        const double seconds = dlg->m_nDuration / 1000.0;
        int posted = 0;
        const offline::ConvertResult r = offline::Convert(options, [&](const offline::ConvertProgress& p) {
            // With 10000 ms and 300 frames, frame 150 gives 5 s; only a larger value is posted, so
            // at most one message per second.
            const int reached = p.frames > 0 ? int(seconds * double(p.frame) / double(p.frames)) : 0;
            if (reached > posted) {
                posted = reached;
                platform::PostMessage(dlg, kMsgConvertProgress, std::uintptr_t(reached), 0);
            }
            return !dlg->m_bCancelled;
        });
        dlg->m_bFrameExactDone = r.status == offline::Status::Ok;
        dlg->m_bEncoderStarted = false;  // a cancelled or failed conversion removed its own output
        dlg->m_nEncoderExit = dlg->m_bFrameExactDone ? 0 : 1;
        platform::PostMessage(dlg, kMsgConvertEnded, 0, 0);
        return;
    }

    CEncoderRunner& runner = encoderRunner();
    // Also resets the runner's progress parser, so no part-line of an earlier job carries over.
    runner.SetProgressWindow(dlg);
    const OutputSettings& settings = jobSettings();
    dlg->m_strOutputPath = MakeUniqueOutputPath(dlg->m_strOutputFolder, dlg->m_strOutputName, settings.extension);
    const QStringList command = BuildEncoderCommand(EncoderPath(), settings, dlg->m_strBasePath, dlg->m_strOutputPath);

    bool started = false;
    {
        // Checking the flag and opening under the lock OnCancel takes means a cancel either comes
        // first and nothing starts, or comes after Open and its Close terminates the encoder.
        std::lock_guard lock(jobLock());
        if (!dlg->m_bCancelled)
            started = runner.Open(command);
    }
    if (started)
        runner.Wait(platform::kInfinite);
    dlg->m_bEncoderStarted = started;
    // -1 when never started; ChildExitCode also gives -1 for a terminated encoder.
    dlg->m_nEncoderExit = started ? runner.ChildExitCode() : -1;
    platform::PostMessage(dlg, kMsgConvertEnded, 0, 0);
}

void CConvertProgressDlg::customEvent(QEvent* event)
{
    const platform::MessageEvent* msg = platform::AsMessage(event);
    if (msg == nullptr) {
        QDialog::customEvent(event);
        return;
    }
    switch (msg->message) {
    case kMsgConvertProgress:
        OnProgress(static_cast<int>(msg->wParam));
        break;
    case kMsgConvertCancel:
        OnCancel(static_cast<unsigned>(msg->wParam));
        break;
    case kMsgConvertEnded:
        OnJobEnded();
        break;
    default:
        break;
    }
}

void CConvertProgressDlg::OnProgress(int seconds)
{
    m_nProgress = seconds;
    update();
}

void CConvertProgressDlg::OnCancel(unsigned itemId)
{
    // Only the cancel item counts, and after the end nothing is left to stop.
    if (itemId != 1 || m_bFinished)
        return;
    std::lock_guard lock(jobLock());
    m_bCancelled = true;
    // Terminates the encoder; its redirect thread ends and the job thread reports the end.
    encoderRunner().Close();
}

void CConvertProgressDlg::StopJob()
{
    if (!m_jobThread.joinable())
        return;
    OnCancel(1);
    m_jobThread.join();
}

void CConvertProgressDlg::OnJobEnded()
{
    // Handled once; m_bFinished also makes reject close the window instead of cancelling.
    if (m_bFinished)
        return;
    m_bFinished = true;
    // The result fields below are written by the job thread and are read only after it has been
    // joined here.
    if (m_jobThread.joinable())
        m_jobThread.join();
    // The runner is shared; detaching this window keeps later output from being posted to it.
    encoderRunner().SetProgressWindow(nullptr);

    // Three outcomes: cancelled; failed (the encoder gave no progress or a nonzero exit, or a
    // frame-exact status other than Ok); done.
    if (m_bCancelled) {
        // Whatever the encoder had written goes; a name the encoder never used is not ours.
        if (m_bEncoderStarted)
            QFile::remove(m_strOutputPath);
    } else if (m_strMoviePath.isEmpty() ? (m_nProgress == 0 || m_nEncoderExit != 0) : !m_bFrameExactDone) {
        // An encoder that stopped with an error after some progress failed all the same.
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), QString::fromLatin1(kFailureText),
                        QMessageBox::Ok, this);
        box.exec();
    } else {
        // msmpeg4 output gets its AVI codec codes rewritten by PatchMp43.
        if (jobSettings().videoCodec == QLatin1String("msmpeg4"))
            PatchMp43(m_strOutputPath);
        // Seconds past the end so the bar and percentage reach their caps: 10000 ms gives 110,
        // drawn as 168 pixels and 100%.
        OnProgress(m_nDuration / 1000 + 100);
        repaint();
        QApplication::beep();
        platform::ShowFileInFileManager(m_strOutputPath);
    }
    // The base reject closes the window; this class's own reject would only cancel.
    QDialog::reject();
}

void CConvertProgressDlg::reject()
{
    // Before the end, closing only cancels; the window closes once the job reports its end.
    if (m_bFinished) {
        QDialog::reject();
        return;
    }
    OnCancel(1);
}

void CConvertProgressDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect barRect(71, 14, kBarWidth, 22);
    if (!m_bmpBackground.isNull()) {
        painter.drawPixmap(0, 0, m_bmpBackground, 0, 0, kWidth, kHeight);
    } else {
        painter.fillRect(rect(), QColor(0x23, 0x27, 0x2e));
        painter.fillRect(barRect, QColor(0x3a, 0x40, 0x4a));
    }
    // No duration: nothing to measure against, so neither bar nor percentage.
    if (m_nProgress > 0 && m_nDuration > 0) {
        const int bar = BarPixels(m_nProgress, m_nDuration);
        if (!m_bmpBar.isNull())
            painter.drawPixmap(barRect.topLeft(), m_bmpBar, QRect(0, 0, bar, barRect.height()));
        else
            painter.fillRect(QRect(barRect.topLeft(), QSize(bar, barRect.height())), QColor(0x3d, 0x8f, 0xd8));
        painter.setPen(Qt::white);
        painter.setFont(font());
        const QString text = QStringLiteral("%1%").arg(Percent(m_nProgress, m_nDuration));
        painter.drawText(QPoint(210, 40 + painter.fontMetrics().ascent()), text);
    }
}
