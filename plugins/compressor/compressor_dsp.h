#pragma once

// Compressor: lowers the gain towards 1/RATIO while the smoothed level of the
// track is above the threshold. Parameters: THRESHOLD (dB), ATTACK (ms),
// RELEASE (ms), RATIO (in tenths, 10 = 1.0:1).

#include <array>
#include <cstdint>
#include <span>

#include "fx_effect.h"
#include "fx_gain_ramp.h"
#include "fx_param_ranges.h"

namespace fx {

class Compressor final : public Effect {
public:
    enum Param { threshold, attack, release, ratio, param_count };

    static constexpr std::array<ParamRange, param_count> ranges{{{-96, 0}, {0, 100}, {0, 100}, {10, 100}}};
    static constexpr std::array<std::int16_t, param_count> defaults{0, 5, 5, 10};

    bool start(std::span<const std::int16_t> params, std::uint32_t sample_rate) override;
    void process(std::span<std::int16_t> samples) override;

private:
    GainRamp ramp_;
    std::int16_t target_gain_ = GainRamp::unity;
};

}  // namespace fx
