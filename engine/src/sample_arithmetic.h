#pragma once

// Fixed-point sample arithmetic shared by the engine's audio code.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace trv {

// Saturates to the 16-bit sample range.
constexpr std::int16_t saturate16(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX));
}

// A signed sample of `width` bytes (1 to 4), least significant first.
inline std::int32_t read_little_endian(const std::byte* at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::to_integer<std::uint32_t>(at[i]) << (8 * i);
    const unsigned unused = 32 - 8 * static_cast<unsigned>(width);
    return static_cast<std::int32_t>(value << unused) >> unused;
}

// Stores the low `width` bytes of a sample, least significant first.
inline void write_little_endian(std::byte* at, std::int32_t value, std::size_t width) {
    auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < width; ++i) at[i] = static_cast<std::byte>(bits >> (8 * i));
}

}  // namespace trv
