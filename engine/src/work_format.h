#pragma once

// The work format the engine mixes in, and PCM format records.

#include <cstdint>

#include "platform/devices.h"
#include "trv_records.h"

namespace trv {

inline constexpr std::uint32_t default_work_frequency = 44100;

// Derived sizes of the work format (16-bit stereo at the work frequency).
struct WorkFormat {
    std::uint32_t frequency = 0;
    std::uint32_t bytes_per_second = 0;
    std::uint16_t buffer_bytes = 0;  // 50 ms stereo 16-bit
    std::uint16_t buffer_samples = 0;
    std::uint16_t block_bytes = 0;  // 10 ms stereo 16-bit
    std::uint16_t block_samples = 0;
    std::uint16_t mono_buffer_bytes = 0;  // 50 ms mono 8-bit
    std::uint16_t mono_block_bytes = 0;

    static WorkFormat for_frequency(std::uint32_t frequency);
    bool operator==(const WorkFormat&) const = default;
};

TrvPcmFormat pcm_format(std::uint16_t channels, std::uint32_t frequency, std::uint16_t bits);
// The same format as the device layer describes it.
platform::devices::PcmFormat device_format(const TrvPcmFormat& format);

}  // namespace trv
