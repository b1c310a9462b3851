/*
 * Keeps one atomic volume per virtual auxiliary, wave output and MIDI output device, in a single
 * lazily built table, and scales PCM buffers by such a volume. apply_volume reads each sample into
 * a signed 32-bit value, multiplies it by the channel's 16-bit level over 0xFFFF, and writes it
 * back in the same width.
 */
#include "software_volume.h"

#include <array>

#include "midi_device_list.h"

namespace platform::devices::detail {
namespace {

template <std::size_t count>
struct Levels {
    // Every device starts at full_volume, so apply_volume leaves its samples untouched until a
    // volume is stored.
    Levels() {
        for (auto& level : levels) level = full_volume;
    }
    std::array<std::atomic<std::uint32_t>, count> levels;
};

struct SoftwareVolumes {
    Levels<virtual_auxiliary_count> auxiliary;
    Levels<virtual_output_count> wave_outputs;
    Levels<virtual_midi_output_count> midi_outputs;
};

// Signed sample values of one width, little-endian.
std::int32_t read_sample(const std::byte* at, std::size_t bytes) {
    // 8-bit PCM is unsigned around 0x80: byte 0x00 becomes -128 and 0xFF becomes 127.
    if (bytes == 1) return std::to_integer<std::int32_t>(at[0]) - 0x80;
    std::uint32_t raw = 0;
    for (std::size_t i = 0; i < bytes; ++i) raw |= std::to_integer<std::uint32_t>(at[i]) << (8 * i);
    const unsigned unused_bits = 32 - 8 * static_cast<unsigned>(bytes);
    // Shifting the top byte into bit 31 and back sign-extends it. For 16 bits, 0xFFFF shifts to
    // 0xFFFF0000 and back to -1.
    return static_cast<std::int32_t>(raw << unused_bits) >> unused_bits;
}

void write_sample(std::byte* at, std::size_t bytes, std::int32_t value) {
    // Restores the 0x80 offset for 8-bit samples; only the low `bytes` bytes are stored.
    if (bytes == 1) value += 0x80;
    for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<std::byte>(static_cast<std::uint32_t>(value) >> (8 * i));
}

// 0xFFFF keeps the sample; the division truncates towards zero, so a level
// scales positive and negative samples alike.
std::int32_t scaled(std::int32_t sample, std::uint16_t level) {
    // The 64-bit product cannot overflow. For example, -1000 at level 0x8000 gives -32768000 /
    // 65535, which is -500.
    return static_cast<std::int32_t>(std::int64_t{sample} * level / 0xFFFF);
}

}  // namespace

std::atomic<std::uint32_t>& software_volume(VolumeClass kind, std::uint32_t index) {
    // Built on first use and shared by all callers; the index is not checked against the array
    // size.
    static SoftwareVolumes volumes;
    switch (kind) {
        case VolumeClass::auxiliary: return volumes.auxiliary.levels[index];
        case VolumeClass::wave_output: return volumes.wave_outputs.levels[index];
        case VolumeClass::midi_output: break;
    }
    return volumes.midi_outputs.levels[index];
}

void apply_volume(std::span<std::byte> samples, const PcmFormat& format, std::uint32_t volume) {
    const std::size_t sample_bytes = format.bits_per_sample / 8u;
    // Full volume and unsupported formats return without touching the buffer, which saves a pass
    // over unscaled audio.
    if (volume == full_volume || format.bits_per_sample % 8 != 0 || sample_bytes < 1 || sample_bytes > 3 ||
        format.channels < 1 || format.channels > 2)
        return;
    const std::uint16_t levels[] = {left_level(volume), right_level(volume)};
    const std::size_t frame_bytes = sample_bytes * format.channels;
    // Only whole frames are scaled. A 10-byte buffer of 16-bit stereo (4-byte frames) scales 8
    // bytes and leaves the last 2 as they are.
    const std::size_t whole = samples.size() - samples.size() % frame_bytes;
    // The channel index cycles 0,1 for stereo and stays 0 for mono, so mono uses only the left
    // level.
    for (std::size_t at = 0, channel = 0; at < whole; at += sample_bytes, channel = (channel + 1) % format.channels)
        write_sample(&samples[at], sample_bytes, scaled(read_sample(&samples[at], sample_bytes), levels[channel]));
}

}  // namespace platform::devices::detail
