#pragma once

#include "convert/OutputSettings.h"
#include "record/panel/PlayerWidget.h"

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CAviWriter;
class COptionsDlg;
struct PlaybackRun;

// What the panel asks of the main window that owns it (the main window lives in a library
// above this one). The browser page calls these when the user picks or double-clicks a movie.
class IPanelOwner {
public:
    virtual ~IPanelOwner() = default;
    virtual void SetMovieInfo(const QString& frames, const QString& rate, const QString& size) = 0;
    virtual void PlayCommand() = 0;
};

// The main window's working area: a strip three pages wide that the main window slides inside
// its player area. Page 1 is the file browser, page 2 the player, page 3 the options page.
//
// Playing: each StartPlayback starts a playback thread that owns the engine and one frame
// image. It draws each picture into memory and hands the finished picture to the player widget
// on the user-interface thread; the user-interface thread never takes the engine's lock. While
// a recording runs, the thread appends frames to the AVI writer so that their number follows
// the wall clock from the first frame, making up late frames with copies of the latest picture.
class CPlayerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStartDelayMs = 300;  // a new thread waits this long before it plays

    CPlayerPanel(IPanelOwner* mainDlg, QWidget* parent);
    ~CPlayerPanel() override;

    // Builds the strip (the panel's initialisation): browser page, options page, background,
    // and the intro player with "head.swf" from the program folder.
    void Create();
    bool IsCreated() const { return m_bCreated; }
    void Layout(int pageWidth, int pageHeight);

    void StartPlayback();
    void StopPlayback();
    void StartRecording();
    void StopRecording();
    // Runs the conversion window modally; returns the output file's path ("" when none).
    QString ConvertRecording();
    // Frame-exact: converts the chosen movie offline from its first frame, with the conversion
    // window's progress, into the folder a live recording's output would go to.
    QString ConvertMovieFrameExact();

    COptionsDlg* Options() const { return m_pOptions; }

    // The file browser's page. Until the browser's own page is put here with SetBrowserPage,
    // a placeholder that says how to pick a movie fills page 1. The page is laid out to the
    // whole of page 1; it sets m_strFolder, m_strTitle and the movie size when a movie is
    // picked, and calls m_pMainDlg->SetMovieInfo() and PlayCommand().
    QWidget* BrowserPage() const { return m_pBrowserPage; }
    void SetBrowserPage(QWidget* page);

    // The player window now shown on page 2 (the intro's, then the playback thread's).
    CPlayerWidget* PlayerWindow() const { return m_hPlayerWnd; }
    int IntroState() const { return m_nIntroState; }
    bool IsRecording() const;
    // Frames the current (or last) recording appended, and how many of them were copies made
    // to catch up with the clock.
    int RecordedFrames() const { return m_nRecordedFrames.load(); }
    int CatchUpCopies() const { return m_nCatchUpCopies.load(); }
    // Time spent drawing and appending in the current (or last) recording, in microseconds.
    long long CaptureMicros() const { return m_nCaptureMicros.load(); }
    // Playback threads that exist right now, across all panels.
    static int LivePlaybackThreads();
    // The program and scratch folders when there is no application object to ask (tests).
    static void SetFolders(const QString& programFolder, const QString& scratchFolder);
    static QString ProgramFolder();
    static QString ScratchFolder();

    OutputSettings m_settings;  // copied from the options page when playback starts
    IPanelOwner* m_pMainDlg;
    QString m_strFolder;  // ends in '/' once a folder was chosen
    QString m_strTitle;   // chosen movie's file name without ".swf"
    // The chosen movie's file, whatever the case of its extension.
    QString MovieFile() const;
    QRect m_rcPlayer;     // where the player goes, panel coordinates
    int m_nMovieWidth = 500;
    int m_nMovieHeight = 300;
    std::atomic<int> m_nElapsedMs{0};  // since the first frame of the current recording

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::shared_ptr<PlaybackRun> StartRun(const QString& path, const QRect& rect, int delayMs, bool ownWidget,
                                          std::shared_ptr<PlaybackRun> previous);
    void PlaybackMain(std::shared_ptr<PlaybackRun> run);
    void PostFrame(const std::shared_ptr<PlaybackRun>& run, QImage picture);
    void OnCreatePlayer(std::uint64_t runId, QRect rect);
    void OnDestroyPlayer(std::uint64_t runId);
    void OnFrame(std::uint64_t runId, const QImage& picture);
    void StopIntro();
    void StartPendingSound();

    COptionsDlg* m_pOptions;  // child page; the panel owns it
    QWidget* m_pBrowserPage = nullptr;
    std::uint32_t m_dwStartTick = 0;
    mutable std::mutex m_csWriter;  // guards m_pAviWriter and every capture pass
    QPointer<CPlayerWidget> m_hPlayerWnd;
    std::uint64_t m_nPlayerRun = 0;  // the run whose widget m_hPlayerWnd is
    std::atomic<int> m_bRunning{0};
    std::unique_ptr<CAviWriter> m_pAviWriter;
    std::shared_ptr<PlaybackRun> m_hThread;  // the run started last
    std::shared_ptr<PlaybackRun> m_pIntro;
    std::uint64_t m_nNextRunId = 0;
    QPixmap m_brBackground;
    int m_nIntroState = 0;
    bool m_bCreated = false;
    std::atomic<int> m_nRecordedFrames{0};
    std::atomic<int> m_nCatchUpCopies{0};
    std::atomic<long long> m_nCaptureMicros{0};
    std::atomic<bool> m_bSoundPending{false};  // the sound starts with the first frame
    QString m_strPendingWave;
};
