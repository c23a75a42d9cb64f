#include "convert/ConsoleRunner.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace {

const char kChildEnded[] = "\r\n<TEST INFO>: Child process ended\r\n";

}  // namespace

CConsoleRunner::CConsoleRunner() = default;

CConsoleRunner::~CConsoleRunner()
{
    // The derived part is gone: nothing may reach its overrides any more.
    m_bDestroying = true;
    CConsoleRunner::Close();
}

bool CConsoleRunner::Open(const QStringList& argv)
{
    // A runner is reused: whatever ran before is ended and its thread joined.
    Close();

    int err = 0;
    {
        std::lock_guard lock(m_lock);
        m_nExitCode = -1;
        err = m_child.Start(argv);
        if (err == 0) {
            m_dwProcessId = static_cast<std::uint32_t>(m_child.pid());
            m_hEvtStop = std::make_unique<platform::SyncEvent>(true);
            m_threadEnded.Reset();
            try {
                // The lock is held until the id is stored, so the thread's own Close sees it.
                m_hRedirThread = std::thread(&CConsoleRunner::RedirectThread, this);
                m_dwRedirThreadId = m_hRedirThread.get_id();
                return true;
            } catch (const std::system_error& e) {
                err = e.code().value();
                m_threadEnded.Set();
            }
        }
    }

    char text[64];
    std::snprintf(text, sizeof text, "Redirect console error: %x\r\n", static_cast<unsigned>(err));
    OnChildStdErrWrite(text);
    Close();
    errno = err;
    return false;
}

void CConsoleRunner::Close()
{
    std::thread other;
    {
        std::lock_guard lock(m_lock);
        if (m_hRedirThread.joinable() && m_hRedirThread.get_id() != std::this_thread::get_id()) {
            if (m_hEvtStop)
                m_hEvtStop->Set();
            other = std::move(m_hRedirThread);
        }
    }
    if (other.joinable()) {
        if (!m_threadEnded.Wait(5000) && !m_bDestroying)
            OnChildStdErrWrite("The redir thread is dead\r\n");
        // A thread cannot be killed safely: it may hold locks or memory. It still uses this
        // object, so it is waited for all the same.
        other.join();
    }

    std::lock_guard lock(m_lock);
    m_hEvtStop.reset();
    if (m_child.running())
        m_nExitCode = m_child.Terminate();
    m_child.ClosePipes();
    m_dwProcessId = 0;
    m_dwRedirThreadId = {};
}

int CConsoleRunner::Wait(int timeoutMs)
{
    return m_threadEnded.Wait(timeoutMs) ? kWaitObject0 : kWaitTimeout;
}

int CConsoleRunner::ChildExitCode() const
{
    std::lock_guard lock(m_lock);
    return m_nExitCode;
}

int CConsoleRunner::ReadStdout()
{
    char buffer[kMaxChunk + 1];
    for (;;) {
        int waiting = m_child.BytesWaiting();
        if (waiting < 0 && errno == EBADF)
            return 0;  // a Close from a handler has already shut the pipe
        if (waiting < 0) {
            OnChildStdErrWrite("Read stdout pipe error\r\n");
            return -1;
        }
        if (waiting == 0) {
            if (!m_child.OutputClosed())
                return 1;
            deliverText(kChildEnded);
            return 0;
        }
        while (waiting > 0) {
            const ssize_t n = m_child.Read(buffer, waiting < kMaxChunk ? waiting : kMaxChunk);
            if (n == 0) {
                deliverText(kChildEnded);
                return 0;
            }
            if (n < 0 && errno == EBADF)
                return 0;
            if (n < 0) {
                OnChildStdErrWrite("Read stdout pipe error\r\n");
                return -1;
            }
            buffer[n] = '\0';
            OnChildStdOutWrite(buffer, static_cast<std::size_t>(n));
            waiting -= static_cast<int>(n);
        }
    }
}

void CConsoleRunner::deliverText(const char* text)
{
    std::size_t n = 0;
    while (text[n] != '\0')
        ++n;
    OnChildStdOutWrite(text, n);
}

void CConsoleRunner::RedirectThread()
{
    int result = ReadStdout();
    if (result == 1) {
        std::vector<platform::Waitable*> objects{&m_child, m_hEvtStop.get()};
        for (;;) {
            const int w = platform::WaitForAny(objects, m_dwWaitTime);
            if (w == 0) {
                // The child has ended: take what it left in the pipe.
                const int r = ReadStdout();
                result = r == 1 ? 0 : r;
                break;
            }
            if (w == 1) {
                result = 1;
                break;
            }
            const int r = ReadStdout();
            if (r != 1) {
                result = r;
                break;
            }
        }
    }
    if (result == 0 && m_hEvtStop && !m_hEvtStop->IsSet()) {
        // The output ended first: a child that is exiting gets one poll time-out to finish,
        // so that its own exit status is kept rather than a kill.
        std::vector<platform::Waitable*> objects{&m_child, m_hEvtStop.get()};
        platform::WaitForAny(objects, m_dwWaitTime);
    }
    Close();
    // The last touch of this object: a waiter may free it as soon as this is set.
    m_threadEnded.Set();
    (void)result;
}
