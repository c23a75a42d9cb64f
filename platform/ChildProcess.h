#pragma once

#include "platform/SyncEvent.h"

#include <QStringList>

#include <cstddef>
#include <sys/types.h>

namespace platform {

// A console child process whose standard output and error share one pipe and whose standard
// input comes from another. The parent's ends are close-on-exec, so no later child inherits
// them. The object is waitable: its descriptor (a pidfd) polls readable once the child ended.
// Not thread-safe; its owner serialises the calls.
class ChildProcess : public Waitable {
public:
    ChildProcess() = default;
    ~ChildProcess() override;  // terminates a running child
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] with the arguments as they stand (no shell). A program name without '/'
    // is searched in PATH. Returns 0, or the errno value of the failure (2 for a missing
    // program); on failure nothing is left open.
    int Start(const QStringList& argv);

    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // Bytes waiting in the output pipe, or -1 with errno set.
    int BytesWaiting() const;
    // Reads up to `size` bytes: the count, 0 at the end of the output, -1 with errno set.
    ssize_t Read(char* buffer, std::size_t size) const;
    // True when the output pipe has no writer left and nothing waits in it.
    bool OutputClosed() const;

    // Kills the child if it still runs and reaps it. Returns its exit status when it had
    // ended on its own (0..255), or -1 when it was killed or never ran.
    int Terminate();

    // Closes the runner's pipe ends (the child sees end of input and a broken output pipe).
    void ClosePipes();

    int fd() const override { return m_pidfd; }
    bool acquire() override { return true; }

private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_output = -1;  // read end of the child's stdout + stderr
    int m_input = -1;   // write end of the child's stdin
};

}  // namespace platform
