/*
 * Drives the timer through a non-blocking monotonic timerfd. Set arms it and Cancel disarms it.
 * acquire reads the expiration count that the kernel accumulates, and that read resets the signal.
 */
#include "platform/WaitableTimer.h"

#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform {
namespace {

timespec toTimespec(long long ns)
{
    // Splits nanoseconds into whole seconds and a remainder, e.g. 1500 ms = 1500000000 ns gives
    // {1, 500000000}.
    return timespec{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
}

}  // namespace

WaitableTimer::WaitableTimer() : m_fd(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {}

WaitableTimer::~WaitableTimer()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool WaitableTimer::Set(int dueMs, int periodMs)
{
    if (m_fd < 0 || dueMs < 0 || periodMs < 0)
        return false;
    // An all-zero value would disarm the timer; "due now" is the smallest positive delay.
    long long due = dueMs > 0 ? dueMs * 1000000LL : 1;
    // itimerspec is {interval, value}: the period comes first and the due time second, so a period
    // of 0 leaves a one-shot timer.
    itimerspec spec{toTimespec(periodMs * 1000000LL), toTimespec(due)};
    return timerfd_settime(m_fd, 0, &spec, nullptr) == 0;
}

void WaitableTimer::Cancel()
{
    itimerspec spec{};
    if (m_fd >= 0)
        timerfd_settime(m_fd, 0, &spec, nullptr);
}

bool WaitableTimer::acquire()
{
    std::uint64_t expirations = 0;
    // The descriptor is non-blocking, so a read with nothing pending fails at once instead of
    // waiting, and acquire returns false.
    return read(m_fd, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations) &&
           expirations > 0;
}

bool WaitableTimer::Wait(int timeoutMs)
{
    return m_fd >= 0 && WaitForAny({this}, timeoutMs) == 0;
}

}  // namespace platform
