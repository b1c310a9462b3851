#include "bandpass_dsp.h"

#include <gtest/gtest.h>

#include <cmath>

#include "effect_buffers.h"

namespace fxtest {
namespace {

using fx::BandPass;

Params band(int frequency_hz, int width_hz, int gain_db) {
    return {static_cast<std::int16_t>(frequency_hz), static_cast<std::int16_t>(width_hz),
            static_cast<std::int16_t>(gain_db)};
}

Samples filtered(const Params& params, const Samples& input, std::uint32_t rate = 44100) {
    return run_fresh<fx::BandPass>(params, rate, input);
}

Samples square(std::size_t frames, double hz, double rate, std::int16_t amplitude) {
    Samples s = tone(frames, hz, rate, 1000);
    for (std::int16_t& v : s) v = v >= 0 ? amplitude : static_cast<std::int16_t>(-amplitude);
    return s;
}

// The resonator y = A x - a1 y1 - R2 y2 in floating point, without the
// make-up gain: R2 = exp(-2 pi width / F), a1 = -4 R2 / (R2 + 1) cos(2 pi fc / F)
// and A scales the peak at fc to 1.
std::vector<double> ideal_left(const Params& p, const Samples& input, double rate) {
    const double r2 = std::exp(-2.0 * std::numbers::pi * p[BandPass::width] / rate);
    const double a1 = std::cos(2.0 * std::numbers::pi * p[BandPass::frequency] / rate) * (-4.0 * r2 / (r2 + 1.0));
    const double a = (1.0 - r2) * std::sqrt(1.0 - a1 * a1 / (4.0 * r2));
    std::vector<double> out;
    double y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < frame_count(input); ++i) {
        const double y = a * left_at(input, i) - a1 * y1 - r2 * y2;
        y2 = y1, y1 = y;
        out.push_back(y);
    }
    return out;
}

struct ResponseCase {
    const char* what;
    Params params;
    std::uint32_t rate;
    Samples input;
    double tolerance;  // of full scale
};

// The fixed-point filter follows the floating-point one, saturated to 16
// bits. A full-scale square wave at a narrow resonance drives the past
// outputs beyond 16 bits, where a1 y1 no longer fits in 32 bits.
TEST(BandPass, ResponseFollowsTheResonator) {
    const ResponseCase cases[] = {
        {"tone at the centre", band(1000, 1000, 0), 44100, tone(20000, 1000, 44100, 10000), 0.002},
        {"tone off the centre", band(1000, 1000, 0), 44100, tone(20000, 4000, 44100, 20000), 0.002},
        {"high and wide", band(15000, 2000, 0), 48000, tone(20000, 15000, 48000, 10000), 0.002},
        {"wide band on a varied signal", band(500, 5000, 0), 22050, varied(20000, 14), 0.002},
        {"narrow band, full-scale square", band(2000, 100, 0), 44100, square(20000, 2000, 44100, 32767), 0.01},
    };
    for (const ResponseCase& c : cases) {
        const Samples out = filtered(c.params, c.input, c.rate);
        const std::vector<double> want = ideal_left(c.params, c.input, c.rate);
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_NEAR(left_at(out, i), std::clamp(want[i], -32768.0, 32767.0), 32768 * c.tolerance + 2)
                << c.what << ", frame " << i;
        }
    }
}

struct GainCase {
    int gain_db;
    std::int32_t gain;  // in 1/4096
};

// GAIN scales the filtered signal by 10^(dB/20) in 1/4096 and saturates
// instead of wrapping.
TEST(BandPass, GainScalesAndSaturates) {
    const Samples input = varied(20000, 15, 16000);
    const Samples unity = filtered(band(800, 3000, 0), input);
    for (const GainCase c : {GainCase{0, 4096}, {6, 8172}, {13, 18296}, {24, 64917}, {40, 64917}}) {
        const Samples out = filtered(band(800, 3000, c.gain_db), input);
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], fx::sat16((unity[i] * c.gain) >> 12)) << c.gain_db << " dB, sample " << i;
        }
    }
}

TEST(BandPass, ChannelsAreFilteredApart) { expect_channels_processed_apart<fx::BandPass>(band(3000, 500, 3)); }

// Narrow bands at low frequencies need an input gain below 1/65536: they
// pass nothing. A centre at exactly half the rate rounds the root of the
// input gain's formula just below zero; it must come out as silence too.
TEST(BandPass, InputGainBelowItsResolutionGivesSilence) {
    const Samples input = varied(20000, 17);
    EXPECT_EQ(filtered(band(20, 1, 12), input), constant(20000, 0, 0));
    EXPECT_EQ(filtered(band(20000, 1, 24), input, 40000), constant(20000, 0, 0));
}

TEST(BandPass, OutOfRangeValuesAreClamped) {
    const Samples input = varied(20000, 18);
    EXPECT_EQ(filtered(band(5, 0, 30), input), filtered(band(20, 1, 24), input));
    EXPECT_EQ(filtered(band(30000, 32000, -3), input, 48000), filtered(band(20000, 20000, 0), input, 48000));
}

TEST(BandPass, OddRatesRunCleanly) {
    for (std::uint32_t rate : {1u, 11u, 100u, 8000u, 192000u, 768000u}) {
        EXPECT_EQ(filtered(band(1000, 1000, 24), varied(20000, 19), rate).size(), 40000u) << rate << " Hz";
    }
}

TEST(BandPass, RestartClearsTheFilterAndAppliesChanges) {
    expect_change_waits_for_restart<fx::BandPass>(band(1000, 1000, 0), BandPass::frequency, 4000);
}

TEST(BandPass, BufferSizeDoesNotMatter) {
    expect_buffer_size_does_not_matter<fx::BandPass>(band(1000, 1000, 6), 44100);
}

TEST(BandPass, StartRefusesBadInput) { expect_start_refuses_bad_input<fx::BandPass>(); }

}  // namespace
}  // namespace fxtest
