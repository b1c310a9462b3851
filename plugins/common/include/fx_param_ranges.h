#pragma once

// Parameter sets arrive as they were stored, so every value is brought into
// its parameter's range before the processing uses it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace fx {

struct ParamRange {
    int min;
    int max;
};

// The first N values clamped into their ranges; nothing when the set is
// shorter than the effect's parameter count.
template <std::size_t N>
std::optional<std::array<int, N>> clamp_params(std::span<const std::int16_t> params,
                                               const std::array<ParamRange, N>& ranges) {
    if (params.size() < N) return std::nullopt;
    std::array<int, N> values{};
    for (std::size_t i = 0; i < N; ++i) values[i] = std::clamp<int>(params[i], ranges[i].min, ranges[i].max);
    return values;
}

}  // namespace fx
