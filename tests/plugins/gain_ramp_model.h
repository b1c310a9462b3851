#pragma once

// What the dynamics effects should do, worked out independently: the smoothed
// level they follow and the gains of their linear ramps (in 1/256).

#include <algorithm>
#include <cstdint>
#include <optional>

#include "effect_buffers.h"

namespace fxtest {

// One-pole smoother of the channel mean, weight 1/8, from a level of 0.
inline std::vector<std::int32_t> smoothed_levels(const Samples& input) {
    std::vector<std::int32_t> levels;
    std::int32_t level = 0;
    for (std::size_t i = 0; i < frame_count(input); ++i) {
        const std::int32_t mean = (left_at(input, i) + right_at(input, i)) >> 1;
        level = std::clamp(((level * 7) >> 3) + (mean >> 3), -32768, 32767);
        levels.push_back(level);
    }
    return levels;
}

// The first frame from `from` on whose smoothed level is above (or, with
// above false, at or below) the threshold.
inline std::optional<std::size_t> first_frame_where(const Samples& input, std::int32_t threshold, bool above,
                                                    std::size_t from = 0) {
    const std::vector<std::int32_t> levels = smoothed_levels(input);
    for (std::size_t i = from; i < levels.size(); ++i) {
        if ((std::abs(levels[i]) > threshold) == above) return i;
    }
    return std::nullopt;
}

// Gain of the k-th frame (from 0) of a fall from `from` to `to` over `frames`.
inline std::int32_t falling_gain(std::int32_t from, std::int32_t to, std::int32_t frames, std::int32_t k) {
    return k < frames ? to + (from - to) * (frames - k) / frames : to;
}

// Gain of the k-th frame (from 0) of a rise from `from` back to unity over
// `frames`; unity means the frame is left as it is.
inline std::int32_t rising_gain(std::int32_t from, std::int32_t frames, std::int32_t k) {
    return k + 1 < frames ? from + (256 - from) * (k + 1) / frames : 256;
}

}  // namespace fxtest
