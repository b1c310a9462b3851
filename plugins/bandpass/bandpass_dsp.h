#pragma once

// Band pass: a two-pole resonator normalised to unity gain at its centre, with
// make-up gain. Parameters: FREQUENCY (Hz), WIDTH (Hz), GAIN (dB).

#include <array>
#include <cstdint>
#include <span>

#include "fx_effect.h"
#include "fx_param_ranges.h"

namespace fx {

class BandPass final : public Effect {
public:
    enum Param { frequency, width, gain, param_count };

    static constexpr std::array<ParamRange, param_count> ranges{{{20, 20000}, {1, 20000}, {0, 24}}};
    static constexpr std::array<std::int16_t, param_count> defaults{1000, 1000, 0};

    bool start(std::span<const std::int16_t> params, std::uint32_t sample_rate) override;
    void process(std::span<std::int16_t> samples) override;

private:
    struct PastOutputs {
        std::int32_t y1 = 0;
        std::int32_t y2 = 0;
    };

    std::int16_t filter(PastOutputs& past, std::int32_t x) const;

    std::int32_t input_gain_ = 0;  // A, in 1/65536
    std::int32_t a1_ = 0;          // in 1/32768
    std::int32_t a2_ = 0;          // R2, in 1/65536
    std::uint16_t output_gain_ = 4096;  // in 1/4096
    std::array<PastOutputs, 2> channels_{};
};

}  // namespace fx
