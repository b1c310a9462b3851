/*
 * Checks the TapeEcho effect, whose taps each have their own delay, tone, feedback, pan and volume
 * parameters, stored in one block per tap after first_tap_param. Helpers build a parameter set
 * with every tap silent, or with tap 0 alone. modelled_tap reproduces one tap's tone filter and
 * feedback loop as a plain recurrence. The tests compare outputs with a pan-law table, with that
 * model, with taps that add up and saturate, and with expected results for ring sizes, live
 * changes, clamping and the start-up checks.
 */
#include "tapeecho_dsp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "effect_probes.h"

namespace fxtest {
namespace {

using fx::TapeEcho;

// Index of a tap's parameter: the per-tap blocks start at first_tap_param and are params_per_tap
// apart.
int tap_index(int tap, TapeEcho::TapParam which) {
    return TapeEcho::first_tap_param + tap * TapeEcho::params_per_tap + which;
}

// All four taps silent, no dry signal, full effect level.
Params silent_taps() {
    // Direct 0 and effect 128 leave only the echoes, at unity.
    Params p = params_with(TapeEcho::defaults, {{TapeEcho::direct, 0}, {TapeEcho::effect, 128}});
    for (int tap = 0; tap < TapeEcho::tap_count; ++tap) p[tap_index(tap, TapeEcho::volume)] = 0;
    return p;
}

// Tap 0 alone: no tone filtering (the input passes), no feedback.
Params single_tap(int delay_ms, int pan, int volume) {
    Params p = silent_taps();
    // Tone 128 lets the input through unfiltered, and feedback 0 gives one echo per input sample.
    for (auto [which, value] : {std::pair{TapeEcho::delay, delay_ms},
                                {TapeEcho::feedback, 0},
                                {TapeEcho::tone, 128},
                                {TapeEcho::pan, pan},
                                {TapeEcho::volume, volume}})
        p[tap_index(0, which)] = static_cast<std::int16_t>(value);
    return p;
}

struct PanCase {
    int pan;
    int volume;
    int left_gain;
    int right_gain;
    friend void PrintTo(const PanCase& c, std::ostream* os) { *os << "PAN " << c.pan << ", VOLUME " << c.volume; }
};

class TapeEchoPanLaw : public ::testing::TestWithParam<PanCase> {};

// An impulse of 12800 comes back as 100 × the side's gain.
TEST_P(TapeEchoPanLaw, SetsTheTapGainOfEachSide) {
    const PanCase& c = GetParam();
    const Samples out = run_in_pieces<TapeEcho>(single_tap(10, c.pan, c.volume), 1000, impulse(11, 12800, 12800));
    EXPECT_EQ(left_at(out, 10), 100 * c.left_gain) << "PAN " << c.pan;
    EXPECT_EQ(right_at(out, 10), 100 * c.right_gain) << "PAN " << c.pan;
}

// Pan 0 and 128 send everything to one side, and pan 64 gives 110 to both. Volume scales both
// gains: volume 64 turns 110 into 55.
INSTANTIATE_TEST_SUITE_P(Positions, TapeEchoPanLaw,
                         ::testing::Values(PanCase{0, 128, 128, 0}, PanCase{1, 128, 128, 0}, PanCase{2, 128, 128, 18},
                                           PanCase{3, 128, 128, 29}, PanCase{4, 128, 127, 37},
                                           PanCase{64, 128, 110, 110}, PanCase{64, 64, 55, 55},
                                           PanCase{126, 128, 29, 128}, PanCase{127, 128, 18, 128},
                                           PanCase{128, 128, 0, 128}, PanCase{40, 100, 92, 75}),
                         [](const auto& info) {
                             return "pan" + std::to_string(info.param.pan) + "_vol" + std::to_string(info.param.volume);
                         });

TEST(TapeEcho, SilentTapsLeaveTheScaledDrySignalOnly) {
    // The output must be each input sample times direct >> 7, so 128 passes it and 0 silences it.
    for (int direct : {128, 77, 0}) {
        Params params = silent_taps();
        params[TapeEcho::direct] = static_cast<std::int16_t>(direct);
        const Samples in = varied(5000, 3);
        const Samples out = run_in_pieces<TapeEcho>(params, 44100, in);
        Samples expected = in;
        for (auto& s : expected) s = static_cast<std::int16_t>((s * direct) >> 7);
        EXPECT_EQ(first_difference(out, expected), -1) << "DIRECT " << direct;
    }
}

// Scales the magnitude by level/128, so negatives round toward zero: -3 at level 100 gives -2,
// where (-3 × 100) >> 7 would give -3.
int toward_zero(int value, int level) {
    const int magnitude = std::abs(value) * level / 128;
    return value < 0 ? -magnitude : magnitude;
}

// One tap's left channel as a plain recurrence over the whole history.
std::vector<int> modelled_tap(const std::vector<int>& input, std::size_t delay, int tone, int feedback_percent,
                              int gain) {
    const int feedback = feedback_percent * 128 / 100;
    std::vector<int> recorded(input.size());
    std::vector<int> out(input.size());
    int filtered = 0;
    for (std::size_t n = 0; n < input.size(); ++n) {
        // Echoes read the recorded history delay frames back, and are 0 before that.
        const int echo = n >= delay ? recorded[n - delay] : 0;
        // One-pole tone filter in 1/128. Tone 128 passes the input; tone 0 holds filtered at its
        // starting 0, so nothing enters the loop.
        filtered = fx::sat16(toward_zero(input[n], tone) + toward_zero(filtered, 128 - tone));
        // Records the filtered input plus the echo times feedback, saturated, so the loop can
        // build up and clip.
        recorded[n] = fx::sat16(filtered + ((echo * feedback) >> 7));
        // The output uses a plain >> 7, which floors, unlike the filter.
        out[n] = (echo * gain) >> 7;
    }
    return out;
}

struct ToneCase {
    int tone;
    int feedback;
    int first;
    int second;
    friend void PrintTo(const ToneCase& c, std::ostream* os) {
        *os << "TONE " << c.tone << ", FEEDBACK " << c.feedback;
    }
};

class TapeEchoTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(TapeEchoTone, ShapeTheEchoesOfBothSigns) {
    const ToneCase& c = GetParam();
    const std::size_t delay = 10;
    const std::size_t frames = 200;
    Params params = single_tap(static_cast<int>(delay), 0, 128);
    params[tap_index(0, TapeEcho::tone)] = static_cast<std::int16_t>(c.tone);
    params[tap_index(0, TapeEcho::feedback)] = static_cast<std::int16_t>(c.feedback);

    // Left gets the input pair and right its negation, so the model is checked for both signs.
    Samples in(frames * 2);
    in[0] = static_cast<std::int16_t>(c.first);
    in[2 * 3] = static_cast<std::int16_t>(c.second);
    in[1] = static_cast<std::int16_t>(-c.first);
    in[2 * 3 + 1] = static_cast<std::int16_t>(-c.second);
    params[tap_index(0, TapeEcho::pan)] = 64;  // both sides at 110
    const Samples out = run_in_pieces<TapeEcho>(params, 1000, in);

    std::vector<int> left_in(frames);
    left_in[0] = c.first;
    left_in[3] = c.second;
    std::vector<int> right_in(frames);
    right_in[0] = -c.first;
    right_in[3] = -c.second;
    const auto left = modelled_tap(left_in, delay, c.tone, c.feedback, 110);
    const auto right = modelled_tap(right_in, delay, c.tone, c.feedback, 110);
    for (std::size_t n = 0; n < frames; ++n) {
        ASSERT_EQ(left_at(out, n), left[n]) << "frame " << n;
        ASSERT_EQ(right_at(out, n), right[n]) << "frame " << n;
    }
}

// ToneCase{0, 80, ...} leaves the loop empty, so all-zero output is expected. Tone 128 with
// feedback 100 keeps the 32767 impulse circulating at full size.
INSTANTIATE_TEST_SUITE_P(Settings, TapeEchoTone,
                         ::testing::Values(ToneCase{64, 50, 20000, -7000}, ToneCase{10, 90, 30000, 30000},
                                           ToneCase{128, 100, 32767, 0}, ToneCase{0, 80, 30000, 1},
                                           ToneCase{100, 30, 1, -3}));

// Tap k is delayed 10 + k frames, all panned left, and each echoes five input frames of -12000.
// Frame 12 already sums three echoes, -36000, which saturates to -32768; by frame 16 only two taps
// still echo, giving -24000.
TEST(TapeEcho, TapsAddUpAndSaturate) {
    Params params = silent_taps();
    for (int tap = 0; tap < TapeEcho::tap_count; ++tap) {
        params[tap_index(tap, TapeEcho::delay)] = static_cast<std::int16_t>(10 + tap);
        params[tap_index(tap, TapeEcho::feedback)] = 0;
        params[tap_index(tap, TapeEcho::tone)] = 128;
        params[tap_index(tap, TapeEcho::pan)] = 0;
        params[tap_index(tap, TapeEcho::volume)] = 128;
    }
    Samples in(2 * 20);
    for (std::size_t frame = 0; frame < 5; ++frame) in[2 * frame] = -12000;
    const Samples out = run_in_pieces<TapeEcho>(params, 1000, in);
    const std::array<int, 9> expected{-12000, -24000, -32768, -32768, -32768, -32768, -24000, -12000, 0};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(left_at(out, 10 + i), expected[i]) << 10 + i;
    EXPECT_EQ(right_at(out, 12), 0) << "PAN 0 sends nothing to the right";
}

// 1360 ms is 65280 frames at 48000 Hz and 130560 at 96000. Tap 0 at pan 0 must return the 12800
// impulse whole on the left at that frame.
TEST(TapeEcho, LongestDelayFitsItsRingAtEveryRate) {
    for (const auto& [rate, frames] : {std::pair{48000u, std::size_t{65280}}, {96000u, std::size_t{130560}}}) {
        const Samples out = run_in_pieces<TapeEcho>(single_tap(1360, 0, 128), rate, impulse(frames + 1, 12800, 0));
        Samples expected(out.size());
        expected[2 * frames] = 12800;
        EXPECT_EQ(first_difference(out, expected), -1) << rate;
    }
}

// The impulse recorded under the 100-frame delay is read 60 frames back. At pan 64 it is 12800 ×
// 110 >> 7 = 11000, and effect 64 halves it to 5500. Changing selected_tap at the same time must
// not alter that.
TEST(TapeEcho, LiveChangesApplyAtOnceAndKeepTheEchoes) {
    LiveInstance<TapeEcho> echo(single_tap(100, 0, 128), 1000);
    echo.process(impulse(50, 12800, 12800));
    echo.change({{tap_index(0, TapeEcho::delay), 60},
                 {tap_index(0, TapeEcho::pan), 64},
                 {TapeEcho::effect, 64},
                 {TapeEcho::selected_tap, 3}});
    const Samples out = echo.process(Samples(2 * 50));
    EXPECT_EQ(left_at(out, 10), 5500) << "the recorded impulse, 60 frames back, at 110/128 and half the level";
    EXPECT_EQ(right_at(out, 10), 5500);
}

// A tap that started silent has rings too: turning it up is heard at once.
TEST(TapeEcho, TapTurnedUpLiveIsHeardWithoutRestart) {
    LiveInstance<TapeEcho> echo(single_tap(20, 0, 0), 1000);
    EXPECT_EQ(first_difference(echo.process(impulse(40, 12800, 0)), Samples(80)), -1);
    echo.change({{tap_index(0, TapeEcho::volume), 128}});
    EXPECT_EQ(left_at(echo.process(impulse(40, 12800, 0)), 20), 12800);
}

// Silenced, a tap still runs: its echoes keep circulating and are heard
// again when it is turned back up.
TEST(TapeEcho, TapTurnedDownLiveKeepsItsEchoesGoing) {
    // Delay 10 with feedback 100 recirculates the impulse every 10 frames: at frame 10 in the
    // first block, frame 20 in the second (silenced) and frame 30 in the third.
    Params params = single_tap(10, 0, 128);
    params[tap_index(0, TapeEcho::feedback)] = 100;
    LiveInstance<TapeEcho> echo(params, 1000);
    EXPECT_EQ(left_at(echo.process(impulse(15, 12800, 0)), 10), 12800);
    echo.change({{tap_index(0, TapeEcho::volume), 0}});
    EXPECT_EQ(left_at(echo.process(Samples(2 * 10)), 5), 0) << "silenced";
    echo.change({{tap_index(0, TapeEcho::volume), 128}});
    EXPECT_EQ(left_at(echo.process(Samples(2 * 10)), 5), 12800) << "still circulating";
}

TEST(TapeEcho, StartRefusesAShortSetAndRateZero) {
    expect_start_refuses_bad_input<TapeEcho>(params_with(TapeEcho::defaults, {}));
}

// Tap 0's delay, pan and volume are far out of range, but its tone -20 clamps to 0, so it records
// nothing, and 1400 frames outlast the 1360-frame longest delay. Tap 1 gets full tone from 999 and
// the left side only from pan -1.
TEST(TapeEcho, StoredValuesOutsideTheirRangesAreClamped) {
    Params params = single_tap(5000, 400, 300);
    params[tap_index(0, TapeEcho::tone)] = -20;  // 0: nothing enters the loop
    params[tap_index(1, TapeEcho::delay)] = -5;  // 10 ms
    params[tap_index(1, TapeEcho::tone)] = 999;
    params[tap_index(1, TapeEcho::volume)] = 128;
    params[tap_index(1, TapeEcho::pan)] = -1;
    params[tap_index(1, TapeEcho::feedback)] = 0;
    params[TapeEcho::selected_tap] = 40;
    const Samples out = run_in_pieces<TapeEcho>(params, 1000, impulse(1400, 12800, 0));
    Samples expected(out.size());
    expected[2 * 10] = 12800;
    EXPECT_EQ(first_difference(out, expected), -1);
}

}  // namespace
}  // namespace fxtest
