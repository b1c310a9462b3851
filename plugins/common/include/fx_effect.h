#pragma once

// The signal processing of one effect instance: what the framework calls when
// an instance starts, stops, processes a buffer and sees a parameter change.
// Buffers are 16-bit signed stereo, left and right interleaved, processed in
// place.

#include <cstdint>
#include <span>

namespace fx {

// Saturates a 32-bit value to the 16-bit sample range.
constexpr std::int16_t sat16(std::int32_t v) {
    return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

class Effect {
public:
    virtual ~Effect() = default;

    // Computes the processing state from the parameter set and the sample
    // rate; false when it cannot (a delay line that cannot be allocated).
    virtual bool start(std::span<const std::int16_t> params, std::uint32_t sample_rate) = 0;
    // Frees what start allocated.
    virtual void stop() {}
    // One buffer, in place. The framework has already checked that the
    // instance is started and not bypassed.
    virtual void process(std::span<std::int16_t> samples) = 0;
    // A parameter changed while the instance runs; true when the effect
    // applied the change itself (otherwise the framework restarts it).
    virtual bool value_changed(int index, std::span<const std::int16_t> params) {
        (void)index;
        (void)params;
        return false;
    }
};

}  // namespace fx
