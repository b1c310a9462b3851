#pragma once

// The level of a rendered 16- or 24-bit PCM WAV file: an optional gain
// applied to its samples in place, then its peak and the samples that
// reached full scale.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace core {

struct Levels {
    double peak_dbfs = 0;               // -infinity for silence
    std::uint64_t clipped = 0;          // samples at full scale
    std::uint64_t first_clipped_ms = 0;  // from the start of the file
};

// Scales the samples by `gain_db` (saturating at full scale) unless it is 0,
// then measures them. Nothing when the file is not 16- or 24-bit PCM or
// cannot be read or rewritten.
std::optional<Levels> apply_gain_and_measure(const std::filesystem::path& file, double gain_db);

// "peak -6.0 dBFS\n", and "clipped: N samples, first at M:SS.mmm\n" when any
// sample reached full scale; times count from `start_ms`.
std::string describe_levels(const Levels& levels, std::uint32_t start_ms);

}  // namespace core
