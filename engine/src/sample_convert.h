#pragma once

// Sample conversion between a sound file's PCM layout (8-bit unsigned,
// 16-bit or 24-bit signed; mono or stereo) and the engine's work format:
// 16-bit signed stereo, left sample first.

#include <cstddef>
#include <cstdint>
#include <span>

#include "trv_records.h"

namespace trv {

inline constexpr std::size_t work_frame_bytes = 4;

struct SampleLayout {
    std::uint16_t block_align = 0;  // bytes per frame in the file
    std::uint16_t channels = 0;     // 1 or 2
    std::uint16_t bits = 0;         // 8, 16 or 24

    static SampleLayout of(const TrvPcmFormat& format) {
        return {format.block_align, format.channels, format.bits_per_sample};
    }
    // False for layouts the converters do not handle; they convert nothing then.
    bool supported() const;
};

// Converts the whole frames of `samples` that fit into `work`; returns the
// bytes written (frames x 4). 8-bit samples become (sample x 256) xor 0x8000,
// 24-bit samples keep their upper two bytes, mono is duplicated.
std::size_t to_work_format(std::span<const std::byte> samples, std::span<std::byte> work, SampleLayout layout);

// Converts work frames into the file layout, as many as both buffers hold
// (frames = samples.size() / block align at most); returns the bytes
// written. Mono receives (left + right) >> 1; 8-bit receives the high byte
// xor 0x80; 24-bit receives the value as its upper two bytes over a zero
// lowest byte. Padding bytes of a wider block align are left as they are.
std::size_t from_work_format(std::span<const std::byte> work, std::span<std::byte> samples, SampleLayout layout);

// Both directions may run in place: `work` and `samples` may start at the
// same address.

}  // namespace trv
