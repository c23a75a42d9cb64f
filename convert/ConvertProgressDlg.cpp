#include "convert/ConvertProgressDlg.h"

#include "app/ConverterApp.h"
#include "app/PathUtils.h"
#include "convert/EncoderRunner.h"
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
    StopJob();
}

void CConvertProgressDlg::SetEncoderPath(const QString& path)
{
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
    QString folder = theApp() != nullptr ? theApp()->m_strProgramFolder : QString();
    if (folder.isEmpty())
        folder = GetModuleFolder();
    return folder + QStringLiteral("/ffmpeg");
}

int CConvertProgressDlg::BarPixels(int progress, int durationMs)
{
    if (progress <= 0 || durationMs <= 0)
        return 0;
    return static_cast<int>(std::min<long long>(kBarWidth, progress * 168000LL / durationMs));
}

int CConvertProgressDlg::Percent(int progress, int durationMs)
{
    if (progress <= 0 || durationMs <= 0)
        return 0;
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

void CConvertProgressDlg::JobThread(CConvertProgressDlg* dlg)
{
    CEncoderRunner& runner = encoderRunner();
    runner.SetProgressWindow(dlg);
    const OutputSettings& settings = jobSettings();
    dlg->m_strOutputPath = MakeUniqueOutputPath(dlg->m_strOutputFolder, dlg->m_strOutputName, settings.extension);
    const QStringList command = BuildEncoderCommand(EncoderPath(), settings, dlg->m_strBasePath, dlg->m_strOutputPath);

    bool started = false;
    {
        std::lock_guard lock(jobLock());
        if (!dlg->m_bCancelled)
            started = runner.Open(command);
    }
    if (started)
        runner.Wait(platform::kInfinite);
    dlg->m_bEncoderStarted = started;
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
    if (m_bFinished)
        return;
    m_bFinished = true;
    if (m_jobThread.joinable())
        m_jobThread.join();
    encoderRunner().SetProgressWindow(nullptr);

    if (m_bCancelled) {
        // Whatever the encoder had written goes; a name the encoder never used is not ours.
        if (m_bEncoderStarted)
            QFile::remove(m_strOutputPath);
    } else if (m_nProgress == 0 || m_nEncoderExit != 0) {
        // An encoder that stopped with an error after some progress failed all the same.
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), QString::fromLatin1(kFailureText),
                        QMessageBox::Ok, this);
        box.exec();
    } else {
        if (jobSettings().videoCodec == QLatin1String("msmpeg4"))
            PatchMp43(m_strOutputPath);
        OnProgress(m_nDuration / 1000 + 100);
        repaint();
        QApplication::beep();
        platform::ShowFileInFileManager(m_strOutputPath);
    }
    QDialog::reject();
}

void CConvertProgressDlg::reject()
{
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
