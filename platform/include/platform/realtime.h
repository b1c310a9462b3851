#pragma once

// Scheduling for the threads that keep sound flowing: a device's clock and
// notification threads and the engine's refill worker. A thread asks for a
// real-time policy at a modest priority; where the system refuses it (no
// CAP_SYS_NICE and too low an RLIMIT_RTPRIO) it asks for a lower nice value;
// where that is refused as well (RLIMIT_NICE) it runs on as it is. Nothing
// ever fails because of it.

#include <string>

#include "platform/export.h"

namespace platform::realtime {

// A device's threads run above the refill worker, which feeds them.
enum class Role { device, refill };

struct Scheduling {
    enum class Kind { real_time, raised, unchanged } kind = Kind::unchanged;
    int level = 0;  // the real-time priority, or the nice value

    bool operator==(const Scheduling&) const = default;
};

// Raises the calling thread as far as the system allows for `role`. A
// thread that already runs under a real-time policy (a sound server's
// callback thread) keeps it.
PLATFORM_API Scheduling raise_this_thread(Role role);

// What the calling thread runs with now.
PLATFORM_API Scheduling this_thread();

// What a thread of this process that raises itself for `role` gets, found
// out on a short-lived thread of its own.
PLATFORM_API Scheduling available(Role role);

// "real-time scheduling (priority 20)", "a raised priority
// (nice -10)" or "normal priority (...)".
PLATFORM_API std::string describe(const Scheduling& scheduling);

}  // namespace platform::realtime
