#pragma once

// Writing 16-bit PCM WAV files: the instruments of the demo and the small
// sounds of the tests.

#include <cstdint>
#include <filesystem>
#include <span>

namespace kvmix {

// Interleaved 16-bit samples, `channels` per frame; false when the file
// cannot be written completely.
bool write_wave(const std::filesystem::path& file, std::uint32_t rate, std::uint16_t channels,
                std::span<const std::int16_t> samples);

}  // namespace kvmix
