#pragma once

// The gain and sum loops of the mixing kernel on interleaved 16-bit stereo
// frames, gains in 1/128 steps. The plain routines define the results; the
// vector routines, chosen at open when the processor has SSE2, give the same
// bytes.

#include <cstdint>
#include <span>

namespace trv {

struct StereoGains {
    std::int32_t left = 0;
    std::int32_t right = 0;
    bool operator==(const StereoGains&) const = default;
    StereoGains negated() const { return {-left, -right}; }
};

struct StereoPeaks {
    std::uint16_t left = 0;
    std::uint16_t right = 0;
};

namespace mixing {

// s' = (s x g) >> 7 clamped to 16 bits; the left sample takes the left gain.
using MultiplyRoutine = void (*)(std::span<std::int16_t> frames, StereoGains gains);
// into += from, clamped to 16 bits, sample by sample.
using AddRoutine = void (*)(std::span<std::int16_t> into, std::span<const std::int16_t> from);
// The two above in one pass over whole frames: into += (from x g) >> 7, the
// product clamped to 16 bits before the sum is; `from` stays as it is.
using MultiplyAddRoutine = void (*)(std::span<std::int16_t> into, std::span<const std::int16_t> from,
                                    StereoGains gains);

struct Routines {
    MultiplyRoutine multiply;
    AddRoutine add;
    MultiplyAddRoutine multiply_add;
};

const Routines& plain_routines();
// The vector routines when the processor has SSE2, else the plain ones.
const Routines& routines_for(bool simd);

// Frame i of n takes g = (to - from) x i / n + from; s' = (g x s) >> 7,
// clamped to 16 bits.
void ramp(std::span<std::int16_t> frames, StereoGains from, StereoGains to);

// Largest absolute sample value of each channel (32768 reads as 32767).
StereoPeaks peaks(std::span<const std::int16_t> frames);

// Every frame becomes (L + R) >> 1 on both channels.
void fold_to_mono(std::span<std::int16_t> frames);

// Reverses the order of the frames.
void reverse_frames(std::span<std::int16_t> frames);

// Expands `samples` 16-bit samples at the front of `bytes` into 24-bit
// samples (the 16-bit value as the upper two bytes), in place from the end
// backwards; `bytes` holds at least samples x 3 bytes. The lowest byte of a
// positive sample repeats its top bits, so that 0 stays 0, 32767 becomes
// 8388607 and -32768 becomes -8388608.
void expand_to_24_bits(std::span<std::byte> bytes, std::size_t samples);

}  // namespace mixing
}  // namespace trv
