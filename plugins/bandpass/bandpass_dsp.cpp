#include "bandpass_dsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fx_sat16_wide.h"

namespace fx {

bool BandPass::start(std::span<const std::int16_t> params, std::uint32_t sample_rate) {
    const auto p = clamp_params(params, ranges);
    if (!p || sample_rate == 0) return false;
    const auto rate = static_cast<float>(sample_rate);

    // The pole radius squared, R2 = exp(-2 pi WIDTH / F).
    const auto r2 = static_cast<float>(
        std::exp(-2.0L * std::numbers::pi_v<long double> * (*p)[width] / static_cast<long double>(sample_rate)));
    const float a1 = std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>((*p)[frequency]) / rate) *
                     (-4.0f * r2 / (r2 + 1.0f));
    // Scales the peak at FREQUENCY to unity. Rounding can push the root's
    // argument just below zero when the centre sits at 0 Hz or at F/2.
    const float a = (1.0f - r2) * std::sqrt(std::max(0.0f, 1.0f - a1 * a1 / (4.0f * r2)));

    input_gain_ = static_cast<std::int32_t>(a * 65536.0f);
    a1_ = static_cast<std::int32_t>(a1 * 32768.0f);
    a2_ = static_cast<std::int32_t>(r2 * 65536.0f);
    output_gain_ = static_cast<std::uint16_t>(std::pow(10.0, 0.05 * (*p)[gain]) * 4096.0);
    channels_ = {};
    return true;
}

// The products are formed in 64 bits: a narrow resonance near 0 Hz makes
// a1 * y1 exceed 32 bits at full scale.
std::int16_t BandPass::filter(PastOutputs& past, std::int32_t x) const {
    const auto y = static_cast<std::int32_t>(((std::int64_t{x} * input_gain_) >> 16) -
                                             ((std::int64_t{a1_} * past.y1) >> 15) -
                                             ((std::int64_t{a2_} * past.y2) >> 16));
    past.y2 = past.y1;
    past.y1 = y;
    return sat16_wide((std::int64_t{y} * output_gain_) >> 12);
}

void BandPass::process(std::span<std::int16_t> samples) {
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        samples[i] = filter(channels_[0], samples[i]);
        samples[i + 1] = filter(channels_[1], samples[i + 1]);
    }
}

}  // namespace fx
