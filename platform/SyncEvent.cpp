/*
 * Implements set/reset events on an eventfd whose counter is nonzero while the event is set.
 * Because the descriptor is non-blocking, Reset and an auto-reset acquire never wait. WaitForAny
 * polls every object's descriptor and lets acquire decide which waiter takes the signal, retrying
 * until the deadline.
 */
#include "platform/SyncEvent.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

SyncEvent::SyncEvent(bool manualReset, bool initiallySet)
    : m_fd(eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK)), m_manual(manualReset)
{
}

SyncEvent::~SyncEvent()
{
    if (m_fd >= 0)
        close(m_fd);
}

void SyncEvent::Set()
{
    // The counter only says "set"; repeated sets just raise it and one read clears it.
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_fd, &one, sizeof one);
}

void SyncEvent::Reset()
{
    std::uint64_t value;
    // On an event that is already clear, the read fails with EAGAIN and nothing changes.
    [[maybe_unused]] ssize_t n = read(m_fd, &value, sizeof value);
}

bool SyncEvent::IsSet() const
{
    pollfd p{m_fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// A manual-reset event stays set for every waiter. An auto-reset event is taken by the one read
// that empties the counter, and a waiter whose read finds it empty gets false.
bool SyncEvent::acquire()
{
    if (m_manual)
        return IsSet();
    std::uint64_t value;
    return read(m_fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

bool SyncEvent::Wait(int timeoutMs)
{
    return WaitForAny({this}, timeoutMs) == 0;
}

int WaitForAny(const std::vector<Waitable*>& objects, int timeoutMs)
{
    using clock = std::chrono::steady_clock;
    // With a negative timeout the deadline is never consulted.
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    std::vector<pollfd> fds(objects.size());
    for (;;) {
        for (size_t i = 0; i < objects.size(); ++i)
            fds[i] = pollfd{objects[i]->fd(), POLLIN, 0};
        int wait = kInfinite;
        if (timeoutMs >= 0) {
            // The remaining time is recomputed on each pass, so retries never extend the total
            // wait.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        int n = poll(fds.data(), fds.size(), wait);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0) {
            // An object that polled readable but fails acquire is passed over, and the loop polls
            // again.
            for (size_t i = 0; i < objects.size(); ++i)
                if ((fds[i].revents & POLLIN) && objects[i]->acquire())
                    return static_cast<int>(i);
        }
        // Nothing (or a signal another waiter took first): give up once the time is spent.
        if (n <= 0 && timeoutMs >= 0 && clock::now() >= deadline)
            return kWaitTimeout;
        // A poll error other than EINTR also ends the wait as a timeout.
        if (n < 0)
            return kWaitTimeout;
    }
}

}  // namespace platform
