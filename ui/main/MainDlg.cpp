/*
 * Runs the main frameless window: it draws its own frame from bitmaps, lays out bars of image
 * buttons around a sliding player panel, and drives the idle, playing and recording states. Bars
 * post kMsgImageButton events that customEvent routes to OnButtonCommand, which calls PlayCommand,
 * RecordCommand, StopCommand or SlideToPage; each state change swaps the visible command bar, sets
 * enabled items through a mask and starts or stops the matching timer. The constructor builds bars
 * and panel, and OnInitDialog finishes setup on the first show.
 */
#include "ui/main/MainDlg.h"

#include "app/ConverterApp.h"
#include "app/PathUtils.h"
#include "convert/OptionsDlg.h"
#include "platform/AudioMixer.h"
#include "platform/FileManager.h"
#include "record/SwfHeaderReader.h"
#include "res/Resource.h"
#include "res/Resources.h"
#include "res/Strings.h"
#include "ui/ImageButtonBar.h"
#include "ui/OpenLink.h"
#include "ui/main/AboutDlg.h"
#include "update/UpdateDlg.h"
#include "update/VersionCheckThread.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRegion>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>
#include <QWindow>

const char* const CMainDlg::kHomePage = "https://www.orbelin.example/tessaly/";

namespace {

// Same colour as the palette's text, used for the three movie info lines.
const QColor kInfoText(0xe8, 0xec, 0xf9);

// The idle, playing and recording sets share ids 11 to 15 and their places and differ only in
// tooltips, so swapping the visible bar changes what buttons 12 and 13 say.
const ImageBarItem kIdleItems[] = {
    {1, 11, 5, 30, 95, 34, IDS_TIP_SELECT_FILE}, {1, 12, 98, 30, 41, 32, IDS_TIP_PLAY},
    {1, 13, 138, 3, 83, 85, IDS_TIP_RECORD},     {1, 14, 220, 30, 41, 32, IDS_TIP_RECORD_FROM_START},
    {1, 15, 261, 30, 95, 34, IDS_TIP_OPTIONS},
};
const ImageBarItem kPlayingItems[] = {
    {1, 11, 5, 30, 95, 34, IDS_TIP_SELECT_FILE}, {1, 12, 98, 30, 41, 32, IDS_TIP_STOP_PLAYING},
    {1, 13, 138, 3, 83, 85, IDS_TIP_RECORD},     {1, 14, 220, 30, 41, 32, IDS_TIP_RECORD_FROM_START},
    {1, 15, 261, 30, 95, 34, IDS_TIP_OPTIONS},
};
const ImageBarItem kRecordingItems[] = {
    {1, 11, 5, 30, 95, 34, IDS_TIP_SELECT_FILE}, {1, 12, 98, 30, 41, 32, IDS_TIP_STOP_PLAYING},
    {1, 13, 138, 3, 83, 85, IDS_TIP_STOP_RECORDING}, {1, 14, 220, 30, 41, 32, IDS_TIP_RECORD_FROM_START},
    {1, 15, 261, 30, 95, 34, IDS_TIP_OPTIONS},
};
// The window and restore bars sit at the same place and differ only in the tooltip of button 2;
// OnButtonCommand shows one or the other.
const ImageBarItem kWindowItems[] = {
    {1, 1, 0, 0, 17, 17, IDS_TIP_MINIMIZE}, {1, 2, 18, 0, 18, 17, IDS_TIP_MAXIMIZE}, {1, 3, 39, 0, 16, 17, IDS_TIP_CLOSE}};
const ImageBarItem kRestoreItems[] = {
    {1, 1, 0, 0, 17, 17, IDS_TIP_MINIMIZE}, {1, 2, 18, 0, 18, 17, IDS_TIP_RESTORE}, {1, 3, 39, 0, 16, 17, IDS_TIP_CLOSE}};
const ImageBarItem kInfoItems[] = {{1, 4, 0, 0, 48, 47, IDS_TIP_INFORMATION}};
const ImageBarItem kMenuItems[] = {{1, 5, 0, 0, 66, 31, IDS_TIP_MENU}};

// Process-wide, as the animation and the indicator run on from where they were.
int g_nAnimation = 0;
int g_nRecordTick = 0;

// The object name carries the control id as text; bitmaps go to Create in the order normal, hot,
// pressed, disabled.
CImageButtonBar* makeBar(QWidget* parent, int id, const ImageBarItem* items, int count, unsigned normal, unsigned hot,
                         unsigned pressed, unsigned disabled)
{
    auto* bar = new CImageButtonBar(parent);
    bar->setObjectName(QString::number(id));
    const unsigned bitmaps[4] = {normal, hot, pressed, disabled};
    bar->Create(count, items, bitmaps);
    return bar;
}

bool masksSupported()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

}  // namespace

CMainDlg::CMainDlg(QWidget* parent) : QDialog(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // The panel and its options page exist from here, so that start-up can put the settings
    // into them before the window shows.
    m_barMenu = makeBar(this, 1041, kMenuItems, 1, IDB_MENU_NORMAL, IDB_MENU_HOT, IDB_MENU_PRESSED, IDB_MENU_DISABLED);
    m_barInfo = makeBar(this, 1040, kInfoItems, 1, IDB_INFO_NORMAL, IDB_INFO_HOT, IDB_INFO_PRESSED, IDB_INFO_DISABLED);
    m_barRecording = makeBar(this, 1039, kRecordingItems, 5, IDB_RECORDING_NORMAL, IDB_RECORDING_HOT,
                             IDB_RECORDING_PRESSED, IDB_RECORDING_DISABLED);
    m_barRestore = makeBar(this, 1038, kRestoreItems, 3, IDB_RESTORE_NORMAL, IDB_RESTORE_HOT, IDB_RESTORE_PRESSED,
                           IDB_RESTORE_NORMAL);
    m_barPlaying = makeBar(this, 1037, kPlayingItems, 5, IDB_PLAYING_NORMAL, IDB_PLAYING_HOT, IDB_PLAYING_PRESSED,
                           IDB_PLAYING_DISABLED);
    m_barIdle = makeBar(this, 1029, kIdleItems, 5, IDB_IDLE_NORMAL, IDB_IDLE_HOT, IDB_IDLE_PRESSED, IDB_IDLE_DISABLED);
    m_barWindow = makeBar(this, 1028, kWindowItems, 3, IDB_WINDOW_NORMAL, IDB_WINDOW_HOT, IDB_WINDOW_PRESSED,
                          IDB_WINDOW_DISABLED);
    // Every bar reports clicks to this dialog as kMsgImageButton events, which customEvent hands
    // to OnButtonCommand.
    for (CImageButtonBar* bar : {m_barMenu, m_barInfo, m_barRecording, m_barRestore, m_barPlaying, m_barIdle, m_barWindow})
        bar->SetNotify(this, kMsgImageButton);

    m_stcPlayerArea = new QWidget(this);
    m_stcPlayerArea->setObjectName(QStringLiteral("1017"));
    // The panel is a child of the player area, so moving it inside that area shows only the part
    // that falls within it.
    m_pPanel = new CPlayerPanel(this, m_stcPlayerArea);

    m_timerPlaying.setInterval(100);
    m_timerRecording.setInterval(100);
    m_timerSlide.setInterval(20);
    connect(&m_timerPlaying, &QTimer::timeout, this, [this] { OnTimer(kTimerPlaying); });
    connect(&m_timerRecording, &QTimer::timeout, this, [this] { OnTimer(kTimerRecording); });
    connect(&m_timerSlide, &QTimer::timeout, this, [this] { OnTimer(kTimerSlide); });

    // Tracking delivers moves with no button held, which mouseMoveEvent needs to show the resize
    // cursors.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kMinWidth, kMinHeight);
}

CMainDlg::~CMainDlg()
{
    // The panel goes first: it stops its playback thread before anything it uses is freed.
    delete m_pPanel;
    m_pPanel = nullptr;
}

void CMainDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_bInitialised)
        OnInitDialog();
}

void CMainDlg::OnInitDialog()
{
    m_bInitialised = true;
    setWindowTitle(QStringLiteral("Tessaly"));
    setWindowIcon(LoadIcon(IDI_MAINFRAME));

    // The panel is created before the resize and LayoutControls, so that LayoutControls finds it
    // created and places it.
    m_pPanel->Create();
    resize(std::max(width(), kMinWidth), std::max(height(), kMinHeight));

    m_bmpTop = LoadBitmap(IDB_FRAME_TOP);
    m_bmpLeft = LoadBitmap(IDB_FRAME_LEFT);
    m_bmpRight = LoadBitmap(IDB_FRAME_RIGHT);
    m_bmpBottom = LoadBitmap(IDB_FRAME_BOTTOM);

    m_barRestore->hide();
    m_barPlaying->hide();
    m_barRecording->hide();
    SetButtonStates(kMaskIdle);
    m_nState = kIdle;

    m_menuPopup = new QMenu(this);
    // The menu in the skin's colours rather than the desktop's.
    m_menuPopup->setStyleSheet(QStringLiteral(
        "QMenu { background: #1b202a; color: #e8ecf9; border: 1px solid #343c4c; padding: 4px 0; }"
        "QMenu::item { padding: 5px 26px 5px 18px; }"
        "QMenu::item:selected { background: #2a86c4; color: #ffffff; }"
        "QMenu::separator { height: 1px; background: #343c4c; margin: 4px 8px; }"));
    m_menuPopup->addAction(tr("About..."), this, [this] { OnMenuCommand(ID_ABOUT); });
    m_menuPopup->addAction(tr("Help"), this, [this] { OnMenuCommand(ID_HELP); });
    m_menuPopup->addAction(tr("Home"), this, [this] { OnMenuCommand(ID_HOME); });
    m_menuPopup->addSeparator();
    m_menuPopup->addAction(tr("Open the Output Folder..."), this, [this] { OnMenuCommand(ID_OPEN_OUTPUT); });
    m_menuPopup->addSeparator();
    m_menuPopup->addAction(tr("Check for New Version..."), this, [this] { OnMenuCommand(ID_CHECK_VERSION); });

    setAcceptDrops(true);
    LayoutControls();

    // Warns when the current recording input is neither a monitor source nor named like a mix.
    CheckRecordingSource();

    QString title = QStringLiteral("Orbelin Tessaly");
    // A zero return means the version was read; only then does the title get major.minor.build
    // appended and the background version check start.
    if (GetModuleVersion(m_nVerMajor, m_nVerMinor, m_nVerBuild) == 0) {
        title = QStringLiteral("%1 %2.%3.%4").arg(title).arg(m_nVerMajor).arg(m_nVerMinor).arg(m_nVerBuild);
        StartVersionCheck();
    }
    setWindowTitle(title);
}

void CMainDlg::CheckRecordingSource()
{
    CAudioMixer mixer;
    QStringList names;
    // A zero return from GetInputSourceName ends the check without a warning.
    if (mixer.GetInputSourceName(names) == 0)
        return;
    const int current = mixer.GetCurrentInputSource();
    // A monitor source records what the sound card plays, as "Stereo Mix" does elsewhere.
    const bool ok = current >= 0 && current < names.size() &&
                    (mixer.IsMonitorSource(current) || names[current].endsWith(QLatin1String("ix")));
    if (ok)
        return;
    ShowMessage(LoadString(IDS_RECORDING_SOURCE));
    // pavucontrol is launched detached only when it is found on the search path; otherwise the
    // warning alone is shown.
    const QString control = QStandardPaths::findExecutable(QStringLiteral("pavucontrol"));
    if (!control.isEmpty())
        QProcess::startDetached(control, {QStringLiteral("--tab=2")});
}

// The background check at start-up, only when the desktop reports an Internet connection; its
// verdicts come back as messages 2038 to 2040.
void CMainDlg::StartVersionCheck()
{
    m_pVersionThread = StartStartupVersionCheck(this, {m_nVerMajor, m_nVerMinor, m_nVerBuild});
}

// Menu "Check for New Version...": the update dialog runs the check and shows every outcome.
void CMainDlg::OnCheckForNewVersion()
{
    RunCheckForNewVersion({m_nVerMajor, m_nVerMinor, m_nVerBuild});
}

// Message 2038 from the start-up check: the update dialog shows the newer version.
void CMainDlg::OnNewerVersion(std::uintptr_t wParam, std::intptr_t lParam)
{
    ShowNewerVersion(this, {m_nVerMajor, m_nVerMinor, m_nVerBuild}, wParam, lParam);
}

void CMainDlg::customEvent(QEvent* event)
{
    // AsMessage yields null for events that are not platform messages; those go to the base class.
    const platform::MessageEvent* msg = platform::AsMessage(event);
    if (msg == nullptr) {
        QDialog::customEvent(event);
        return;
    }
    if (msg->message == kMsgImageButton)
        OnButtonCommand(unsigned(msg->wParam));
    else if (msg->message == kMsgNewerVersion)
        OnNewerVersion(msg->wParam, msg->lParam);
}

void CMainDlg::ShowMessage(const QString& text)
{
    // Modal, with the application name as title and only an OK button.
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok, this);
    box.exec();
}

void CMainDlg::SetButtonStates(unsigned mask)
{
    // The mask holds one enable flag per hex digit, 0x10000 for button 11 down to 0x1 for button
    // 15, so 0x10101 enables 11, 13 and 15; all three command bars get the same states.
    for (CImageButtonBar* bar : {m_barIdle, m_barPlaying, m_barRecording}) {
        bar->SetItemEnabled(11, (mask & 0x10000) != 0);
        bar->SetItemEnabled(12, (mask & 0x1000) != 0);
        bar->SetItemEnabled(13, (mask & 0x100) != 0);
        bar->SetItemEnabled(14, (mask & 0x10) != 0);
        bar->SetItemEnabled(15, (mask & 0x1) != 0);
    }
}

void CMainDlg::ShowCommandBar(CImageButtonBar* bar)
{
    // Exactly one of the three command bars stays visible; passing any other bar hides all three.
    for (CImageButtonBar* b : {m_barIdle, m_barPlaying, m_barRecording})
        b->setVisible(b == bar);
}

CImageButtonBar* CMainDlg::Bar(int controlId) const
{
    // The ids match the object names makeBar gives; an unknown id yields null.
    switch (controlId) {
    case 1041: return m_barMenu;
    case 1040: return m_barInfo;
    case 1039: return m_barRecording;
    case 1038: return m_barRestore;
    case 1037: return m_barPlaying;
    case 1029: return m_barIdle;
    case 1028: return m_barWindow;
    default: return nullptr;
    }
}

bool CMainDlg::IsTimerActive(int id) const
{
    switch (id) {
    case kTimerPlaying: return m_timerPlaying.isActive();
    case kTimerRecording: return m_timerRecording.isActive();
    case kTimerSlide: return m_timerSlide.isActive();
    default: return false;
    }
}

void CMainDlg::OnButtonCommand(unsigned code)
{
    switch (code) {
    case 1:
        showMinimized();
        break;
    case 2:
        // The window bar and the restore bar swap, so button 2 offers maximise or restore to match
        // m_bMaximized.
        if (m_bMaximized) {
            m_barWindow->show();
            m_barRestore->hide();
            showNormal();
            m_bMaximized = false;
        } else {
            m_barWindow->hide();
            m_barRestore->show();
            showMaximized();
            m_bMaximized = true;
        }
        break;
    case 3:
        done(QDialog::Rejected);
        break;
    case 4:
        RunAbout();
        break;
    case 5:
        // The menu opens under the menu bar's bottom-left corner, mapped to screen coordinates.
        m_menuPopup->popup(mapToGlobal(m_barMenu->geometry().bottomLeft()));
        break;
    case 11:
        // The select-file button toggles between page 0 and page 1; returning to page 0 gives the
        // browser page focus.
        if (m_nPage == 0) {
            SlideToPage(1);
        } else {
            SlideToPage(0);
            if (QWidget* page = m_pPanel->BrowserPage())
                page->setFocus();
        }
        break;
    case 12:
        PlayCommand();
        break;
    case 13:
        RecordCommand();
        break;
    case 14:
        // Stop, play again, then record only when PlayCommand left the playing bit 0x10 set; with
        // no movie chosen it slides to page 0 instead and no recording starts.
        StopCommand();
        PlayCommand();
        if (m_nState & 0x10)
            RecordCommand();
        break;
    case 15:
        SlideToPage(m_nPage == 2 ? 1 : 2);
        break;
    default:
        break;
    }
}

void CMainDlg::OnMenuCommand(unsigned id)
{
    switch (id) {
    case ID_ABOUT:
        RunAbout();
        break;
    case ID_HELP:
        // Without the application object the help file is opened directly by the desktop.
        if (CConverterApp* app = theApp())
            app->OnHelp();
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(CConverterApp::HelpPath()));
        break;
    case ID_HOME:
        OpenLink(QString::fromLatin1(kHomePage));
        break;
    case ID_OPEN_OUTPUT:
        platform::OpenFolder(m_pPanel->Options()->m_strOutputFolder);
        break;
    case ID_CHECK_VERSION:
        OnCheckForNewVersion();
        break;
    default:
        break;
    }
}

void CMainDlg::RunAbout()
{
    CAboutDlg about;
    about.exec();
}

void CMainDlg::PlayCommand()
{
    // Bit 0x10 of m_nState marks playback, so this button stops a running movie instead.
    if (m_nState & 0x10) {
        StopCommand();
        return;
    }
    // With no movie chosen, the file page is shown instead.
    if (m_pPanel->m_strTitle.isEmpty()) {
        SlideToPage(0);
        return;
    }
    const int mw = m_pPanel->m_nMovieWidth, mh = m_pPanel->m_nMovieHeight;
    // When the movie does not fit, the window grows to the movie size plus 34 by 144 for the
    // frame, which LayoutControls takes back off the player area, and is centred on its screen.
    if (m_stcPlayerArea->width() < mw || m_stcPlayerArea->height() < mh) {
        const QSize size(std::max(mw + 34, kMinWidth), std::max(mh + 144, kMinHeight));
        QRect frame(QPoint(0, 0), size);
        if (QScreen* screen = this->screen())
            frame.moveCenter(screen->availableGeometry().center());
        setGeometry(frame);
        LayoutControls();
    }
    const int W = m_stcPlayerArea->width(), H = m_stcPlayerArea->height();
    // The rectangle is in panel coordinates, where page 1 spans W to 2W, so it is centred at 3W/2:
    // with W 600 and a 550 wide movie, x is 900 - 275 = 625.
    const int x = (3 * W) / 2 - mw / 2, y = H / 2 - mh / 2;
    m_pPanel->m_rcPlayer = QRect(x, y, mw, mh);
    if (m_nPage != 1)
        SlideToPage(1);
    ShowCommandBar(m_barPlaying);
    SetButtonStates(kMaskPlaying);
    m_nState = kPlaying;
    m_timerPlaying.start();
    m_pPanel->StartPlayback();
}

void CMainDlg::StopCommand()
{
    if (!(m_nState & 0x10))
        return;
    m_pPanel->StopPlayback();
    ShowCommandBar(m_barIdle);
    SetButtonStates(kMaskIdle);
    m_nState = kIdle;
    m_timerPlaying.stop();
    // Clearing the indicator and repainting its rectangle removes the last animation frame or
    // clock.
    m_indicator = QPixmap();
    update(IndicatorRect());
}

void CMainDlg::RecordCommand()
{
    // Bit 0x01 of m_nState marks recording.
    if (!(m_nState & 0x01) && m_pPanel->m_settings.frameExact) {
        // Frame-exact: no live recording; the movie is converted offline from its first frame.
        PlayCommand();  // playing: this stops playback and returns to idle
        m_pPanel->ConvertMovieFrameExact();
        return;
    }
    // Starting: the animation timer gives way to the clock timer, and the clock shows 00:00 at
    // once rather than after the first tick.
    if (!(m_nState & 0x01)) {
        m_timerPlaying.stop();
        m_timerRecording.start();
        m_pPanel->StartRecording();
        ShowCommandBar(m_barRecording);
        SetButtonStates(kMaskRecording);
        m_nState = kRecording;
        DrawRecordingClock(ClockText(0));
        return;
    }
    // Stopping: the clock stops and the bar returns to playing with the ending mask, so the
    // following PlayCommand stops playback before the recording is converted.
    m_timerRecording.stop();
    m_pPanel->StopRecording();
    ShowCommandBar(m_barPlaying);
    SetButtonStates(kMaskEnding);
    m_nState = kPlaying;
    PlayCommand();  // playing: this stops playback and returns to idle
    m_pPanel->ConvertRecording();
}

QString CMainDlg::ClockText(int elapsedMs)
{
    // Whole seconds as minutes and seconds, each at least two digits: 75300 ms gives "01:15";
    // minutes pass 99 without wrapping.
    const int seconds = elapsedMs / 1000;
    return QString::asprintf("%.2d:%.2d", seconds / 60, seconds % 60);
}

void CMainDlg::SlideToPage(int page)
{
    // Any slide under way is cancelled first, even when the page does not change.
    m_timerSlide.stop();
    const int W = m_stcPlayerArea->width();
    if (page == m_nPage)
        return;
    // The panel sits at -W times the page, so a slide moves in tenths of W: with W 600, page 0 to
    // page 2 runs from 0 to -1200 in steps of -60, 20 ticks of 20 ms.
    m_nSlidePos = -m_nPage * W;
    m_nSlideTarget = -page * W;
    m_nSlideStep = W / 10;
    if (m_nSlideTarget < m_nSlidePos)
        m_nSlideStep = -m_nSlideStep;
    m_nPage = page;
    m_timerSlide.start();
}

void CMainDlg::PlacePanel(int x)
{
    m_pPanel->move(x, 0);
}

void CMainDlg::OnTimer(int id)
{
    if (id == kTimerPlaying) {
        DrawPlayingAnimation();
    } else if (id == kTimerRecording) {
        // The elapsed time is read from the panel with an atomic load and formatted by ClockText.
        DrawRecordingClock(ClockText(m_pPanel->m_nElapsedMs.load()));
    } else if (id == kTimerSlide) {
        m_nSlidePos += m_nSlideStep;
        // The last step can overshoot, so on reaching or passing the target the panel is placed
        // exactly on it and the timer stops.
        const bool reached = m_nSlideStep > 0 ? m_nSlidePos >= m_nSlideTarget : m_nSlidePos <= m_nSlideTarget;
        if (reached) {
            PlacePanel(m_nSlideTarget);
            m_timerSlide.stop();
        } else {
            PlacePanel(m_nSlidePos);
        }
    }
}

QRect CMainDlg::IndicatorRect() const
{
    // A 108 by 51 box, 214 from the right edge and 80 from the bottom, inside the bottom frame
    // strip.
    return QRect(width() - 214, height() - 80, 108, 51);
}

void CMainDlg::DrawPlayingAnimation()
{
    // Seven frames from IDB_PLAYING_FIRST repeat; at 100 ms a cycle takes 0.7 s.
    g_nAnimation %= 7;
    m_indicator = LoadBitmap(IDB_PLAYING_FIRST + unsigned(g_nAnimation));
    ++g_nAnimation;
    update(IndicatorRect());
}

void CMainDlg::DrawRecordingClock(const QString& text)
{
    // Eight ticks: four with the on picture and four with the off picture, so at 100 ms the light
    // blinks every 0.4 s with the time drawn on top.
    g_nRecordTick %= 8;
    QPixmap picture = LoadBitmap(g_nRecordTick < 4 ? IDB_RECORD_ON : IDB_RECORD_OFF);
    if (!picture.isNull()) {
        QPainter p(&picture);
        p.setFont(font());
        p.setPen(Qt::white);
        p.drawText(60, 18 + p.fontMetrics().ascent(), text);
    }
    m_indicator = picture;
    m_strClock = text;
    ++g_nRecordTick;
    update(IndicatorRect());
}

void CMainDlg::SetMovieInfo(const QString& frames, const QString& rate, const QString& size)
{
    m_strFrames = frames;
    m_strRate = rate;
    m_strSize = size;
    update(QRect(QPoint(14, height() - 95), QPoint(219, height() - 14)));
}

bool CMainDlg::ChooseMovie(const QString& path, bool play)
{
    if (m_nState & 0x10) {
        ShowMessage(QStringLiteral("Stop playing first, please."));
        return false;
    }
    // The path is cut to 4096 characters, and the name must end in .swf in any case and have more
    // than four characters, so a bare ".swf" is refused.
    const QFileInfo info(path.left(4096));
    if (info.suffix().toLower() != QLatin1String("swf") || info.fileName().size() <= 4) {
        ShowMessage(QStringLiteral("Invalid file type."));
        return false;
    }
    // The folder always ends in a slash, so folder + file name below forms the full path.
    QString folder = info.absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    m_pPanel->m_strFolder = folder;
    m_pPanel->m_strTitle = info.completeBaseName();
    CSwfHeaderReader reader;
    SwfHeaderInfo header;
    reader.ReadHeader(QFile::encodeName(folder + info.fileName()).constData(), &header);
    // SWF bounds are in twips, 20 to a pixel: an xMax of 11000 gives a 550 pixel wide movie.
    m_pPanel->m_nMovieWidth = header.xMax / 20;
    m_pPanel->m_nMovieHeight = header.yMax / 20;
    // Playing starts at once; otherwise the movie info is shown and the panel slides to page 1.
    if (play) {
        PlayCommand();
    } else {
        SetMovieInfo(QString::asprintf("Frame: %d", int(header.frameCount)), QString::asprintf("FPS:    %.2f", header.frameRate),
                     QString::asprintf("Size:    %dx%d", header.xMax / 20, header.yMax / 20));
        SlideToPage(1);
    }
    return true;
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainDlg::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    event->acceptProposedAction();
    const QString path = urls.first().toLocalFile();
    // The message boxes of the drop rules must not run inside the drag's own loop.
    QMetaObject::invokeMethod(this, [this, path] { DropFile(path); }, Qt::QueuedConnection);
}

void CMainDlg::closeEvent(QCloseEvent* event)
{
    // Closing is refused while the recording bit 0x01 is set.
    if (m_nState & 0x01) {
        ShowMessage(QStringLiteral("Please end record first."));
        event->ignore();
        return;
    }
    event->accept();
    done(QDialog::Rejected);
}

void CMainDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (masksSupported()) {
        QPainterPath path;
        // The rounded mask, radius 8, is rebuilt for every size since it is in pixels.
        path.addRoundedRect(QRectF(0, 0, width(), height()), 8, 8);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    LayoutControls();
}

void CMainDlg::LayoutControls()
{
    // Controls are anchored to the right and bottom edges; the player area gets what the frame
    // leaves, 16 left, 18 right, 36 top and 108 bottom, so 34 by 144 in all.
    const int R = width(), B = height();
    m_barInfo->setGeometry(37, B - 79, 48, 47);
    m_barMenu->setGeometry(R - 99, B - 68, 66, 31);
    m_barWindow->setGeometry(R - 70, 10, 55, 17);
    m_barRestore->setGeometry(R - 70, 10, 55, 17);
    for (CImageButtonBar* bar : {m_barIdle, m_barPlaying, m_barRecording})
        bar->setGeometry(R / 2 - 180, B - 101, 360, 93);
    m_stcPlayerArea->setGeometry(16, 36, R - 34, B - 144);
    if (m_pPanel->IsCreated()) {
        const int W = m_stcPlayerArea->width(), H = m_stcPlayerArea->height();
        // A slide under way carries on from its place; otherwise the page in view stays.
        m_timerSlide.stop();
        PlacePanel(-W * m_nPage);
        m_pPanel->Layout(W, H);
    }
}

void CMainDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int R = width(), B = height();
    // Top and bottom are three-slice bitmaps: the ends are copied as they are and a middle slice,
    // 208 wide at the top and 308 at the bottom, is stretched over R - 600 or R - 500 pixels.
    p.drawPixmap(QRect(0, 0, 400, 36), m_bmpTop, QRect(0, 0, 400, 36));
    p.drawPixmap(QRect(400, 0, R - 600, 36), m_bmpTop, QRect(400, 0, 208, 36));
    p.drawPixmap(QRect(R - 200, 0, 200, 36), m_bmpTop, QRect(608, 0, 200, 36));
    p.drawPixmap(QRect(0, 36, 16, B - 144), m_bmpLeft);
    p.drawPixmap(QRect(R - 18, 36, 18, B - 144), m_bmpRight);
    p.drawPixmap(QRect(0, B - 108, 250, 108), m_bmpBottom, QRect(0, 0, 250, 108));
    p.drawPixmap(QRect(250, B - 108, R - 500, 108), m_bmpBottom, QRect(250, 0, 308, 108));
    p.drawPixmap(QRect(R - 250, B - 108, 250, 108), m_bmpBottom, QRect(558, 0, 250, 108));
    p.setPen(kInfoText);
    const int ascent = p.fontMetrics().ascent();
    p.drawText(108, B - 82 + ascent, m_strFrames);
    p.drawText(108, B - 63 + ascent, m_strRate);
    p.drawText(108, B - 44 + ascent, m_strSize);
    if (!m_indicator.isNull() && (m_nState & 0x10))
        p.drawPixmap(IndicatorRect().topLeft(), m_indicator);
}

int CMainDlg::HitCode(const QSize& client, const QPoint& pt)
{
    // A point within 10 pixels of an edge counts as on it, and corners are tested first: in a 400
    // by 300 window the point 395, 5 gives 14, the top-right corner; 0 means inside.
    const bool left = pt.x() <= 10, top = pt.y() <= 10;
    const bool right = pt.x() >= client.width() - 10, bottom = pt.y() >= client.height() - 10;
    if (left && top) return 13;
    if (right && bottom) return 17;
    if (right && top) return 14;
    if (left && bottom) return 16;
    if (left) return 10;
    if (right) return 11;
    if (top) return 12;
    if (bottom) return 15;
    return 0;
}

namespace {

Qt::CursorShape cursorFor(int code)
{
    switch (code) {
    case 13: case 17: return Qt::SizeFDiagCursor;
    case 14: case 16: return Qt::SizeBDiagCursor;
    case 10: case 11: return Qt::SizeHorCursor;
    case 12: case 15: return Qt::SizeVerCursor;
    default: return Qt::ArrowCursor;
    }
}

Qt::Edges edgesFor(int code)
{
    switch (code) {
    case 13: return Qt::LeftEdge | Qt::TopEdge;
    case 17: return Qt::RightEdge | Qt::BottomEdge;
    case 14: return Qt::RightEdge | Qt::TopEdge;
    case 16: return Qt::LeftEdge | Qt::BottomEdge;
    case 10: return Qt::LeftEdge;
    case 11: return Qt::RightEdge;
    case 12: return Qt::TopEdge;
    case 15: return Qt::BottomEdge;
    default: return {};
    }
}

}  // namespace

void CMainDlg::mouseMoveEvent(QMouseEvent* event)
{
    // The cursor follows the hit code only while no button is held, so it keeps its shape during a
    // move or resize.
    if (event->buttons() == Qt::NoButton) {
        m_nHitCode = HitCode(size(), event->position().toPoint());
        setCursor(cursorFor(m_nHitCode));
    }
    QDialog::mouseMoveEvent(event);
}

void CMainDlg::mousePressEvent(QMouseEvent* event)
{
    // A maximised window is neither moved nor resized, and other buttons go to the base class.
    if (event->button() != Qt::LeftButton || m_bMaximized) {
        QDialog::mousePressEvent(event);
        return;
    }
    m_nHitCode = HitCode(size(), event->position().toPoint());
    setCursor(cursorFor(m_nHitCode));
    QWindow* window = windowHandle();
    if (window == nullptr)
        return;
    // A press away from the edges moves the window, as the frameless window has no title bar to
    // drag.
    if (m_nHitCode == 0)
        window->startSystemMove();
    else
        window->startSystemResize(edgesFor(m_nHitCode));
}
