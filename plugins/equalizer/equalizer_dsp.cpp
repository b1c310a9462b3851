/*
 * Designs up to three peaking biquads in 1/16384 fixed point at start, keeps the bands with
 * nonzero gain in a bit mask, and picks from compile-time tables a loop specialised for that mask
 * and for mono or stereo. process runs that loop; process_reference tests the same mask at run
 * time and gives the same bytes. Each sample passes through the enabled bands in LOW, MID, HIGH
 * order, then through the output gain and saturation to 16 bits.
 */
#include "equalizer_dsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "fx_sat16_wide.h"

namespace fx {
namespace {

constexpr std::array<float, 8> slopes{1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f};

// Output gains in 1/256 for -12..+12 dB.
constexpr std::array<std::int32_t, 25> attenuation_gains{64,  72,  80,  90,  101, 114, 128, 143, 161,
                                                         181, 203, 228, 256, 287, 322, 361, 405, 455,
                                                         512, 573, 643, 721, 809, 908, 1024};

}  // namespace

Equalizer::Band Equalizer::design_band(int frequency_hz, int gain_db, int slope_index, std::uint32_t sample_rate) {
    const auto rate = static_cast<float>(sample_rate);
    // The centre frequency is held at half the sample rate, so a 16000 Hz HIGH band at 22050 Hz is
    // designed at 11025 Hz.
    const float c = std::min(static_cast<float>(frequency_hz), rate / 2.0f);
    const float w = 1.0f / (2.0f * std::numbers::pi_v<float> * c);
    const float f = w * w / std::tan(w / (2.0f * rate));  // about 1 / tan(pi c / F)
    const float l = f * f;
    const float s = slopes[static_cast<std::size_t>(slope_index)];
    // m scales dB by 1/6.6: GAIN 15 gives about 2.27, so 3 - m and 3 + m stay positive over the
    // whole range.
    const float m = static_cast<float>(gain_db) * 0.15151515151515152f;
    const float p = f * s * (3.0f + m);
    const float o = f * s * (3.0f - m);
    // r scales every coefficient so that the leading denominator coefficient becomes 16384.
    const float r = 16384.0f / (1.0f + l + o);
    // Truncates toward zero to 32 bits before widening.
    const auto fixed = [](float v) { return std::int64_t{static_cast<std::int32_t>(v)}; };
    return {.a1 = fixed(2.0f * (1.0f - l) * r),
            .a2 = fixed((1.0f + l - o) * r),
            .b0 = fixed((1.0f + l + p) * r),
            .b2 = fixed((1.0f + l - p) * r)};
}

template <bool Mono, std::size_t... Masks>
constexpr std::array<Equalizer::Loop, sizeof...(Masks)> Equalizer::loops_for(std::index_sequence<Masks...>) {
    // Mask 0 never runs: with every band off the buffer stays as it is.
    return {&Equalizer::run<Mono, Masks + 1>...};
}

bool Equalizer::start(std::span<const std::int16_t> params, std::uint32_t sample_rate) {
    const auto p = clamp_params(params, ranges);
    if (!p || sample_rate == 0) return false;
    band_mask_ = 0;
    for (int b = 0; b < band_count; ++b) {
        const auto band_param = [&](Param low) { return (*p)[static_cast<std::size_t>(b * params_per_band + low)]; };
        // An off band keeps its old coefficients, which nothing reads while its mask bit is clear.
        if (band_param(low_gain) == 0) continue;
        band_mask_ |= 1u << b;
        bands_[static_cast<std::size_t>(b)] =
            design_band(band_param(low_frequency), band_param(low_gain), band_param(low_slope), sample_rate);
    }
    mono_ = (*p)[type] == mono;
    // ATTENUATION -12..12 indexes 0..24; 0 dB picks entry 12, which is 256, unity in 1/256.
    output_gain_ = attenuation_gains[static_cast<std::size_t>((*p)[attenuation] + 12)];
    // Clears the filter memory so a restart does not carry old state into new coefficients.
    delays_ = {};

    static constexpr auto stereo_loops = loops_for<false>(std::make_index_sequence<7>{});
    static constexpr auto mono_loops = loops_for<true>(std::make_index_sequence<7>{});
    // Mask 5 (LOW and HIGH) picks entry 4, run<Mono, 5>; mask 0 leaves no loop and process does
    // nothing.
    loop_ = band_mask_ == 0 ? nullptr : (mono_ ? mono_loops : stereo_loops)[band_mask_ - 1];
    return true;
}

// The filter memory of a low band at a high rate grows to about 2^34 for a
// full-scale input. Above 192 kHz the coefficients in 1/16384 can put a pole
// on the unit circle; the memory is then held within 2^40 so that the
// products still fit in 64 bits.
std::int64_t Equalizer::filter(const Band& band, Delays& delays, std::int64_t x) {
    constexpr std::int64_t memory_limit = std::int64_t{1} << 40;
    // Since the middle numerator coefficient equals a1, this one product serves as both the
    // feedback and the feedforward term.
    const std::int64_t feedback = (band.a1 * delays.w1) >> 14;
    const std::int64_t w = std::clamp(x - feedback - ((band.a2 * delays.w2) >> 14), -memory_limit, memory_limit);
    const std::int64_t y = ((band.b0 * w) >> 14) + feedback + ((band.b2 * delays.w2) >> 14);
    delays.w2 = delays.w1;
    delays.w1 = w;
    return y;
}

// Saturating at +-0x800000 before the shift by 8 is the same as saturating
// after it.
std::int16_t Equalizer::output(std::int64_t y) const { return sat16_wide((y * output_gain_) >> 8); }

template <unsigned Mask>
std::int64_t Equalizer::filter_bands(ChannelDelays& delays, std::int64_t x) const {
    if constexpr ((Mask & 1u) != 0) x = filter(bands_[0], delays[0], x);
    if constexpr ((Mask & 2u) != 0) x = filter(bands_[1], delays[1], x);
    if constexpr ((Mask & 4u) != 0) x = filter(bands_[2], delays[2], x);
    return x;
}

template <bool Mono, unsigned Mask>
void Equalizer::run(std::span<std::int16_t> samples) {
    // An odd last sample has no partner and is left as it is.
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        if constexpr (Mono) {
            // Mono filters only the left sample, with the left delays, and writes the result to
            // both channels.
            samples[i] = samples[i + 1] = output(filter_bands<Mask>(delays_[0], samples[i]));
        } else {
            samples[i] = output(filter_bands<Mask>(delays_[0], samples[i]));
            samples[i + 1] = output(filter_bands<Mask>(delays_[1], samples[i + 1]));
        }
    }
}

void Equalizer::process(std::span<std::int16_t> samples) {
    if (loop_ != nullptr) (this->*loop_)(samples);
}

void Equalizer::process_reference(std::span<std::int16_t> samples) {
    if (band_mask_ == 0) return;
    const std::size_t channels = mono_ ? 1 : 2;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        for (std::size_t ch = 0; ch < channels; ++ch) {
            std::int64_t v = samples[i + ch];
            for (std::size_t b = 0; b < band_count; ++b) {
                if ((band_mask_ >> b & 1u) != 0) v = filter(bands_[b], delays_[ch][b], v);
            }
            // With ATTENUATION +12 the gain is 1024, so a filtered 10000 becomes 40000 and is
            // saturated to 16 bits.
            samples[i + ch] = output(v);
        }
        if (mono_) samples[i + 1] = samples[i];
    }
}

}  // namespace fx
