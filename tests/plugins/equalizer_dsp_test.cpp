/*
 * Tests the equalizer effect by running it on stereo buffers and comparing its output with exact
 * expectations or with floating-point models. Buffers with every band at zero must come back
 * unchanged. The specialised processing loops must match process_reference sample for sample
 * across types, band masks, attenuations and buffer sizes. Measured tone gains and an impulse
 * response must agree with a double-precision model of the peaking section. Parameter sets start
 * from EQ::defaults, and with_band overwrites one band; each run uses either a fresh instance
 * through run_fresh or one started instance fed in chunks to the reference loop.
 */
#include "equalizer_dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "effect_buffers.h"

namespace fxtest {
namespace {

using EQ = fx::Equalizer;

// Params built from the equalizer's own default table, so every test starts from the same band,
// type and attenuation values.
Params defaults() { return {EQ::defaults.begin(), EQ::defaults.end()}; }

struct BandSetting {
    int band;  // 0 LOW, 1 MID, 2 HIGH
    int frequency;
    int gain_db;
    int slope;
};

// Finds a band's values by offsetting the low band's indices by params_per_band times the band
// number, so it relies on every band storing frequency, gain and slope in the same order, one band
// after another.
Params with_band(Params p, BandSetting b) {
    const auto first = static_cast<std::size_t>(EQ::params_per_band * b.band);
    p[first + EQ::low_frequency] = static_cast<std::int16_t>(b.frequency);
    p[first + EQ::low_gain] = static_cast<std::int16_t>(b.gain_db);
    p[first + EQ::low_slope] = static_cast<std::int16_t>(b.slope);
    return p;
}

// Runs a fresh equalizer over the whole input at the given rate, 44100 Hz unless a test needs
// another.
Samples equalized(const Params& params, const Samples& input, std::uint32_t rate = 44100) {
    return run_fresh<fx::Equalizer>(params, rate, input);
}

// Starts one instance and feeds it consecutive chunks of buffer_frames stereo frames, two samples
// each, with the last chunk taking what is left: 20000 samples at 441 frames gives 22 chunks of
// 882 samples and one of 596. The samples are taken by value, so the caller's buffer is untouched.
Samples equalized_by_reference(const Params& params, Samples samples, std::size_t buffer_frames) {
    fx::Equalizer eq;
    EXPECT_TRUE(eq.start(params, 44100));
    for (std::size_t at = 0; at < samples.size(); at += 2 * buffer_frames) {
        eq.process_reference(std::span(samples).subspan(at, std::min(2 * buffer_frames, samples.size() - at)));
    }
    return samples;
}

// Covers both the stereo defaults and mono at +12 dB attenuation, so with no band active the
// attenuation must not touch the buffer either.
TEST(Equalizer, AllBandsAtZeroLeaveTheBufferAlone) {
    const Samples input = varied(20000, 3);
    Params loud_mono = defaults();
    loud_mono[EQ::type] = EQ::mono;
    loud_mono[EQ::attenuation] = 12;
    for (const Params& p : {defaults(), loud_mono}) {
        EXPECT_EQ(equalized(p, input), input);
        EXPECT_EQ(equalized_by_reference(p, input, host_buffer_frames), input);
    }
}

// Every type and band combination, loud enough to saturate, in buffers of
// several sizes.
TEST(Equalizer, SpecialisedLoopsMatchTheReferenceLoop) {
    const Samples input = varied(30000, 4);
    for (std::int16_t t : {EQ::stereo, EQ::mono}) {
        // Bits 1, 2 and 4 switch on the low, mid and high gains. Mask 0 is left out because that
        // is the untouched case of the test above.
        for (int mask = 1; mask < 8; ++mask) {
            for (std::int16_t att : {-12, 0, 12}) {
                // Three frequency, gain and slope triples with zero gains, then type and
                // attenuation; the mask decides which gains become non-zero.
                Params p = {150, 0, 2, 1200, 0, 5, 12000, 0, 7, t, att};
                if ((mask & 1) != 0) p[EQ::low_gain] = 9;
                if ((mask & 2) != 0) p[EQ::mid_gain] = -13;
                if ((mask & 4) != 0) p[EQ::high_gain] = 15;
                // One frame per buffer puts a chunk boundary after every frame, 441 frames gives
                // uneven chunk boundaries, and the host size is the usual case.
                for (std::size_t frames : {std::size_t{1}, std::size_t{441}, host_buffer_frames}) {
                    ASSERT_EQ(run_fresh<EQ>(p, 44100, input, frames), equalized_by_reference(p, input, frames))
                        << "type " << t << ", bands " << mask << ", attenuation " << att << ", " << frames << " frames";
                }
            }
        }
    }
}

// The band is a bilinear image of the analog peaking section
// (S^2 + s(3+m)S + 1) / (S^2 + s(3-m)S + 1), S = f (z-1)/(z+1), with m the
// gain in dB times 5/33, s the slope and f about 1 / tan(pi c / F).
double band_gain_at(BandSetting b, double hz, double rate) {
    // The frequency is clamped to half the rate, as FrequencyIsLimitedToHalfTheRate requires of
    // the equalizer itself.
    const double c = std::min<double>(b.frequency, rate / 2);
    const double w = 1.0 / (2.0 * std::numbers::pi * c);
    // Using the small-angle approximation, f comes out near F / (pi c): for 3000 Hz at 44100 Hz it
    // is about 4.68, against 4.61 for 1 / tan(pi c / F).
    const double f = w * w / std::tan(w / (2.0 * rate));
    // Slope 0 gives s = 1 and slope 7 gives 0.3, which matches the "0.3" the equalizer displays
    // for slope 7.
    const double s = 1.0 - 0.1 * b.slope;
    // At 15 dB, m = 75/33 ≈ 2.2727, so the centre gain (3+m)/(3-m) is 5.2727/0.7273 ≈ 7.25, which
    // is the first row of the tone table.
    const double m = b.gain_db * 5.0 / 33.0;
    const std::complex<double> z = std::polar(1.0, 2.0 * std::numbers::pi * hz / rate);
    // Applies the bilinear map to a point on the unit circle at the tone's angle, so the result is
    // the digital filter's response at hz.
    const std::complex<double> S = f * (z - 1.0) / (z + 1.0);
    return std::abs((S * S + s * (3 + m) * S + 1.0) / (S * S + s * (3 - m) * S + 1.0));
}

// Where S = j the band's gain is (3+m)/(3-m) whatever the slope.
double centre_hz(BandSetting b, double rate) {
    // S = f (z-1)/(z+1) equals j f tan(theta/2) on the unit circle, so S = j where theta = 2
    // atan(1/f); the return line converts that angle to hertz. This helper does not clamp the
    // frequency.
    const double w = 1.0 / (2.0 * std::numbers::pi * b.frequency);
    const double f = w * w / std::tan(w / (2.0 * rate));
    return 2.0 * std::atan(1.0 / f) * rate / (2.0 * std::numbers::pi);
}

// Measures RMS from frame `from` onwards, so the filter's start-up transient is left out of the
// result. `from` must be below the frame count, or the divisor is zero.
double rms_of_left(const Samples& s, std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < frame_count(s); ++i) sum += double(left_at(s, i)) * left_at(s, i);
    return std::sqrt(sum / static_cast<double>(frame_count(s) - from));
}

struct ToneCase {
    BandSetting band;
    double tone_hz;  // 0: the band's centre
    std::uint32_t rate;
    double expected_gain;  // 0: from the analog section
};

TEST(Equalizer, BandGainFollowsThePeakingSection) {
    const ToneCase cases[] = {
        {{1, 3000, 15, 0}, 0, 44100, 5.2727 / 0.7273},  // +17.2 dB at the centre
        {{1, 3000, -15, 7}, 0, 44100, 0.7273 / 5.2727},
        {{2, 10000, 6, 3}, 0, 48000, 3.9091 / 2.0909},
        {{0, 300, 15, 0}, 0, 44100, 0},
        {{1, 1000, 15, 0}, 4000, 44100, 0},
        {{1, 1000, 15, 0}, 150, 44100, 0},
        {{2, 16000, -9, 2}, 5000, 44100, 0},
        // Coefficients in 1/16384 move low peaks at high rates: 7.25 becomes
        // 6.96, and 4.08 becomes 2.16 (the 80 Hz band then has no gain at 0 Hz).
        {{0, 100, 15, 0}, 0, 44100, 6.9623},
        {{0, 80, 12, 4}, 0, 96000, 2.1550},
    };
    for (const ToneCase& c : cases) {
        // A zero tone means the band's centre, and a zero expectation means the model's gain at
        // that tone.
        const double hz = c.tone_hz > 0 ? c.tone_hz : centre_hz(c.band, c.rate);
        const double want = c.expected_gain > 0 ? c.expected_gain : band_gain_at(c.band, hz, c.rate);
        // Two seconds of tone; only the second second is measured.
        const std::size_t frames = 2 * c.rate;
        const Samples out = equalized(with_band(defaults(), c.band), tone(frames, hz, c.rate, 4000), c.rate);
        // A sine of amplitude 4000 has an RMS of 4000/√2, so the ratio is the band's gain. The
        // tolerance is 1 % plus 0.002, which also covers gains near zero.
        EXPECT_NEAR(rms_of_left(out, frames / 2) / (4000 / std::sqrt(2.0)), want, want * 0.01 + 0.002)
            << "band " << c.band.band << " at " << c.band.frequency << " Hz, tone " << hz << " Hz";
    }
}

// Builds the digital biquad from the analog section by the bilinear transform, with every
// coefficient divided by a0. The z^-1 coefficient 2(1-l)/a0 is the same in numerator and
// denominator, so b1 serves for both feedforward and feedback.
TEST(Equalizer, ImpulseResponseMatchesTheSectionInFloatingPoint) {
    const BandSetting band{1, 2000, 10, 1};
    const double rate = 44100;
    const double c = band.frequency;
    const double w = 1.0 / (2.0 * std::numbers::pi * c);
    const double f = w * w / std::tan(w / (2.0 * rate));
    // s = 0.9 is slope 1 from the same 1 - 0.1 × slope rule, and l is f squared.
    const double l = f * f, s = 0.9, m = band.gain_db * 5.0 / 33.0;
    const double p = f * s * (3 + m), o = f * s * (3 - m), a0 = 1 + l + o;
    const double b0 = (1 + l + p) / a0, b1 = 2 * (1 - l) / a0, b2 = (1 + l - p) / a0, a2 = (1 + l - o) / a0;

    Samples input = constant(300, 0, 0);
    // A single 10000 impulse in the first sample, the left channel of frame 0; every other sample
    // is zero.
    input[0] = 10000;
    const Samples out = equalized(with_band(defaults(), band), input);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < 300; ++i) {
        const double x = left_at(input, i);
        const double y = b0 * x + b1 * x1 + b2 * x2 - b1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        // Three units of slack allow for the equalizer's integer coefficients and rounding, which
        // drift from the double model.
        ASSERT_NEAR(left_at(out, i), y, 3.0) << "frame " << i;
    }
}

// ATTENUATION picks an output gain in 1/256; the result saturates.
TEST(Equalizer, AttenuationTableScalesAndSaturates) {
    // Output gains in 1/256 for -12 to +12 dB, indexed by dB + 12. 256 is unity, 512 is +6 dB and
    // 64 is -12 dB, with each step about 1.12 times the last.
    const std::int32_t gains[] = {64,  72,  80,  90,  101, 114, 128, 143, 161, 181, 203, 228, 256,
                                  287, 322, 361, 405, 455, 512, 573, 643, 721, 809, 908, 1024};
    const Samples input = varied(20000, 8, 24000);
    // A 1 dB mid band keeps the filter active, because with all bands at zero the buffer is
    // returned untouched, attenuation included.
    const Params mild = with_band(defaults(), {1, 1000, 1, 0});
    const Samples unity = equalized(mild, input);
    // Each expected value is derived from the unity output, so that output must not already be
    // clipped.
    ASSERT_TRUE(std::ranges::all_of(unity, [](std::int16_t v) { return v > -32768 && v < 32767; }))
        << "the unity output itself must not saturate";
    for (int db = -12; db <= 12; ++db) {
        Params p = mild;
        p[EQ::attenuation] = static_cast<std::int16_t>(db);
        const Samples out = equalized(p, input);
        for (std::size_t i = 0; i < unity.size(); ++i) {
            // Expected sample is the unity sample times the table gain, shifted right by 8, then
            // passed through sat16. A unity sample of 20000 at +6 dB gives 40000 before sat16.
            ASSERT_EQ(out[i], fx::sat16((unity[i] * gains[db + 12]) >> 8)) << db << " dB, sample " << i;
        }
    }
}

TEST(Equalizer, MonoFiltersTheLeftInputIntoBothChannels) {
    Params p = with_band(defaults(), {1, 2500, 8, 2});
    const Samples stereo_out = equalized(p, varied(20000, 9));
    p[EQ::type] = EQ::mono;
    const Samples a = equalized(p, varied(20000, 9));
    Samples other_right = varied(20000, 9);
    // Odd indices are the right samples; writing each one's own index gives the right channel
    // content unrelated to the left.
    for (std::size_t i = 1; i < other_right.size(); i += 2) other_right[i] = static_cast<std::int16_t>(i);
    EXPECT_EQ(equalized(p, other_right), a) << "the right input is not used";
    for (std::size_t i = 0; i < frame_count(a); ++i) {
        ASSERT_EQ(left_at(a, i), right_at(a, i));
        ASSERT_EQ(left_at(a, i), left_at(stereo_out, i)) << "the left channel filters the same way in stereo";
    }
}

TEST(Equalizer, StereoChannelsAreFilteredApart) {
    // Different bands are set on low and high so that a leak between channels would show.
    expect_channels_processed_apart<fx::Equalizer>(with_band(with_band(defaults(), {0, 200, -6, 0}), {2, 9000, 4, 3}));
}

TEST(Equalizer, FrequencyIsLimitedToHalfTheRate) {
    const Samples input = varied(20000, 11);
    const Params at_16000 = with_band(defaults(), {2, 16000, 9, 0});
    const Params at_11025 = with_band(defaults(), {2, 11025, 9, 0});
    // At 22050 Hz half the rate is 11025, so a band set to 16000 must act exactly like one set to
    // 11025. At 44100 Hz the two must differ, so the clamp only acts above half the rate.
    EXPECT_EQ(equalized(at_16000, input, 22050), equalized(at_11025, input, 22050));
    EXPECT_NE(equalized(at_16000, input, 44100), equalized(at_11025, input, 44100));
}

// Values as stored may lie outside their ranges; they act as the nearest end.
TEST(Equalizer, OutOfRangeValuesAreClamped) {
    const Samples input = varied(20000, 12);
    const Params stored = {20, 40, 9, 9000, -99, -3, 30000, 16, 8, 5, 50};
    // Each stored value maps to its range end: low frequency 20 becomes 80, mid slope -3 becomes
    // 0, type 5 becomes 1 and attenuation 50 becomes 12.
    const Params clamped = {80, 15, 7, 8000, -15, 0, 16000, 15, 7, 1, 12};
    EXPECT_EQ(equalized(stored, input), equalized(clamped, input));
}

// Low bands at high rates make the filter memory grow far beyond 16 bits, and
// above 192 kHz loud noise and a constant drive it without bound. Nothing may overflow (the
// sanitizer build checks).
TEST(Equalizer, OddRatesRunCleanly) {
    // Extreme gains, slopes and frequencies on all three bands at once.
    const Params p = with_band(with_band(with_band(defaults(), {0, 80, 15, 7}), {1, 300, -15, 0}), {2, 16000, 15, 7});
    const Samples input =
        joined({white_noise(20000, 13), constant(20000, 32767, 32767), white_noise(20000, 14), varied(20000, 15)});
    // Rates run from 1 Hz to 1 MHz; the test itself checks only the output length.
    for (std::uint32_t rate : {1u, 11u, 100u, 8000u, 192000u, 384000u, 1000000u}) {
        const Samples out = equalized(p, input, rate);
        EXPECT_EQ(out.size(), input.size()) << rate << " Hz";
    }
}

TEST(Equalizer, RestartClearsTheFiltersAndAppliesChanges) {
    // A restart is needed before the high gain change to -7 takes effect, and the restart must
    // also clear the filter state.
    expect_change_waits_for_restart<fx::Equalizer>(with_band(defaults(), {1, 700, 5, 1}), EQ::high_gain, -7);
}

TEST(Equalizer, BufferSizeDoesNotMatter) {
    // A low 120 Hz band with slope 6 must give the same output whatever the buffer size.
    expect_buffer_size_does_not_matter<fx::Equalizer>(with_band(defaults(), {0, 120, 7, 6}), 44100);
}

// Runs the shared check that start refuses bad input.
TEST(Equalizer, StartRefusesBadInput) { expect_start_refuses_bad_input<fx::Equalizer>(); }

}  // namespace
}  // namespace fxtest
