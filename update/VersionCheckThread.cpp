/*
 * Downloads a small INI file holding the published version on a worker thread and reports whether
 * it is newer than the running program by posting one of three messages to one registered
 * receiver. The receiver is a process-wide pointer under a mutex: whoever registers last gets the
 * verdict, and clearing it makes later verdicts vanish. A quit request sets a flag and aborts the
 * HTTP session in flight, both under the thread's own lock, so the destructor's join returns
 * promptly. The version travels in the two message parameters, packed by VersionWParam and
 * VersionLParam and unpacked by VersionFromMessage.
 */
#include "update/VersionCheckThread.h"

#include "platform/HttpDownload.h"
#include "platform/NetworkState.h"
#include "platform/PrivateProfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The maker's server unless the "UpdateServer" setting names another.
const char kDefaultServer[] = "https://www.orbelin.example";
const char kVersionFilePath[] = "/tsl_version.ini";
const char kDownloadPagePath[] = "/download.html";
// The section name as the published file spells it.
const char kVersionSection[] = "Gerneral";

// A function-local static exists from its first use, whatever order other globals are built in.
std::mutex& notifyLock()
{
    static std::mutex m;
    return m;
}

QObject* g_hVersionNotifyWnd = nullptr;  // under notifyLock()

// Atomic since any thread may set it; each thread object copies it once when built, so a change
// reaches only later checks.
std::atomic<int> g_nDownloadTimeoutMs{platform::HttpSession::kDefaultTimeoutMs};

}  // namespace

// The first part that differs decides: 2.1.0 against 1.9.9 is newer by major alone; equal versions
// are not newer.
bool IsNewerVersion(const VersionTriple& published, const VersionTriple& own)
{
    if (published.major != own.major)
        return published.major > own.major;
    if (published.minor != own.minor)
        return published.minor > own.minor;
    return published.build > own.build;
}

std::uintptr_t VersionWParam(const VersionTriple& published)
{
    const auto major = static_cast<std::uint32_t>(published.major) & 0xFFFFu;
    const auto minor = static_cast<std::uint32_t>(published.minor) & 0xFFFFu;
    // Minor goes in the high half, major in the low: 2.5 gives 0x50002. Parts outside 0 to 65535
    // lose their upper bits.
    return static_cast<std::uintptr_t>(minor << 16 | major);
}

std::intptr_t VersionLParam(const VersionTriple& published)
{
    return published.build;
}

VersionTriple VersionFromMessage(std::uintptr_t wParam, std::intptr_t lParam)
{
    return {static_cast<std::int32_t>(wParam & 0xFFFFu), static_cast<std::int32_t>((wParam >> 16) & 0xFFFFu),
            static_cast<std::int32_t>(lParam)};
}

void SetVersionNotifyWnd(QObject* wnd)
{
    std::lock_guard lock(notifyLock());
    g_hVersionNotifyWnd = wnd;
}

QObject* GetVersionNotifyWnd()
{
    std::lock_guard lock(notifyLock());
    return g_hVersionNotifyWnd;
}

QString UpdateServerAddress()
{
    QSettings settings(QStringLiteral("Orbelin"), QStringLiteral("Tessaly"));
    // Read afresh on each call, so a changed setting applies to the next address built.
    const QString value = settings.value(QStringLiteral("Settings/UpdateServer")).toString().trimmed();
    const QUrl url(value, QUrl::StrictMode);
    // Only a bare http or https server address counts: a path other than "/", a query, a fragment,
    // user info or no host falls back to the default.
    const bool usable = url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
                        !url.host().isEmpty() && url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == u"/") &&
                        !url.hasQuery() && !url.hasFragment();
    if (!usable)
        return QString::fromLatin1(kDefaultServer);
    // A trailing "/" and the path are removed, so the file paths below can be appended with their
    // own leading slash.
    return url.adjusted(QUrl::StripTrailingSlash).toString(QUrl::RemovePath);
}

QString VersionFileUrl()
{
    return UpdateServerAddress() + QLatin1String(kVersionFilePath);
}

QString DownloadPageUrl()
{
    return UpdateServerAddress() + QLatin1String(kDownloadPagePath);
}

QString VersionFileLocalPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // No cache location gives an empty path, which Download refuses at once, so the check ends as
    // failed.
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/version.ini");
}

void SetVersionDownloadTimeout(int milliseconds)
{
    g_nDownloadTimeoutMs = milliseconds;
}

int VersionDownloadTimeout()
{
    return g_nDownloadTimeoutMs;
}

CVersionCheckThread::CVersionCheckThread() : m_nTimeoutMs(VersionDownloadTimeout())
{
}

CVersionCheckThread::~CVersionCheckThread()
{
    // Quit before join, so a download in progress is aborted rather than waited out.
    PostQuitMessage();
    Join();
}

bool CVersionCheckThread::CreateThread()
{
    // One run per object: a running or finished thread is not started again.
    if (m_thread.joinable() || m_bFinished)
        return false;
    m_thread = std::thread([this] {
        InitInstance();
        m_bFinished = true;
    });
    return true;
}

void CVersionCheckThread::PostQuitMessage()
{
    std::lock_guard lock(m_lock);
    m_bQuit = true;
    if (m_pSession != nullptr)
        m_pSession->Abort();
}

void CVersionCheckThread::Join()
{
    // A thread cannot join itself, so a call from the worker is skipped.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool CVersionCheckThread::InitInstance()
{
    const bool downloaded = Download(m_strUrl, m_strLocalPath);
    if (!downloaded) {
        PostVerdict(WM_VERSION_FAILED, 0, 0);
        return false;
    }
    const QString section = QString::fromLatin1(kVersionSection);
    // Missing keys read as 0, so a file without them gives 0.0.0, which is not newer than any
    // version with non-negative parts and reports "latest".
    const VersionTriple published{
        platform::GetPrivateProfileInt(section, QStringLiteral("major_version"), 0, m_strLocalPath),
        platform::GetPrivateProfileInt(section, QStringLiteral("minor_version"), 0, m_strLocalPath),
        platform::GetPrivateProfileInt(section, QStringLiteral("build"), 0, m_strLocalPath)};
    PostVerdict(IsNewerVersion(published, m_version) ? WM_VERSION_NEWER : WM_VERSION_LATEST, VersionWParam(published),
                VersionLParam(published));
    return false;
}

bool CVersionCheckThread::Download(const QString& url, const QString& localPath)
{
    if (localPath.isEmpty())
        return false;
    // The result of mkpath is not checked; a folder that cannot be made surfaces as a failed copy.
    QDir().mkpath(QFileInfo(localPath).absolutePath());

    platform::HttpSession session;
    {
        std::lock_guard lock(m_lock);
        // The quit flag is tested and the session published under one lock, so PostQuitMessage
        // either stops the download before it starts or aborts the live session.
        if (m_bQuit)
            return false;
        m_pSession = &session;
    }
    QString error;  // the reason is not shown anywhere: a failed check is just "failed"
    const bool result = session.CopyUrlToFile(QUrl(url), localPath, kMaxFileBytes, m_nTimeoutMs, &error);
    {
        std::lock_guard lock(m_lock);
        // Unpublished before the session is destroyed at the end of the function, so Abort never
        // reaches a gone session.
        m_pSession = nullptr;
    }
    return result;
}

void CVersionCheckThread::PostVerdict(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    {
        std::lock_guard lock(m_lock);
        // Told to quit: whoever waited for this verdict is gone.
        if (m_bQuit)
            return;
    }
    // The notify lock is held through the post, so a receiver cannot be cleared between the null
    // test and the post; SetVersionNotifyWnd(nullptr) waits for it.
    std::lock_guard lock(notifyLock());
    if (g_hVersionNotifyWnd != nullptr)
        platform::PostMessage(g_hVersionNotifyWnd, message, wParam, lParam);
}

std::unique_ptr<CVersionCheckThread> StartVersionCheck(QObject* target, const VersionTriple& own)
{
    // Registered before the thread starts, so even an immediate verdict finds its receiver.
    SetVersionNotifyWnd(target);
    auto thread = std::make_unique<CVersionCheckThread>();
    thread->m_version = own;
    thread->m_strUrl = VersionFileUrl();
    thread->m_strLocalPath = VersionFileLocalPath();
    thread->CreateThread();
    return thread;
}

std::unique_ptr<CVersionCheckThread> StartStartupVersionCheck(QObject* mainWnd, const VersionTriple& own)
{
    // Only a connected state of exactly 1 starts a check; otherwise no thread is made and null is
    // returned.
    if (platform::InternetGetConnectedState() != 1)
        return nullptr;
    return StartVersionCheck(mainWnd, own);
}
