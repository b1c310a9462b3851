/*
 * Turns the clamped parameters into a gain ramp and a target gain, then lowers loud passages of
 * each buffer through that ramp.
 */
#include "compressor_dsp.h"

namespace fx {

bool Compressor::start(std::span<const std::int16_t> params, std::uint32_t sample_rate) {
    const auto p = clamp_params(params, ranges);
    if (!p || sample_rate == 0) return false;
    // Below, RATIO 10 gives (110 - 10) * 256 / 100 = 256 and RATIO 100 gives 25.
    ramp_.start((*p)[threshold], (*p)[attack], (*p)[release], sample_rate);
    // RATIO 1.0:1 keeps unity, 10.0:1 aims at about a tenth.
    target_gain_ = static_cast<std::int16_t>(static_cast<unsigned>((110 - (*p)[ratio]) * 256) / 100);
    return true;
}

void Compressor::process(std::span<std::int16_t> samples) {
    if (target_gain_ == GainRamp::unity || ramp_.threshold() == GainRamp::full_scale_threshold) return;
    ramp_.process(samples, target_gain_, GainRamp::Falls::when_loud);
}

}  // namespace fx
