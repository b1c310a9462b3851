/*
 * Writes a 16-bit PCM WAV file: a header built by the platform's wave header from the format and
 * the data size, then each sample as two little-endian bytes whatever the host's byte order. The
 * file is truncated first, and false comes back when any write or the final flush failed.
 */
#include "wave_file.h"

#include <array>
#include <fstream>

#include "platform/devices.h"
#include "platform/wave_header.h"

namespace kvmix {
namespace {

void write_sample(std::ofstream& out, std::int16_t sample) {
    const auto value = static_cast<std::uint16_t>(sample);
    const std::array<char, 2> little_endian{static_cast<char>(value), static_cast<char>(value >> 8)};
    out.write(little_endian.data(), little_endian.size());
}

void write_header(std::ofstream& out, std::uint32_t rate, std::uint16_t channels, std::uint32_t data_bytes) {
    // Two bytes per channel: stereo gives 4, so at 44100 Hz the byte rate is 176400.
    const auto block_align = static_cast<std::uint16_t>(channels * 2);
    const platform::devices::PcmFormat format{1, channels, rate, rate * block_align, block_align, 16};
    const auto header = platform::wave::pcm_header(format, data_bytes);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
}

}  // namespace

bool write_wave(const std::filesystem::path& file, std::uint32_t rate, std::uint16_t channels,
                std::span<const std::int16_t> samples) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // size_bytes is two bytes per sample, narrowed to the header's 32-bit size field.
    write_header(out, rate, channels, static_cast<std::uint32_t>(samples.size_bytes()));
    for (std::int16_t sample : samples) write_sample(out, sample);
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace kvmix
