#pragma once

// Time positions: the engine counts milliseconds; these helpers convert them
// to and from sample frames and bytes, and round them to the time grid.

#include <cstdint>

#include "sample_convert.h"
#include "trv_records.h"

namespace trv {

// Format codes of the time conversions.
enum TimeFormat : std::uint32_t {
    time_ms = 1,
    time_samples = 2,
    time_bytes = 4,
    time_smpte = 8,  // packed: byte 0 hours, 1 minutes, 2 seconds, 3 frames
    time_midi = 16,  // packed: bits 16..31 bars, 8..15 beats, 0..7 ticks
    time_clock = 256,  // packed: byte 0 hours, 1 minutes, 2 seconds, 3 hundredths
};

inline constexpr std::uint16_t default_time_grid = 10;

// SMPTE frame rate, MIDI tempo and metre: the time conversions and sync read them.
struct TimeCode {
    std::uint8_t smpte_rate = 25;  // frames per second: 24, 25, 29 or 30
    std::uint8_t smpte_rate_code = 1;  // index of the rate in that list
    std::uint16_t tempo = 120;  // beats per minute
    std::uint16_t beats_per_bar = 4;
    std::uint16_t ticks_per_beat = 2;
    std::uint32_t midi_clock_period_us = 20833;  // 60000000 / (tempo x 24)
};

// Rounds up to the next multiple of the grid (an exact multiple stays);
// grid 0 leaves the value as it is.
std::uint32_t round_up_to_grid(std::uint64_t ms, std::uint16_t grid);

// Whole sample frames in `ms` at `rate` (rounded down), without a 32-bit cap.
constexpr std::uint64_t frames_in_ms(std::uint64_t ms, std::uint32_t rate) { return ms * rate / 1000; }
// Whole milliseconds in `frames` at `rate` (rounded down); rate must not be 0.
constexpr std::uint64_t ms_in_frames(std::uint64_t frames, std::uint32_t rate) { return frames * 1000 / rate; }
// Bytes of the whole frames in `ms`: block align x frames_in_ms.
constexpr std::uint64_t frame_bytes_in_ms(std::uint64_t ms, std::uint32_t rate, std::uint16_t block_align) {
    return std::uint64_t{block_align} * frames_in_ms(ms, rate);
}
constexpr std::uint64_t frame_bytes_in_ms(std::uint64_t ms, const TrvPcmFormat& format) {
    return frame_bytes_in_ms(ms, format.samples_per_second, format.block_align);
}
// Bytes of the whole frames in `ms` of the work format at `work_frequency`.
constexpr std::uint64_t work_bytes_in_ms(std::uint64_t ms, std::uint32_t work_frequency) {
    return frame_bytes_in_ms(ms, work_frequency, work_frame_bytes);
}

// Whole sample frames in `ms` (rounded down); 0 for rate 0.
std::uint32_t ms_to_samples(std::uint32_t ms, std::uint32_t rate);
// Whole milliseconds in `samples` (rounded down, no grid); 0 for rate 0.
std::uint32_t samples_to_ms(std::uint32_t samples, std::uint32_t rate);
// Bytes of whole frames of `format` in `ms`.
std::uint32_t ms_to_bytes(std::uint32_t ms, const TrvPcmFormat& format);
// Whole milliseconds in the whole frames of `bytes` (no grid); 0 for a
// format with rate or block align 0.
std::uint32_t bytes_to_ms(std::uint32_t bytes, const TrvPcmFormat& format);

}  // namespace trv
