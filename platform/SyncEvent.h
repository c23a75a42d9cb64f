#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace platform {

constexpr int kInfinite = -1;
constexpr int kWaitTimeout = -1;  // WaitForAny's result when nothing was signalled in time

// Something a thread can wait on: a pollable file descriptor plus how to take the signal.
class Waitable {
public:
    virtual ~Waitable() = default;
    virtual int fd() const = 0;
    // Called when fd() polled readable. Takes the signal (an auto-reset object resets here) and
    // returns true, or returns false when another waiter took it first.
    virtual bool acquire() = 0;
};

// A manual-reset or auto-reset event over eventfd.
class SyncEvent : public Waitable {
public:
    explicit SyncEvent(bool manualReset, bool initiallySet = false);
    ~SyncEvent() override;
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was signalled within timeoutMs (kInfinite waits for ever).
    bool Wait(int timeoutMs = kInfinite);

    int fd() const override { return m_fd; }
    bool acquire() override;

private:
    int m_fd;
    bool m_manual;
};

// Waits until one of `objects` is signalled; returns its index, or kWaitTimeout.
// When several are signalled, the lowest index wins.
int WaitForAny(const std::vector<Waitable*>& objects, int timeoutMs);

}  // namespace platform
