#pragma once

#include "platform/PostedMessage.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
class HttpSession;
}

// Verdicts of a version check, posted to the window that g_hVersionNotifyWnd names.
// Newer and latest carry the published version: wParam = minor << 16 | major (each cut to
// 16 bits), lParam = build. Failed carries 0, 0.
constexpr unsigned WM_VERSION_NEWER = platform::WM_USER + 1014;   // 2038
constexpr unsigned WM_VERSION_LATEST = platform::WM_USER + 1015;  // 2039
constexpr unsigned WM_VERSION_FAILED = platform::WM_USER + 1016;  // 2040

// A program version: major, minor, build.
struct VersionTriple {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t build = 0;
    friend bool operator==(const VersionTriple&, const VersionTriple&) = default;
};

// True when `published` is newer than `own`: major, then minor, then build, as signed numbers.
bool IsNewerVersion(const VersionTriple& published, const VersionTriple& own);
// The parameters a verdict message carries for `published`, and the version they give back.
std::uintptr_t VersionWParam(const VersionTriple& published);
std::intptr_t VersionLParam(const VersionTriple& published);
VersionTriple VersionFromMessage(std::uintptr_t wParam, std::intptr_t lParam);

// The process-wide receiver of the verdicts (g_hVersionNotifyWnd): a MessageReceiver owner or
// null. A verdict goes to whichever window it names at the moment of posting; null drops it.
void SetVersionNotifyWnd(QObject* wnd);
QObject* GetVersionNotifyWnd();

// The maker's web server: the "UpdateServer" setting (an http or https address with no path),
// or the built-in address when the setting is missing or not such an address. No trailing '/'.
QString UpdateServerAddress();
QString VersionFileUrl();   // server + "/tsl_version.ini"
QString DownloadPageUrl();  // server + "/download.html"
// Where the downloaded version file is kept: "version.ini" in the user's cache folder.
QString VersionFileLocalPath();

// The time a check waits for the whole version file; 30 s unless a test shortens it.
void SetVersionDownloadTimeout(int milliseconds);
int VersionDownloadTimeout();

// One version check on a thread of its own: downloads the version file, compares the published
// version with its own copy of the caller's version and posts the verdict. The object belongs to
// whoever started it; destroying it tells a running check to stop and waits for its end, so
// nothing the thread uses is freed under it.
class CVersionCheckThread {
public:
    static constexpr qint64 kMaxFileBytes = 64 * 1024;

    CVersionCheckThread();
    ~CVersionCheckThread();
    CVersionCheckThread(const CVersionCheckThread&) = delete;
    CVersionCheckThread& operator=(const CVersionCheckThread&) = delete;

    // Set before CreateThread; the thread reads its own copies.
    VersionTriple m_version;   // the running program's version
    QString m_strUrl;          // the version file's address
    QString m_strLocalPath;    // where it is saved
    int m_nTimeoutMs;          // the download's time limit

    // Starts the thread. False when it was started before.
    bool CreateThread();
    // The receiver is gone: the check stops as soon as it can and posts nothing. Any thread.
    void PostQuitMessage();
    // Waits for the thread to end (no-op when it never started).
    void Join();
    bool IsFinished() const { return m_bFinished; }

    // The whole check, on the calling thread. Returns false (the thread then ends).
    bool InitInstance();
    // Copies `url` into `localPath` (see platform::HttpSession). False on any failure.
    bool Download(const QString& url, const QString& localPath);

private:
    void PostVerdict(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    std::thread m_thread;
    std::atomic<bool> m_bFinished{false};
    std::mutex m_lock;
    platform::HttpSession* m_pSession = nullptr;  // while a download runs; under m_lock
    bool m_bQuit = false;                         // under m_lock
};

// Starting a check: the verdict is to go to `target`; the thread gets a copy of `own`.
// The returned object is the caller's (see CVersionCheckThread).
std::unique_ptr<CVersionCheckThread> StartVersionCheck(QObject* target, const VersionTriple& own);

// The main window's check at start-up: when the desktop reports an Internet connection, starts a
// check with `mainWnd` as the receiver. Returns the thread object, or null when none started.
std::unique_ptr<CVersionCheckThread> StartStartupVersionCheck(QObject* mainWnd, const VersionTriple& own);
