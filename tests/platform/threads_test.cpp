/*
 * Tests WorkerThread's start, suspend, resume and stop handshake, and the timer module's period
 * requests and periodic callbacks. eventually polls for conditions set from other threads rather
 * than relying on fixed waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/threads.h"
#include "platform/timer.h"

namespace {

using namespace std::chrono_literals;

// Polls pred up to 2000 times with 1 ms sleeps, so it gives up after at least two seconds.
template <class Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 2000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// The body runs one round per wake-up and then suspends itself; the short sleep before the first
// resume shows the thread does not run on its own.
TEST(WorkerThread, StartsSuspendedAndLosesNoWakeUp) {
    std::atomic<int> rounds = 0;
    platform::threads::WorkerThread worker([&](platform::threads::WorkerThread& self) {
        while (!self.stop_requested()) {
            ++rounds;
            self.suspend();
        }
    });
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(rounds, 0) << "created suspended";
    worker.resume();
    ASSERT_TRUE(eventually([&] { return rounds == 1 && worker.suspended(); }));
    // Two resumes in a row while it runs still wake it at least once more.
    worker.resume();
    worker.resume();
    ASSERT_TRUE(eventually([&] { return rounds >= 2; }));
    worker.stop_and_join();
}

// Destroying a worker that was never resumed ends its thread without calling the body.
TEST(WorkerThread, StopBeforeFirstResumeSkipsTheBody) {
    bool ran = false;
    {
        platform::threads::WorkerThread worker([&](platform::threads::WorkerThread&) { ran = true; });
    }
    EXPECT_FALSE(ran);
}

// A zero period is refused, a granted request raises active_period_requests by one, and ending a
// period never begun (77 here) fails.
TEST(Timer, PeriodRequestsAndPeriodicCallbacks) {
    namespace timer = platform::timer;
    EXPECT_FALSE(timer::begin_period(0));
    unsigned before = timer::active_period_requests();
    ASSERT_TRUE(timer::begin_period(1));
    EXPECT_EQ(timer::active_period_requests(), before + 1);
    EXPECT_TRUE(timer::end_period(1));
    EXPECT_FALSE(timer::end_period(77));

    std::atomic<int> ticks = 0;
    // A 1 ms periodic timer gets a nonzero handle. Once stop returns, no tick follows, and a
    // second stop on the same handle fails. A zero period gives no timer.
    platform::Handle t = timer::start_periodic(1, [&] { ++ticks; });
    ASSERT_NE(t, 0u);
    ASSERT_TRUE(eventually([&] { return ticks >= 5; }));
    EXPECT_TRUE(timer::stop(t));
    int after_stop = ticks;
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ticks, after_stop);
    EXPECT_FALSE(timer::stop(t));
    EXPECT_EQ(timer::start_periodic(0, [] {}), 0u);
}

// The callback may fire before start_periodic has stored the handle in self, so it spins until the
// handle is there; stopping from inside the callback succeeds, and a count of one tick shows no
// further call came.
TEST(Timer, StopFromItsOwnCallback) {
    namespace timer = platform::timer;
    std::atomic<platform::Handle> self = 0;
    std::atomic<int> ticks = 0;
    std::atomic<bool> stopped = false;
    self = timer::start_periodic(1, [&] {
        ++ticks;
        while (self == 0) std::this_thread::yield();
        if (!stopped) stopped = timer::stop(self);
    });
    ASSERT_TRUE(eventually([&] { return stopped.load(); }));
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ticks, 1);
}

}  // namespace
