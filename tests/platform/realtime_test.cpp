/*
 * Checks what raise_this_thread(Role::refill) reaches under each mix of CAP_SYS_NICE,
 * RLIMIT_RTPRIO, RLIMIT_NICE and an already running SCHED_FIFO policy. Each case runs in a forked
 * child, which sets up its scheduling and limits, raises its thread, and compares the reported
 * Scheduling with the kernel's view. The exit code carries the verdict back, and cannot_set_up
 * turns into a skip.
 */
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "platform/realtime.h"

namespace {

using platform::realtime::Role;
using platform::realtime::Scheduling;
using Kind = Scheduling::Kind;

// A process with or without CAP_SYS_NICE, with these limits, maybe running
// under a real-time policy already; and what raising its thread for the
// refill gives.
struct LimitCase {
    const char* name;
    bool sys_nice;
    rlim_t rtprio_limit;
    rlim_t nice_limit;
    std::optional<int> running_fifo;
    Scheduling expected;
};

// Exit codes of the child; cannot_set_up marks a case whose starting state this machine cannot
// create.
constexpr int matches = 0, differs = 1, cannot_set_up = 77;

// Keeps CAP_SYS_NICE when it is there and wanted, else drops it; false when
// it is wanted and missing.
bool settle_sys_nice(bool wanted) {
    // A version 3 header with pid 0 addresses the calling thread; data holds the capability sets
    // split into 32-bit words.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    // CAP_SYS_NICE falls in the first word, so only data[0] needs checking.
    if (wanted) return (data[0].effective & (1u << CAP_SYS_NICE)) != 0;
    // Clearing it from the permitted set as well as the effective one keeps the process from
    // taking it back.
    for (auto& set : data) set.effective &= ~(1u << CAP_SYS_NICE), set.permitted &= ~(1u << CAP_SYS_NICE);
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Soft and hard limits are both set, so an unprivileged process cannot raise them again
// afterwards.
bool set_limit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    return ::setrlimit(resource, &limit) == 0;
}

// What the kernel says the calling thread runs with.
Scheduling kernel_view() {
    sched_param parameters{};
    const int policy = ::sched_getscheduler(0);
    ::sched_getparam(0, &parameters);
    // Real-time policies report their priority; any other policy is described by its nice value,
    // where a negative nice counts as raised.
    if (policy == SCHED_FIFO || policy == SCHED_RR) return {Kind::real_time, parameters.sched_priority};
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    return {nice < 0 ? Kind::raised : Kind::unchanged, nice};
}

int run_case(const LimitCase& c) {
    // The FIFO policy is taken before the capability is dropped and the limits lowered, while the
    // process may still be allowed to take it.
    if (c.running_fifo) {
        sched_param parameters{};
        parameters.sched_priority = *c.running_fifo;
        if (::sched_setscheduler(0, SCHED_FIFO, &parameters) != 0) return cannot_set_up;
    }
    if (!settle_sys_nice(c.sys_nice) || !set_limit(RLIMIT_RTPRIO, c.rtprio_limit) ||
        !set_limit(RLIMIT_NICE, c.nice_limit))
        return cannot_set_up;
    const Scheduling got = platform::realtime::raise_this_thread(Role::refill);
    // A case passes only when the returned value is both the expected one and what the kernel
    // reports.
    return got == c.expected && got == kernel_view() ? matches : differs;
}

class RaisingUnderLimits : public ::testing::TestWithParam<LimitCase> {};

// Each case in a child process, as the capability and the limits cannot be
// given back.
TEST_P(RaisingUnderLimits, GetsWhatTheLimitsAllowAndSaysSo) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so gtest's exit handlers do not run in it and only the
    // parent reports.
    if (child == 0) ::_exit(run_case(GetParam()));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the thread failed instead of running on";
    if (WEXITSTATUS(status) == cannot_set_up) GTEST_SKIP() << "these limits cannot be set here";
    EXPECT_EQ(WEXITSTATUS(status), matches);
}

// With RLIMIT_NICE the lowest nice allowed is 20 minus the limit. A limit of 25 allows -5, while
// 40 would allow -20, yet the result stays at -10. RLIMIT_RTPRIO 30 or CAP_SYS_NICE allows
// real-time priority 20. A limit of 10 is below 20, so the nice limit is used. A thread already at
// FIFO 50 keeps 50.
INSTANTIATE_TEST_SUITE_P(
    Cases, RaisingUnderLimits,
    ::testing::Values(LimitCase{"nothing_allowed", false, 0, 0, std::nullopt, {Kind::unchanged, 0}},
                      LimitCase{"nice_limit_allows_minus_5", false, 0, 25, std::nullopt, {Kind::raised, -5}},
                      LimitCase{"nice_limit_allows_more", false, 0, 40, std::nullopt, {Kind::raised, -10}},
                      LimitCase{"rtprio_limit_allows_real_time", false, 30, 0, std::nullopt, {Kind::real_time, 20}},
                      LimitCase{"rtprio_limit_too_low", false, 10, 25, std::nullopt, {Kind::raised, -5}},
                      LimitCase{"cap_sys_nice_allows_real_time", true, 0, 0, std::nullopt, {Kind::real_time, 20}},
                      LimitCase{"real_time_already", false, 0, 0, 50, {Kind::real_time, 50}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
