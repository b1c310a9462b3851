#pragma once

// Three-band equaliser: peaking bands LOW, MID and HIGH in series, then an
// output gain. Parameters: FREQUENCY, GAIN (dB) and SLOPE (0..7 for 1.0 down
// to 0.3) for each band, TYPE (0 stereo, 1 mono) and ATTENUATION (dB). A band
// whose GAIN is 0 is left out; with all three out the buffer is untouched.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "fx_effect.h"
#include "fx_param_ranges.h"

namespace fx {

class Equalizer final : public Effect {
public:
    // Each band has FREQUENCY, GAIN and SLOPE in this order.
    enum Param {
        low_frequency, low_gain, low_slope,
        mid_frequency, mid_gain, mid_slope,
        high_frequency, high_gain, high_slope,
        type, attenuation, param_count
    };
    enum Type { stereo, mono };
    static constexpr int band_count = 3;
    static constexpr int params_per_band = 3;

    static constexpr std::array<ParamRange, param_count> ranges{{
        {80, 300}, {-15, 15}, {0, 7},
        {300, 8000}, {-15, 15}, {0, 7},
        {8000, 16000}, {-15, 15}, {0, 7},
        {0, 1}, {-12, 12},
    }};
    static constexpr std::array<std::int16_t, param_count> defaults{100, 0, 0, 3000, 0, 0, 10000, 0, 0, stereo, 0};

    bool start(std::span<const std::int16_t> params, std::uint32_t sample_rate) override;
    // Runs the loop made for the switched-on bands and the type.
    void process(std::span<std::int16_t> samples) override;
    // One loop for every setting; process gives the same bytes.
    void process_reference(std::span<std::int16_t> samples);

private:
    // Direct form II in 1/16384; the middle numerator coefficient equals a1.
    struct Band {
        std::int64_t a1 = 0;
        std::int64_t a2 = 0;
        std::int64_t b0 = 0;
        std::int64_t b2 = 0;
    };
    struct Delays {
        std::int64_t w1 = 0;
        std::int64_t w2 = 0;
    };
    using ChannelDelays = std::array<Delays, band_count>;
    using Loop = void (Equalizer::*)(std::span<std::int16_t>);

    static Band design_band(int frequency, int gain_db, int slope, std::uint32_t sample_rate);
    static std::int64_t filter(const Band& band, Delays& delays, std::int64_t x);
    std::int16_t output(std::int64_t y) const;

    template <unsigned Mask>
    std::int64_t filter_bands(ChannelDelays& delays, std::int64_t x) const;
    template <bool Mono, unsigned Mask>
    void run(std::span<std::int16_t> samples);
    template <bool Mono, std::size_t... Masks>
    static constexpr std::array<Loop, sizeof...(Masks)> loops_for(std::index_sequence<Masks...>);

    std::array<Band, band_count> bands_{};
    std::array<ChannelDelays, 2> delays_{};  // left, right
    unsigned band_mask_ = 0;                 // bit 0 LOW, bit 1 MID, bit 2 HIGH
    bool mono_ = false;
    std::int32_t output_gain_ = 256;  // in 1/256
    Loop loop_ = nullptr;
};

}  // namespace fx
