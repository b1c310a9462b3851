#pragma once

// A sound's picture in small: the lowest and highest sample of each 10 ms of
// the sound, both channels taken together, read from the sound's file. The
// grid draws it inside each element of the sound.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "trv_records.h"

namespace core {

struct WaveOverview {
    static constexpr std::uint32_t ms_per_peak = 10;
    struct Peak {
        std::int16_t low = 0;
        std::int16_t high = 0;
    };
    std::vector<Peak> peaks;  // peak i covers [10 i, 10 i + 10) ms of the sound

    // The extremes over the sound's time [from, to) (ms), a zero peak
    // outside the sound.
    Peak over(std::uint32_t from, std::uint32_t to) const;
};

// Adds the frames of a buffer in the file's format (8-bit unsigned, 16 or
// 24-bit signed, any channel count) to an overview under construction: a
// peak for each 10 ms, or for each `frames_per_peak` frames when given.
class WaveOverviewBuilder {
public:
    explicit WaveOverviewBuilder(const TrvPcmFormat& format, std::uint64_t frames_per_peak = 0);
    void add(std::span<const std::byte> bytes);
    WaveOverview finish();

private:
    int sample_at(const std::byte* sample) const;

    unsigned bytes_per_sample_;
    unsigned channels_;
    unsigned block_align_;
    std::uint64_t frames_per_peak_;
    std::uint64_t frames_in_peak_ = 0;
    WaveOverview::Peak current_{};
    std::vector<std::byte> partial_frame_;
    WaveOverview overview_;
};

// A copy of the record of a registered sound; nothing for an unknown handle.
std::optional<TrvSoundRecord> sound_record(std::uint32_t sound);

// Reads the whole sound through the engine's opening of its sample data
// (safe on any thread: the record is a copy). Empty when it cannot be read.
WaveOverview read_wave_overview(const TrvSoundRecord& sound);
// One peak per frame of the sound's frames [first, first + count), fewer
// where the sound ends first.
std::vector<WaveOverview::Peak> read_frame_peaks(const TrvSoundRecord& sound, std::uint64_t first,
                                                 std::uint64_t count);

}  // namespace core
