/*
 * Checks fx::Vibrato by running it through the effect_probes.h helpers and comparing every output
 * sample with gains computed here. expected_gains builds one LFO period of gains in 1/256. The
 * parameterised test feeds a constant signal, so the output shows that table directly, with the
 * right channel half a period ahead. The remaining tests cover mono copying, depth zero, parameter
 * changes that wait for a restart, and refused start input.
 */
#include "vibrato_dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "effect_probes.h"

namespace fxtest {
namespace {

using fx::Vibrato;

// Starts from Vibrato::defaults and applies each (index, value) pair.
Params vibrato_params(std::initializer_list<std::pair<int, int>> changes) {
    return params_with(Vibrato::defaults, changes);
}

// One LFO period of gains in 1/256, from the depth in percent: the gain
// swings between about 1 − depth and 1. The sine is taken in extended
// precision, where π lies a little above the true value: the entry half a
// period in truncates one below the first entry.
std::vector<int> expected_gains(std::size_t period, int depth_percent) {
    // For depth 50: depth 0.5, swing 64 and floor_level 64, so gains are (sin + 1) × 64 + 128,
    // running from 128 up toward 256.
    const float depth = static_cast<float>(depth_percent) * 0.01f;
    const int swing = static_cast<int>(depth * 128);
    const int floor_level = static_cast<int>((1.0f - depth) * 128);
    std::vector<int> gains(period);
    for (std::size_t i = 0; i < period; ++i)
        gains[i] = static_cast<int>((std::sin(2 * std::numbers::pi_v<long double> * static_cast<long double>(i) /
                                              static_cast<long double>(period)) +
                                     1) *
                                        swing +
                                    2 * floor_level);
    return gains;
}

// period is the number of frames in one LFO cycle. lowest and highest are the extremes of the
// expected table, which the test checks against the computed gains.
struct GainCase {
    int speed;
    int depth;
    std::uint32_t rate;
    std::size_t period;
    int lowest;
    int highest;
    friend void PrintTo(const GainCase& c, std::ostream* os) {
        *os << "SPEED " << c.speed << ", DEPTH " << c.depth << " at " << c.rate << " Hz";
    }
};

class VibratoGains : public ::testing::TestWithParam<GainCase> {};

// A constant 16384 comes out as 64 × the gain, so the output shows the table.
TEST_P(VibratoGains, FollowOneSinePeriodPerTableWithTheRightHalfAPeriodAhead) {
    const GainCase& c = GetParam();
    // Two periods plus three frames make the table wrap around more than once.
    const Samples out = run_fresh<Vibrato>(
        vibrato_params({{Vibrato::speed, c.speed}, {Vibrato::depth, c.depth}, {Vibrato::mode, Vibrato::stereo}}),
        c.rate, constant(2 * c.period + 3, 16384, 16384), 1000);
    // Depths above 100, as in the 500 case, are clamped first, so that case expects the same gains
    // as depth 100.
    const auto gains = expected_gains(c.period, std::clamp(c.depth, 0, 100));
    for (std::size_t n = 0; n < frame_count(out); ++n) {
        ASSERT_EQ(left_at(out, n), 64 * gains[n % c.period]) << "frame " << n;
        // With period 1, period / 2 is 0, so both channels read the same entry.
        ASSERT_EQ(right_at(out, n), 64 * gains[(n + c.period / 2) % c.period]) << "frame " << n;
    }
    EXPECT_EQ(*std::min_element(gains.begin(), gains.end()), c.lowest);
    EXPECT_EQ(*std::max_element(gains.begin(), gains.end()), c.highest);
}

INSTANTIATE_TEST_SUITE_P(Settings, VibratoGains,
                         ::testing::Values(GainCase{30, 50, 44100, 1470, 128, 255},
                                           GainCase{10, 100, 48000, 4800, 0, 256}, GainCase{1, 73, 8000, 8000, 68, 254},
                                           GainCase{7, 1, 44100, 6300, 252, 254},
                                           GainCase{99, 500, 44100, 1470, 0, 255}, GainCase{30, 40, 20, 1, 203, 203}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(Vibrato, MonoCopiesTheProcessedLeftChannelToTheRight) {
    const Samples in = varied(9000, 21);
    const Samples out =
        run_fresh<Vibrato>(vibrato_params({{Vibrato::speed, 20}, {Vibrato::depth, 80}}), 44100, in, 1000);
    // 44100 / 20 gives a period of 2205 frames.
    const auto gains = expected_gains(44100 / 20, 80);
    for (std::size_t n = 0; n < frame_count(out); ++n) {
        // Shifting right by 8 undoes the 1/256 scale of the gain.
        ASSERT_EQ(left_at(out, n), (left_at(in, n) * gains[n % gains.size()]) >> 8) << n;
        ASSERT_EQ(right_at(out, n), left_at(out, n)) << n;
    }
}

TEST(Vibrato, DepthZeroLeavesTheBufferUnchangedInBothModes) {
    for (int mode : {Vibrato::mono, Vibrato::stereo}) {
        const Samples in = varied(5000, 2);
        EXPECT_EQ(run_fresh<Vibrato>(vibrato_params({{Vibrato::depth, 0}, {Vibrato::mode, mode}}), 44100, in), in)
            << "mode " << mode;
    }
}

TEST(Vibrato, EveryParameterChangeWaitsForARestart) {
    // One parameter is changed per call.
    for (auto [index, value] : {std::pair{Vibrato::speed, 3}, {Vibrato::depth, 0}, {Vibrato::mode, Vibrato::stereo}})
        expect_change_waits_for_restart<Vibrato>(vibrato_params({}), index, static_cast<std::int16_t>(value));
}

TEST(Vibrato, StartRefusesAShortSetAndRateZero) { expect_start_refuses_bad_input<Vibrato>(vibrato_params({})); }

}  // namespace
}  // namespace fxtest
