#pragma once

#include "platform/PostedMessage.h"
#include "record/panel/PlayerPanel.h"

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class CImageButtonBar;
class CVersionCheckThread;
class QMenu;

// The program's only top-level window: frameless and skinned, with the player panel's strip
// of three pages in its player area, seven image-button bars, the movie information, the
// playing animation and the recording clock. Start-up runs it modally.
class CMainDlg : public QDialog, public IPanelOwner {
    Q_OBJECT
public:
    static constexpr unsigned kMsgImageButton = platform::WM_USER + 200;  // 1224
    static constexpr unsigned kMsgNewerVersion = platform::WM_USER + 1014;  // 2038
    static constexpr unsigned kMsgLatestVersion = platform::WM_USER + 1015;
    static constexpr unsigned kMsgVersionFailed = platform::WM_USER + 1016;
    // Popup menu commands.
    enum : unsigned { ID_ABOUT = 32771, ID_HELP = 32772, ID_HOME = 32773, ID_CHECK_VERSION = 32775, ID_OPEN_OUTPUT = 32779 };
    // Timers.
    enum : int { kTimerPlaying = 1111, kTimerRecording = 1112, kTimerSlide = 4321 };
    // States (bit 0x10 playing, bit 0x01 recording).
    enum : unsigned { kIdle = 0, kPlaying = 16, kRecording = 17 };
    // Button-state masks.
    enum : unsigned { kMaskIdle = 0x11011, kMaskPlaying = 0x1110, kMaskRecording = 0x100, kMaskEnding = 0x1000 };
    static constexpr int kMinWidth = 808;
    static constexpr int kMinHeight = 630;
    static const char* const kHomePage;

    explicit CMainDlg(QWidget* parent = nullptr);
    ~CMainDlg() override;

    CPlayerPanel* Panel() const { return m_pPanel; }
    QWidget* PlayerArea() const { return m_stcPlayerArea; }

    // IPanelOwner: the browser page reports a chosen movie and asks to play it.
    void SetMovieInfo(const QString& frames, const QString& rate, const QString& size) override;
    void PlayCommand() override;

    void StopCommand();
    void RecordCommand();
    void OnButtonCommand(unsigned code);
    void OnMenuCommand(unsigned id);
    void SlideToPage(int page);
    void OnTimer(int id);
    // A movie dropped on the window: the drop rules, then play.
    void DropFile(const QString& path) { ChooseMovie(path, true); }
    // The drop rules without playing (a movie named on the command line waits for Play, and
    // its information is shown as the browser shows it). False when the rules refused it.
    bool ChooseMovie(const QString& path, bool play);

    // "mm:ss" of a recording's milliseconds.
    static QString ClockText(int elapsedMs);
    // The hit code of a point in a client rectangle of the given size (0: drag the window).
    static int HitCode(const QSize& client, const QPoint& pt);

    unsigned State() const { return m_nState; }
    int Page() const { return m_nPage; }
    bool IsTimerActive(int id) const;
    CImageButtonBar* Bar(int controlId) const;
    QString ClockShown() const { return m_strClock; }
    QString MovieInfo() const { return m_strFrames + u'\n' + m_strRate + u'\n' + m_strSize; }

    // Where the automatic version check starts (initialisation, step 12) and where the menu's
    // "Check for New Version..." runs the update dialog. The version check from update/ wires in
    // here: StartVersionCheck() creates its thread with this window as the receiver of messages
    // 2038 to 2040 and the three version members; OnNewerVersion() runs its dialog.
    void StartVersionCheck();
    void OnCheckForNewVersion();
    void OnNewerVersion(std::uintptr_t wParam, std::intptr_t lParam);

    int m_nVerMajor = 0, m_nVerMinor = 0, m_nVerBuild = 0;
    // The start-up check; its end is waited for when the window goes.
    std::unique_ptr<CVersionCheckThread> m_pVersionThread;

    void accept() override {}  // Enter does nothing
    void reject() override {}  // nor does Escape

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void OnInitDialog();
    void CheckRecordingSource();
    void SetButtonStates(unsigned mask);
    void ShowCommandBar(CImageButtonBar* bar);
    void LayoutControls();
    void PlacePanel(int x);
    void DrawPlayingAnimation();
    void DrawRecordingClock(const QString& text);
    void ShowMessage(const QString& text);
    void RunAbout();
    QRect IndicatorRect() const;

    CImageButtonBar* m_barMenu;
    CImageButtonBar* m_barInfo;
    CImageButtonBar* m_barRecording;
    CImageButtonBar* m_barRestore;
    CImageButtonBar* m_barPlaying;
    CImageButtonBar* m_barIdle;
    CImageButtonBar* m_barWindow;
    QWidget* m_stcPlayerArea;
    CPlayerPanel* m_pPanel;
    int m_nPage = 1;
    int m_nSlidePos = 0, m_nSlideStep = 0, m_nSlideTarget = 0;
    unsigned m_nState = kIdle;
    bool m_bMaximized = false;
    QPixmap m_bmpTop, m_bmpLeft, m_bmpRight, m_bmpBottom;
    QString m_strFrames, m_strRate, m_strSize;
    QMenu* m_menuPopup = nullptr;
    QTimer m_timerPlaying, m_timerRecording, m_timerSlide;
    QPixmap m_indicator;  // what the bottom right corner shows now
    QString m_strClock;
    int m_nHitCode = 0;
    bool m_bInitialised = false;
    platform::MessageReceiver m_receiver{this};
};
