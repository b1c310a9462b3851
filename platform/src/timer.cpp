/*
 * Provides a millisecond clock counted from process start, reference-counted timer period
 * requests, and periodic callbacks. Each periodic timer owns a jthread that sleeps until its next
 * deadline on a condition variable tied to the thread's stop token. The timer's record sits in a
 * handle table. stop removes the record, requests a stop and joins the thread, or detaches it when
 * called from the callback itself.
 */
#include "platform/timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace platform::timer {
namespace {

// Periods from 1 ms to 1,000,000 ms are accepted.
constexpr Caps timer_caps{1, 1'000'000};

using Clock = std::chrono::steady_clock;
// Set during static initialisation, so now_ms counts from about process start.
const Clock::time_point process_start = Clock::now();

struct Periodic {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::jthread thread;
};

HandleTable<Periodic>& timers() {
    static HandleTable<Periodic> table(HandleKind::Timer);
    return table;
}

std::mutex period_mutex;
// Maps each period to its count of outstanding begin_period calls.
std::map<unsigned, unsigned> period_requests;

bool in_range(unsigned period_ms) {
    return period_ms >= timer_caps.min_period_ms && period_ms <= timer_caps.max_period_ms;
}

}  // namespace

Caps caps() { return timer_caps; }

bool begin_period(unsigned period_ms) {
    if (!in_range(period_ms)) return false;
    std::lock_guard lock(period_mutex);
    ++period_requests[period_ms];
    return true;
}

bool end_period(unsigned period_ms) {
    std::lock_guard lock(period_mutex);
    auto it = period_requests.find(period_ms);
    if (it == period_requests.end()) return false;
    // The entry is erased at zero, so end_period without a matching begin_period returns false.
    if (--it->second == 0) period_requests.erase(it);
    return true;
}

unsigned active_period_requests() {
    std::lock_guard lock(period_mutex);
    unsigned total = 0;
    for (auto& [period, count] : period_requests) total += count;
    return total;
}

std::uint32_t now_ms() {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - process_start);
    // Truncation to 32 bits makes the value wrap after 2^32 ms, about 49.7 days.
    return static_cast<std::uint32_t>(elapsed.count());
}

Handle start_periodic(unsigned period_ms, std::function<void()> callback) {
    if (!in_range(period_ms) || !callback) return 0;
    auto periodic = std::make_shared<Periodic>();
    // The thread keeps its record alive, so a timer stopped from its own
    // callback can finish detached.
    periodic->thread = std::jthread([self = periodic, period_ms, callback = std::move(callback)](std::stop_token stop) {
        // Deadlines are advanced from the start time, so the first callback comes one period after
        // start and later ones do not drift.
        auto next = Clock::now();
        const auto period = std::chrono::milliseconds(period_ms);
        std::unique_lock lock(self->mutex);
        for (;;) {
            next += period;
            // The predicate is never true, so the wait returns false both at the deadline and on a
            // stop; stop_requested tells them apart.
            if (self->stopped.wait_until(lock, stop, next, [] { return false; }) || stop.stop_requested()) return;
            lock.unlock();
            // The callback runs without the lock held, so it may call stop on this timer.
            callback();
            lock.lock();
            // A callback that overran skips the missed ticks instead of bursting.
            if (auto now = Clock::now(); now > next + period) next = now;
        }
    });
    return timers().add(std::move(periodic));
}

bool stop(Handle handle) {
    // Removing the record first means a second stop with the same handle returns false.
    auto periodic = timers().remove(handle);
    if (!periodic) return false;
    periodic->thread.request_stop();
    // A thread cannot join itself. A detached thread still holds its own record and exits once its
    // stop request is seen.
    if (periodic->thread.get_id() == std::this_thread::get_id())
        periodic->thread.detach();
    else
        periodic->thread.join();
    return true;
}

}  // namespace platform::timer
