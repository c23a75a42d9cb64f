/*
 * Exercises message posting across threads, the synchronisation events, the waitable timer and the
 * millisecond tick count. Messages are posted to a receiver that records each one with the thread
 * that handled it, and pumping the event loop on the test thread delivers them. The event and
 * timer tests use zero-timeout waits as polls, so the order of checks shows which waits consume a
 * signal.
 */
#include "platform/PostedMessage.h"
#include "platform/SyncEvent.h"
#include "platform/TickCount.h"
#include "platform/WaitableTimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// Posting to it succeeds because of its MessageReceiver member; a plain QObject is refused.
class Receiver : public QObject {
public:
    std::vector<std::tuple<unsigned, std::uintptr_t, std::intptr_t>> got;
    std::vector<QThread*> threads;

protected:
    void customEvent(QEvent* e) override
    {
        if (auto* m = AsMessage(e)) {
            got.emplace_back(m->message, m->wParam, m->lParam);
            threads.push_back(QThread::currentThread());
        }
    }

private:
    // Built with this object and destroyed with it, after which posts to its address return false.
    MessageReceiver m_receiver{this};
};

// Runs the event loop in slices of up to 10 ms until done returns true or ms milliseconds pass;
// callers check the outcome themselves.
void pumpUntil(const std::function<bool()>& done, int ms = 2000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST(PostedMessage, DeliveredOnReceiverThreadInOrderFromAnyThread)
{
    Receiver r;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(PostMessage(&r, WM_USER + 200, static_cast<std::uintptr_t>(i), -i));
    });
    // Joining first queues all 100 posts before any is delivered, so order is tested apart from
    // timing.
    worker.join();
    pumpUntil([&] { return r.got.size() == 100; });
    ASSERT_EQ(r.got.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(std::get<0>(r.got[i]), WM_USER + 200);
        EXPECT_EQ(std::get<1>(r.got[i]), static_cast<std::uintptr_t>(i));
        EXPECT_EQ(std::get<2>(r.got[i]), -i);
        // Delivery happens on the thread that pumps events, not on the worker that posted.
        EXPECT_EQ(r.threads[i], QThread::currentThread());
    }
}

TEST(PostedMessage, PostToDeadOrUnregisteredTargetIsDropped)
{
    QObject plain;
    EXPECT_FALSE(PostMessage(&plain, 1324));
    EXPECT_FALSE(PostMessage(nullptr, 1324));

    auto r = std::make_unique<Receiver>();
    QObject* raw = r.get();
    EXPECT_TRUE(PostMessage(raw, 1325));  // pending when the receiver dies: dropped with it
    r.reset();
    EXPECT_FALSE(PostMessage(raw, 1325));
    QCoreApplication::processEvents();
}

TEST(PostedMessage, RacingPostsAndDestructionNeverCrash)
{
    for (int round = 0; round < 20; ++round) {
        auto r = std::make_unique<Receiver>();
        QObject* raw = r.get();
        std::atomic<bool> stop{false};
        std::thread poster([&] {
            while (!stop)
                PostMessage(raw, 1224, 1, 2);
        });
        // Some posts are delivered while the poster is still running, before the receiver goes.
        QCoreApplication::processEvents();
        r.reset();
        stop = true;
        poster.join();
        QCoreApplication::processEvents();
    }
}

TEST(SyncEvent, ManualResetStaysSetUntilReset)
{
    SyncEvent e(true);
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));
    e.Reset();
    EXPECT_FALSE(e.Wait(0));
    SyncEvent initially(true, true);
    EXPECT_TRUE(initially.IsSet());
}

TEST(SyncEvent, AutoResetReleasesOneWaitPerSet)
{
    SyncEvent e(false);
    e.Set();
    e.Set();  // setting a set event changes nothing
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
}

TEST(SyncEvent, WaitForAnyReportsLowestSignalledIndexOrTimeout)
{
    SyncEvent a(false), b(true), c(false);
    std::vector<Waitable*> all{&a, &b, &c};
    QElapsedTimer t;
    t.start();
    // Nothing is set yet; b is manual-reset, a and c auto-reset, and 45 ms leaves 5 ms of timer
    // slack.
    EXPECT_EQ(WaitForAny(all, 50), kWaitTimeout);
    EXPECT_GE(t.elapsed(), 45);

    c.Set();
    b.Set();
    // With b and c both set the lowest index wins, and c stays set because it was not the one
    // taken.
    EXPECT_EQ(WaitForAny(all, 0), 1);
    b.Reset();
    EXPECT_EQ(WaitForAny(all, 0), 2);
    EXPECT_EQ(WaitForAny(all, 0), kWaitTimeout);  // c was auto-reset by the wait
}

TEST(SyncEvent, WakesAWaiterOnAnotherThread)
{
    SyncEvent e(false);
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = e.Wait(5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e.Set();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(WaitableTimer, DueNowThenPeriodicAndPollResets)
{
    WaitableTimer timer;
    ASSERT_TRUE(timer.valid());
    EXPECT_FALSE(timer.Wait(0));  // not set: never signalled
    ASSERT_TRUE(timer.Set(0, 40));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(timer.Wait(0));   // due time 0: signalled at once
    EXPECT_FALSE(timer.Wait(0));  // the poll reset it
    QElapsedTimer t;
    t.start();
    // The 40 ms period comes round again; 25 ms allows for time spent since the first signal.
    EXPECT_TRUE(timer.Wait(1000));
    EXPECT_GE(t.elapsed(), 25);
    // Several missed periods are one signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(130));
    EXPECT_TRUE(timer.Wait(0));
    EXPECT_FALSE(timer.Wait(0));
    timer.Cancel();
    EXPECT_FALSE(timer.Wait(80));
}

TEST(WaitableTimer, WaitsTogetherWithEvents)
{
    WaitableTimer timer;
    SyncEvent stop(true);
    timer.Set(30, 0);
    std::vector<Waitable*> both{&stop, &timer};
    // Index 1 is the timer, due once after 30 ms with no period.
    EXPECT_EQ(WaitForAny(both, 1000), 1);
    stop.Set();
    EXPECT_EQ(WaitForAny(both, 1000), 0);
}

TEST(TickCount, FollowsTheSteadyClockInMilliseconds)
{
    std::uint32_t a = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Unsigned subtraction gives the right difference even if the count wraps between the reads.
    std::uint32_t d = GetTickCount() - a;
    EXPECT_GE(d, 49u);
    EXPECT_LT(d, 1000u);
}
