#pragma once

#include "platform/ChildProcess.h"
#include "platform/SyncEvent.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// Runs a console program with its output (stdout and stderr in one pipe) and input redirected,
// and hands the output to the derived class chunk by chunk from a redirect thread of its own.
// A derived class must call Close() in its own destructor, while its overrides still exist.
class CConsoleRunner {
public:
    static constexpr int kMaxChunk = 255;
    static constexpr int kWaitObject0 = 0;    // Wait: the redirect thread has ended
    static constexpr int kWaitTimeout = 258;  // Wait: it still runs

    CConsoleRunner();
    virtual ~CConsoleRunner();
    CConsoleRunner(const CConsoleRunner&) = delete;
    CConsoleRunner& operator=(const CConsoleRunner&) = delete;

    // Starts the program argv[0] with its arguments, each passed as it stands (no shell), and
    // the redirect thread. On failure reports "Redirect console error: %x\r\n" with the errno
    // value, leaves everything closed, sets errno back to that value and returns false.
    bool Open(const QStringList& argv);

    // Ends the redirect thread (from another thread: asks it and waits), terminates the child
    // and closes everything. Safe from any thread, including the redirect thread itself.
    virtual void Close();

    // Waits until the redirect thread has ended; kWaitObject0 or kWaitTimeout. A timeout of
    // platform::kInfinite waits for ever. Returns at once when no thread was started.
    int Wait(int timeoutMs);

    // Exit status of the last child when it ended on its own (0..255); -1 when it was
    // terminated, could not be started or has not ended yet.
    int ChildExitCode() const;

protected:
    // Runs on the redirect thread: one zero-terminated chunk of at most kMaxChunk bytes.
    virtual void OnChildStdOutWrite(const char* text, std::size_t length) = 0;
    // The runner's own diagnostic texts.
    virtual void OnChildStdErrWrite(const char* text) = 0;

    // 1: the pipe is empty and the child may write more; 0: the child has ended; -1: error.
    int ReadStdout();

private:
    void RedirectThread();
    void deliverText(const char* text);

    std::thread m_hRedirThread;
    std::unique_ptr<platform::SyncEvent> m_hEvtStop;  // asks the redirect thread to end
    std::thread::id m_dwRedirThreadId;
    int m_dwWaitTime = 100;
    std::uint32_t m_dwProcessId = 0;
    platform::ChildProcess m_child;  // the process and the runner's ends of its pipes

    // Set when the redirect thread has finished (and while none runs), so Wait ends even
    // though the thread closes the runner itself.
    platform::SyncEvent m_threadEnded{true, true};
    mutable std::mutex m_lock;  // orders Open, Close and the redirect thread's own Close
    int m_nExitCode = -1;
    bool m_bDestroying = false;
};
