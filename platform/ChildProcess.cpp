#include "platform/ChildProcess.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace platform {
namespace {

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

ChildProcess::~ChildProcess()
{
    Terminate();
    ClosePipes();
}

int ChildProcess::Start(const QStringList& argv)
{
    if (m_pid > 0 || argv.isEmpty())
        return EINVAL;

    // Every end is close-on-exec; the child gets its three through dup2, which clears the flag.
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0)
        return errno;
    if (::pipe2(in, O_CLOEXEC) != 0) {
        const int err = errno;
        closeFd(out[0]);
        closeFd(out[1]);
        return err;
    }

    std::vector<QByteArray> encoded;
    encoded.reserve(argv.size());
    for (const QString& a : argv)
        encoded.push_back(QFile::encodeName(a));
    std::vector<char*> args;
    for (QByteArray& a : encoded)
        args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);

    // The child starts with no blocked signals and the usual dispositions, whatever this
    // process (or Qt) changed for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const bool search = !encoded.front().contains('/');
    const int rc = search ? ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                          : ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);

    // The child's ends are not ours to keep.
    closeFd(in[0]);
    closeFd(out[1]);
    if (rc != 0) {
        closeFd(in[1]);
        closeFd(out[0]);
        return rc;
    }

    m_pid = pid;
    m_pidfd = openPidfd(pid);  // without one, the end of the output still tells the end
    m_output = out[0];
    m_input = in[1];
    return 0;
}

int ChildProcess::BytesWaiting() const
{
    int n = 0;
    if (m_output < 0) {
        errno = EBADF;
        return -1;
    }
    if (::ioctl(m_output, FIONREAD, &n) != 0)
        return -1;
    return n;
}

ssize_t ChildProcess::Read(char* buffer, std::size_t size) const
{
    for (;;) {
        const ssize_t n = ::read(m_output, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool ChildProcess::OutputClosed() const
{
    if (m_output < 0)
        return true;
    pollfd p{m_output, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && BytesWaiting() == 0;
}

int ChildProcess::Terminate()
{
    if (m_pid <= 0)
        return -1;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != m_pid) {
        // Not reaped yet, so the pid still names our child.
        ::kill(m_pid, SIGKILL);
        do {
            r = ::waitpid(m_pid, &status, 0);
        } while (r < 0 && errno == EINTR);
    }
    // A child that exited on its own just before the kill still reports its own status.
    const int result = (r == m_pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    m_pid = -1;
    closeFd(m_pidfd);
    return result;
}

void ChildProcess::ClosePipes()
{
    closeFd(m_output);
    closeFd(m_input);
}

}  // namespace platform
