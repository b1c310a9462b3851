#pragma once

// Refills that came too late. A buffer handed back by its device is due
// again when, without it, the port would have fewer buffers queued than the
// underrun rule asks for; a refill that finishes after that moment, or less
// than a device tick before it, is late. Late refills are near misses: a few
// more, and playback stops with an underrun.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace trv::playback {

class LateRefills {
public:
    using Clock = std::chrono::steady_clock;

    // A buffer came back at `returned` with `queued` others still waiting at
    // its device.
    static Clock::time_point due(Clock::time_point returned, std::uint32_t queued);

    // Each play counts its own.
    void reset() { count_.store(0, std::memory_order_relaxed); }
    // The refill of a buffer due at `due` has finished.
    void finished(Clock::time_point due, Clock::time_point now = Clock::now());
    std::uint32_t count() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> count_{0};
};

}  // namespace trv::playback
