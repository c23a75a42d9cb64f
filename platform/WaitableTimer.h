#pragma once

#include "platform/SyncEvent.h"

namespace platform {

// An auto-reset periodic timer over timerfd: signalled at the due time and then every period;
// taking the signal (a successful wait, even a zero-wait poll) resets it. Missed periods do
// not queue up: one wait takes all expirations so far.
class WaitableTimer : public Waitable {
public:
    WaitableTimer();
    ~WaitableTimer() override;
    WaitableTimer(const WaitableTimer&) = delete;
    WaitableTimer& operator=(const WaitableTimer&) = delete;

    bool valid() const { return m_fd >= 0; }
    // Due time 0 signals at once. A period of 0 makes a one-shot timer.
    bool Set(int dueMs, int periodMs);
    void Cancel();
    // Zero timeout polls. True when the timer was signalled (and is now reset).
    bool Wait(int timeoutMs);

    int fd() const override { return m_fd; }
    bool acquire() override;

private:
    int m_fd;
};

}  // namespace platform
