#include "noisegate_dsp.h"

namespace fx {

bool NoiseGate::start(std::span<const std::int16_t> params, std::uint32_t sample_rate) {
    const auto p = clamp_params(params, ranges);
    if (!p || sample_rate == 0) return false;
    ramp_.start((*p)[threshold], (*p)[attack], (*p)[release], sample_rate);
    return true;
}

void NoiseGate::process(std::span<std::int16_t> samples) {
    // At -91 dB and below the threshold level truncates to 0: nothing is gated.
    if (ramp_.threshold() == 0) return;
    ramp_.process(samples, 0, GainRamp::Falls::when_quiet);
}

}  // namespace fx
