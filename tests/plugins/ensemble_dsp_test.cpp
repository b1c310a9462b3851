/*
 * Tests the Ensemble effect: a dry pass when EFFECT is 0, plain feedback delays when RATE is 0,
 * the triangle sweep of the read offset traced through a ramp, agreement of the specialised loops
 * with the reference loop, restarts for parameter changes, and refused start input. Each case
 * builds its parameters from Ensemble::defaults with a few values replaced, starts a fresh
 * instance and mostly feeds it in uneven pieces so that buffer boundaries fall everywhere.
 */
#include "ensemble_dsp.h"

#include <gtest/gtest.h>

#include <string>

#include "effect_probes.h"

namespace fxtest {
namespace {

using fx::Ensemble;

// An empty list gives the defaults unchanged, as the start test uses.
Params chorus_params(std::initializer_list<std::pair<int, int>> changes) {
    return params_with(Ensemble::defaults, changes);
}

TEST(Ensemble, NoEffectAndUnityDirectLeaveTheBufferUnchanged) {
    // Zero, positive and negative feedback are all tried; with the wet part at 0 none of them may
    // show in the output.
    for (int feedback : {0, 9, -5}) {
        const Params params =
            chorus_params({{Ensemble::effect, 0}, {Ensemble::feedback, feedback}, {Ensemble::rate, 200}});
        const Samples in = varied(6000, 11);
        EXPECT_EQ(first_difference(run_in_pieces<Ensemble>(params, 44100, in), in), -1) << "FEEDBACK " << feedback;
    }
}

// depth, delay and feedback are parameter values; frames_late is the expected spacing of the
// echoes, and what names the case in failure output through PrintTo.
struct FixedDelayCase {
    std::string what;
    int depth;
    int delay;
    int feedback;
    std::size_t frames_late;
    friend void PrintTo(const FixedDelayCase& c, std::ostream* os) { *os << c.what; }
};

class EnsembleStillLfo : public ::testing::TestWithParam<FixedDelayCase> {};

// RATE 0 stops the left LFO at the middle of its sweep (no interpolation), so
// the left channel is a plain feedback delay of 4097 − middle frames.
TEST_P(EnsembleStillLfo, DelaysTheLeftChannelByTheMiddleOfTheSweep) {
    const FixedDelayCase& c = GetParam();
    const int effect = 100;
    const int direct = 64;
    const std::int16_t in = 24000;
    // The impulse is 4 * frames_late + 1 frames long so that the fourth echo, at frame 4 *
    // frames_late, still fits.
    const Samples out = run_in_pieces<Ensemble>(chorus_params({{Ensemble::rate, 0},
                                                               {Ensemble::depth, c.depth},
                                                               {Ensemble::delay, c.delay},
                                                               {Ensemble::feedback, c.feedback},
                                                               {Ensemble::effect, effect},
                                                               {Ensemble::direct, direct}}),
                                                44100, impulse(4 * c.frames_late + 1, in, 0));
    Samples expected(out.size());
    // The dry part of frame 0: 24000 * 64 >> 7 = 12000.
    expected[0] = static_cast<std::int16_t>((in * direct) >> 7);
    // Feedback from tenths to a scale of 128, truncated toward zero: 9 gives 115, -9 gives -115, 5
    // gives 64, 3 gives 38.
    const int feedback = c.feedback * 128 / 10;
    int echo = in;
    // Echo k lands on the left sample of frame k * frames_late; each echo is the previous one
    // times feedback >> 7, then scaled by EFFECT, e.g. 24000 * 100 >> 7 = 18750 for the first;
    // every other sample stays 0.
    for (std::size_t k = 1; k <= 4; ++k, echo = (echo * feedback) >> 7)
        expected[2 * k * c.frames_late] = static_cast<std::int16_t>((echo * effect) >> 7);
    EXPECT_EQ(first_difference(out, expected), -1) << c.what;
}

// frames_late is 4097 minus the middle of the named sweep: 4094 gives 3, (3830 + 4094) / 2 = 3962
// gives 135, 2991 gives 1106, 134 gives 3963.
INSTANTIATE_TEST_SUITE_P(Sweeps, EnsembleStillLfo,
                         ::testing::Values(FixedDelayCase{"no depth, no delay: sweep 4094..4094", 0, 0, 9, 3},
                                           FixedDelayCase{"default depth: 3830..4094", 6, 0, -9, 135},
                                           FixedDelayCase{"depth and delay: 2771..3212", 10, 20, 5, 1106},
                                           FixedDelayCase{"a delay beyond the ring is limited: 2..266", 6, 250, 3,
                                                          3963}),
                         [](const auto& info) { return std::to_string(info.index); });

// low and high bound the integer part of the read offset; increments are the left and right
// per-frame steps in 16.16 fixed point.
struct SweepCase {
    std::string what;
    int rate;
    int depth;
    int delay;
    std::uint32_t sample_rate;
    int low;
    int high;
    std::array<std::int32_t, 2> increments;
    friend void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.what; }
};

// The read offset's integer part for each frame: a triangle between the
// bounds, turning when it has left them.
std::vector<int> triangle(int low, int high, std::int32_t increment, std::size_t frames) {
    std::vector<int> offsets;
    // The sweep starts at the middle of the bounds, in 16.16 fixed point; an increment of 131
    // moves the integer part about once every 500 frames.
    std::int32_t position = ((low + high) / 2) << 16;
    for (std::size_t n = 0; n < frames; ++n) {
        offsets.push_back(position >> 16);
        position += increment;
        // The bound is checked after the step, so the integer part may leave the range by one
        // before the direction turns.
        if ((position >> 16) < low || (position >> 16) > high) increment = -increment;
    }
    return offsets;
}

class EnsembleSweep : public ::testing::TestWithParam<SweepCase> {};

// Fed a ramp (frame n holds n), the wet output tells which entry was read: it
// lies `age` frames back, where offset 0 is the oldest entry of the ring.
TEST_P(EnsembleSweep, FollowsATriangleBetweenTheBounds) {
    const SweepCase& c = GetParam();
    const std::size_t frames = 20000;
    Samples ramp(frames * 2);
    for (std::size_t n = 0; n < frames; ++n) ramp[2 * n] = ramp[2 * n + 1] = static_cast<std::int16_t>(n);
    const Samples out = run_in_pieces<Ensemble>(chorus_params({{Ensemble::rate, c.rate},
                                                               {Ensemble::depth, c.depth},
                                                               {Ensemble::delay, c.delay},
                                                               {Ensemble::feedback, 0},
                                                               {Ensemble::effect, 128},
                                                               {Ensemble::direct, 0}}),
                                                c.sample_rate, ramp);
    for (std::size_t side = 0; side < 2; ++side) {
        const auto offsets = triangle(c.low, c.high, c.increments[side], frames);
        // The first 4200 frames are skipped, as the ring of 4096 entries still holds frames from
        // before the input.
        for (std::size_t n = 4200; n < frames; ++n) {
            // Offset 4094 gives ((-4095) & 4095) + 1 = 2, so frame n reads n - 3; offset 2 gives
            // 4094, so it reads n - 4095, matching 4097 minus the offset.
            const int age = ((-offsets[n] - 1) & 4095) + 1;
            ASSERT_EQ(out[2 * n + side], static_cast<int>(n) - age - 1)
                << c.what << ", side " << side << ", frame " << n;
        }
    }
}

// The right increment is 655 above the left in every case; the sample rate decides whether DELAY
// 93 still fits the ring (44000) or overruns it by a frame (44011).
INSTANTIATE_TEST_SUITE_P(
    Settings, EnsembleSweep,
    ::testing::Values(SweepCase{"default", 2, 6, 0, 44100, 3830, 4094, {131, 786}},
                      SweepCase{"fastest", 250, 6, 0, 44100, 3830, 4094, {16384, 17039}},
                      SweepCase{"delay and depth beyond the ring: the sweep is cut at the oldest entries", 100, 40,
                                80, 44100, 2, 566, {6553, 7208}},
                      SweepCase{"the longest delay the ring holds: no sweep left", 30, 6, 93, 44000, 2, 2, {1966, 2621}},
                      SweepCase{"deepest with the delay limited", 100, 40, 250, 44100, 2, 1766, {6553, 7208}},
                      SweepCase{"a frame longer than the ring: limited to the depth", 30, 6, 93, 44011, 2, 266,
                                {1966, 2621}},
                      SweepCase{"deeper than the ring", 0, 40, 100, 192000, 2, 4094, {0, 655}},
                      SweepCase{"stored values beyond the ranges", 999, -3, 30, 1000, 4064, 4064, {16384, 17039}}),
    [](const auto& info) { return std::to_string(info.index); });

// The tuple is feedback, effect and direct.
class EnsembleSpecialised : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(EnsembleSpecialised, LoopsMatchTheReferenceLoop) {
    const auto [feedback, effect, direct] = GetParam();
    expect_specialised_matches_reference<Ensemble>(chorus_params({{Ensemble::feedback, feedback},
                                                                  {Ensemble::effect, effect},
                                                                  {Ensemble::direct, direct},
                                                                  {Ensemble::rate, 37},
                                                                  {Ensemble::depth, 12}}),
                                                   44100, varied(30000, 5));
}

// Combine gives 12 sets: feedback zero or not, full or partial wet, full or no dry.
INSTANTIATE_TEST_SUITE_P(AllForms, EnsembleSpecialised,
                         ::testing::Combine(::testing::Values(0, 4, -9), ::testing::Values(128, 70),
                                            ::testing::Values(128, 0)));

// Each parameter is changed once from a base with feedback 5 and effect 90, checking both the
// unchanged running instance and the restart.
TEST(Ensemble, EveryParameterChangeWaitsForARestart) {
    const Params params = chorus_params({{Ensemble::feedback, 5}, {Ensemble::effect, 90}});
    for (auto [index, value] : {std::pair{Ensemble::direct, 30},
                                {Ensemble::effect, 128},
                                {Ensemble::feedback, -9},
                                {Ensemble::rate, 250},
                                {Ensemble::depth, 0},
                                {Ensemble::delay, 20}})
        expect_change_waits_for_restart<Ensemble>(params, index, static_cast<std::int16_t>(value));
}

// The defaults are checked against a set one value short, a rate of 0, and then a valid start.
TEST(Ensemble, StartRefusesAShortSetAndRateZero) { expect_start_refuses_bad_input<Ensemble>(chorus_params({})); }

}  // namespace
}  // namespace fxtest
