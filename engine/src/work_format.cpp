/*
 * Derives the engine's buffer and block sizes for a work frequency and builds PCM format records,
 * including the device layer's form.
 */
#include "work_format.h"

namespace trv {

WorkFormat WorkFormat::for_frequency(std::uint32_t frequency) {
    // Every size is a multiple of the samples in 10 ms, truncated: 44100 Hz gives 441, so
    // buffer_bytes is 8820 and block_bytes 1764; 22050 Hz gives 220.
    std::uint32_t per_10ms = frequency / 100;
    return {frequency,
            frequency * 4,
            static_cast<std::uint16_t>(per_10ms * 20),
            static_cast<std::uint16_t>(per_10ms * 5),
            static_cast<std::uint16_t>(per_10ms * 4),
            static_cast<std::uint16_t>(per_10ms),
            static_cast<std::uint16_t>(per_10ms * 5),
            static_cast<std::uint16_t>(per_10ms)};
}

TrvPcmFormat pcm_format(std::uint16_t channels, std::uint32_t frequency, std::uint16_t bits) {
    // Two 16-bit channels give an align of 4 and 4 × 44100 = 176400 bytes per second; tag 1 is
    // PCM.
    auto align = static_cast<std::uint16_t>(channels * bits / 8);
    return {1, channels, frequency, frequency * align, align, bits};
}

platform::devices::PcmFormat device_format(const TrvPcmFormat& f) {
    return {f.format_tag, f.channels, f.samples_per_second, f.average_bytes_per_second, f.block_align,
            f.bits_per_sample};
}

}  // namespace trv
