#pragma once

#include <algorithm>
#include <cstdint>

namespace fx {

// Saturates a 64-bit intermediate (a filter output times a gain) to the
// 16-bit sample range.
constexpr std::int16_t sat16_wide(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX));
}

}  // namespace fx
