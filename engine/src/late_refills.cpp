/*
 * Sets a refill deadline 50 ms per spare queued buffer after a buffer's return, and counts refills
 * that finish within 5 ms of it or later; trvGetLateRefills reports the count.
 */
#include "late_refills.h"

#include "engine.h"
#include "kernel.h"
#include "trvmix32.h"

namespace trv::playback {
namespace {

constexpr auto buffer_length = std::chrono::milliseconds(50);
// Devices hand buffers back in steps of a few milliseconds.
constexpr auto margin = std::chrono::milliseconds(5);

}  // namespace

LateRefills::Clock::time_point LateRefills::due(Clock::time_point returned, std::uint32_t queued) {
    // With a threshold of 2, a buffer returned with 3 queued has 2 spare and is due 100 ms after
    // its return.
    const auto spare = static_cast<std::int64_t>(queued) + 1 - static_cast<std::int64_t>(kernel::underrun_threshold);
    return returned + spare * buffer_length;
}

void LateRefills::finished(Clock::time_point due, Clock::time_point now) {
    if (now > due - margin) count_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace trv::playback

std::uint32_t trvGetLateRefills(void) { return trv::engine().playback.late_refills.count(); }
