/*
 * Finds and applies the best scheduling the system allows for the calling thread, and describes
 * the result. raise_this_thread first tries SCHED_FIFO at a priority chosen by role. If that is
 * refused, it lowers the thread's nice value, then reads back what the thread actually got.
 * available runs the same attempt on a short-lived thread, so the caller can learn what is
 * possible without its own scheduling changing.
 */
#include "platform/realtime.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace platform::realtime {
namespace {

// Well below the kernel's interrupt threads (50) and the priorities sound
// servers take for themselves.
constexpr int device_priority = 24;
constexpr int refill_priority = 20;
constexpr int raised_nice = -10;

using Kind = Scheduling::Kind;

// Clamps to the range the system reports for SCHED_FIFO, so a narrower range still gets a valid
// priority.
int fifo_priority(Role role) {
    const int wanted = role == Role::device ? device_priority : refill_priority;
    return std::clamp(wanted, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
}

bool try_real_time(int priority) {
    sched_param parameters{};
    parameters.sched_priority = priority;
    // This affects only the calling thread. Failure, for example without RLIMIT_RTPRIO or
    // CAP_SYS_NICE, leaves its policy as it was.
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
}

// On Linux a thread's id names that thread alone to getpriority and
// setpriority.
int nice_of_this_thread() {
    // getpriority may legitimately return -1, so only errno tells a failure apart; on failure the
    // thread is reported as nice 0.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno == 0 ? nice : 0;
}

bool set_nice(int nice) { return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0; }

// The lowest nice value RLIMIT_NICE grants without CAP_SYS_NICE: 20 - limit.
int lowest_nice_allowed() {
    rlimit limit{};
    // An unreadable or unlimited RLIMIT_NICE gives the target -10 itself.
    if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return raised_nice;
    // The limit is capped at 40, the widest nice range. For example, a limit of 25 allows nice -5,
    // and 40 allows -20.
    return 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
}

// -10 where allowed, else as low as RLIMIT_NICE goes; never higher than the
// thread already has.
void lower_nice() {
    const int current = nice_of_this_thread();
    // A thread already at nice -10 or lower is left alone.
    if (current <= raised_nice || set_nice(raised_nice)) return;
    // If -10 was refused, it goes no lower than -10 and only as low as the limit permits. With
    // limit 25 and current 0, nice becomes -5.
    const int lowest = std::max(raised_nice, lowest_nice_allowed());
    if (lowest < current) set_nice(lowest);
}

}  // namespace

Scheduling this_thread() {
    int policy = SCHED_OTHER;
    sched_param parameters{};
    const bool read = pthread_getschedparam(pthread_self(), &policy, &parameters) == 0;
    // Both FIFO and round-robin count as real time; the level is then the real-time priority.
    if (read && (policy == SCHED_FIFO || policy == SCHED_RR)) return {Kind::real_time, parameters.sched_priority};
    const int nice = nice_of_this_thread();
    // Otherwise the level is the nice value, and only a negative one counts as raised.
    return {nice < 0 ? Kind::raised : Kind::unchanged, nice};
}

Scheduling raise_this_thread(Role role) {
    // A thread already real-time is returned unchanged rather than moved to the role's priority.
    if (const Scheduling now = this_thread(); now.kind == Kind::real_time) return now;
    if (!try_real_time(fifo_priority(role))) lower_nice();
    return this_thread();
}

Scheduling available(Role role) {
    Scheduling got;
    // Scheduling is per thread, so the probe leaves the caller's own scheduling untouched; join
    // makes `got` safe to read afterwards.
    std::thread([&got, role] { got = raise_this_thread(role); }).join();
    return got;
}

std::string describe(const Scheduling& scheduling) {
    const std::string level = std::to_string(scheduling.level);
    switch (scheduling.kind) {
        case Kind::real_time: return "real-time scheduling (priority " + level + ")";
        case Kind::raised: return "a raised priority (nice " + level + ")";
        case Kind::unchanged: break;
    }
    return "normal priority (the system refused real-time scheduling and a lower nice value: "
           "RLIMIT_RTPRIO, RLIMIT_NICE or CAP_SYS_NICE would allow them)";
}

}  // namespace platform::realtime
