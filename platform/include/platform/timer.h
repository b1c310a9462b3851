#pragma once

// Millisecond clock and periodic timers with 1 ms resolution. Timer
// callbacks run in a thread of the timer's own.

#include <cstdint>
#include <functional>

#include "platform/export.h"
#include "platform/handles.h"

namespace platform::timer {

struct Caps {
    unsigned min_period_ms;
    unsigned max_period_ms;
};

PLATFORM_API Caps caps();
// Requests a system timer resolution; false when the period is outside caps().
// Requests are counted and every successful begin is paired with an end of
// the same period.
PLATFORM_API bool begin_period(unsigned period_ms);
PLATFORM_API bool end_period(unsigned period_ms);
PLATFORM_API unsigned active_period_requests();

// Milliseconds since the process started, wrapping after 2^32.
PLATFORM_API std::uint32_t now_ms();

// Starts a periodic timer; 0 when the period is outside caps().
PLATFORM_API Handle start_periodic(unsigned period_ms, std::function<void()> callback);
// Stops a timer and waits for a running callback to finish (unless called
// from that callback). False for an unknown timer.
PLATFORM_API bool stop(Handle timer);

}  // namespace platform::timer
