#pragma once

// Fixed-point sample arithmetic shared by the engine's audio code.

#include <algorithm>
#include <cstdint>

namespace trv {

// Saturates to the 16-bit sample range.
constexpr std::int16_t saturate16(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace trv
