#pragma once

// Noise gate: fades the track out while its smoothed level is at or below the
// threshold and back in when it rises above. Parameters: THRESHOLD (dB),
// ATTACK (ms, the fade out), RELEASE (ms, the fade in).

#include <array>
#include <cstdint>
#include <span>

#include "fx_effect.h"
#include "fx_gain_ramp.h"
#include "fx_param_ranges.h"

namespace fx {

class NoiseGate final : public Effect {
public:
    enum Param { threshold, attack, release, param_count };

    static constexpr std::array<ParamRange, param_count> ranges{{{-96, 0}, {0, 100}, {0, 100}}};
    static constexpr std::array<std::int16_t, param_count> defaults{-96, 50, 1};

    bool start(std::span<const std::int16_t> params, std::uint32_t sample_rate) override;
    void process(std::span<std::int16_t> samples) override;

private:
    GainRamp ramp_;
};

}  // namespace fx
