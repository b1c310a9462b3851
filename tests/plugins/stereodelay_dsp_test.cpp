/*
 * Checks the StereoDelay effect by feeding impulses and short signals and comparing every output
 * sample with values worked out by hand. echo_train gives the expected size of each echo in turn.
 * The tests place those echoes at the delay frames for the normal, stereo and pan modes. They also
 * cover ring sizes at high rates, saturation, live changes, clamping of stored values and the
 * start-up checks from effect_probes.h.
 */
#include "stereodelay_dsp.h"

#include <gtest/gtest.h>

#include <string>

#include "effect_probes.h"

namespace fxtest {
namespace {

using fx::StereoDelay;

// Starts from StereoDelay::defaults and overrides the listed (index, value) pairs.
Params delay_params(std::initializer_list<std::pair<int, int>> changes) {
    return params_with(StereoDelay::defaults, changes);
}

// The echoes of one impulse: the k-th arrives k delays late, each the
// previous one times FEEDBACK × 128/100 in 1/128.
std::vector<int> echo_train(int first, int feedback_percent, int count) {
    // 50% becomes 64/128, so 20000 gives 10000, then 5000. 100% becomes 128, so the echo never
    // shrinks; 0% leaves only the first echo.
    const int feedback = feedback_percent * 128 / 100;
    std::vector<int> echoes{first};
    while (static_cast<int>(echoes.size()) < count) echoes.push_back((echoes.back() * feedback) >> 7);
    return echoes;
}

struct ImpulseCase {
    std::string what;
    int mode;
    int time_ms;
    int feedback;
    std::uint32_t rate;
    // Expected echo spacing in frames, per side.
    std::size_t left_delay;
    std::size_t right_delay;
    friend void PrintTo(const ImpulseCase& c, std::ostream* os) { *os << c.what; }
};

class StereoDelayImpulse : public ::testing::TestWithParam<ImpulseCase> {};

TEST_P(StereoDelayImpulse, EchoesArriveWhereAndAsLoudAsTheFeedbackSays) {
    const ImpulseCase& c = GetParam();
    // Effect and direct act in 1/128 here, as the expected values use >> 7.
    const int effect = 100;
    const int direct = 90;
    const std::int16_t in_left = 20000;
    const std::int16_t in_right = -12000;
    const int echoes = 4;
    const Samples out = run_in_pieces<StereoDelay>(delay_params({{StereoDelay::time, c.time_ms},
                                                                 {StereoDelay::feedback, c.feedback},
                                                                 {StereoDelay::mode, c.mode},
                                                                 {StereoDelay::effect, effect},
                                                                 {StereoDelay::direct, direct}}),
                                                   c.rate, impulse(c.left_delay * echoes + 1, in_left, in_right));

    Samples expected(out.size());
    // Dry sample at frame 0: 20000 × 90 >> 7 = 14062.
    expected[0] = static_cast<std::int16_t>((in_left * direct) >> 7);
    expected[1] = static_cast<std::int16_t>((in_right * direct) >> 7);
    const auto left_echoes = echo_train(in_left, c.feedback, echoes);
    // One more echo is computed on the right, because a shorter right delay can fit more echoes in
    // the buffer.
    const auto right_echoes = echo_train(in_right, c.feedback, echoes + 1);
    for (std::size_t k = 1; k <= left_echoes.size(); ++k)
        expected[2 * k * c.left_delay] = static_cast<std::int16_t>((left_echoes[k - 1] * effect) >> 7);
    // Right echoes run until the buffer ends instead of for a fixed count.
    for (std::size_t k = 1; 2 * k * c.right_delay + 1 < expected.size(); ++k)
        expected[2 * k * c.right_delay + 1] = static_cast<std::int16_t>((right_echoes[k - 1] * effect) >> 7);
    EXPECT_EQ(first_difference(out, expected), -1) << c.what;
}

// Stereo mode shortens the right delay by 5 ms: at 1000 Hz 100 frames become 95, and at 44100 Hz
// 500 ms gives 22050 frames on the left and floor(495 × 44.1) = 21829 on the right.
INSTANTIATE_TEST_SUITE_P(
    Cases, StereoDelayImpulse,
    ::testing::Values(ImpulseCase{"normal, half feedback", StereoDelay::normal, 100, 50, 1000, 100, 100},
                      ImpulseCase{"normal, feedback 100 never decays", StereoDelay::normal, 37, 100, 1000, 37, 37},
                      ImpulseCase{"normal, no feedback: one echo", StereoDelay::normal, 20, 0, 1000, 20, 20},
                      ImpulseCase{"stereo: the right delay is 5 ms shorter", StereoDelay::stereo, 100, 70, 1000, 100,
                                  95},
                      ImpulseCase{"stereo at 44100 Hz", StereoDelay::stereo, 500, 30, 44100, 22050, 21829}),
    [](const auto& info) { return std::to_string(info.index); });

struct LongestCase {
    std::uint32_t rate;
    std::size_t frames;
    friend void PrintTo(const LongestCase& c, std::ostream* os) { *os << c.rate << " Hz"; }
};

class StereoDelayLongest : public ::testing::TestWithParam<LongestCase> {};

// Up to 48000 Hz the longest delay fits the 65536-frame ring; above, the ring
// grows instead of wrapping the delay short.
TEST_P(StereoDelayLongest, FitsItsRing) {
    const LongestCase& c = GetParam();
    const Samples out = run_in_pieces<StereoDelay>(
        delay_params({{StereoDelay::time, 1360}, {StereoDelay::effect, 128}, {StereoDelay::direct, 0}}), c.rate,
        impulse(c.frames + 1, 9000, -9000));
    Samples expected(out.size());
    expected[2 * c.frames] = 9000;
    expected[2 * c.frames + 1] = -9000;
    EXPECT_EQ(first_difference(out, expected), -1) << c.rate;
}

// 1360 ms is 59976 frames at 44100 Hz, 65280 at 48000 and 130560 at 96000. Effect 128 and direct 0
// make the single echo equal to the input.
INSTANTIATE_TEST_SUITE_P(Rates, StereoDelayLongest,
                         ::testing::Values(LongestCase{44100, 59976}, LongestCase{48000, 65280},
                                           LongestCase{96000, 130560}));

// Effect 0 must pass the input through and record nothing. After effect is raised, 2000 frames of
// silence, far longer than the 441-frame delay, must still come out silent.
TEST(StereoDelay, EffectZeroLeavesTheBufferAndTheRingsUntouched) {
    for (int mode : {StereoDelay::normal, StereoDelay::stereo, StereoDelay::pan}) {
        LiveInstance<StereoDelay> delay(
            delay_params({{StereoDelay::time, 10}, {StereoDelay::mode, mode}, {StereoDelay::effect, 0}}), 44100);
        const Samples in = varied(3000, 7);
        EXPECT_EQ(first_difference(delay.process(in), in), -1) << "mode " << mode;

        delay.change({{StereoDelay::effect, 128}});
        EXPECT_EQ(first_difference(delay.process(Samples(2000)), Samples(2000)), -1)
            << "mode " << mode << ": nothing was recorded";
    }
}

// Delay is 50 frames at 1000 Hz and left is held at 20000. The first echo is 20000; from frame 100
// on, input plus full feedback makes 40000, which must saturate to 32767.
TEST(StereoDelay, FullFeedbackSaturatesInsteadOfWrapping) {
    const std::size_t period = 50;
    Samples in(period * 6 * 2);
    for (std::size_t i = 0; i < in.size(); i += 2) in[i] = 20000;
    const Samples out = run_in_pieces<StereoDelay>(delay_params({{StereoDelay::time, 50},
                                                                 {StereoDelay::feedback, 100},
                                                                 {StereoDelay::effect, 128},
                                                                 {StereoDelay::direct, 0}}),
                                                   1000, in);
    EXPECT_EQ(left_at(out, period), 20000);
    for (std::size_t frame = 2 * period; frame < 6 * period; ++frame) ASSERT_EQ(left_at(out, frame), 32767) << frame;
}

// In PAN mode the mixed echo goes to one side and the sides swap every delay
// period, the first swap at the first echo; the other side keeps its scaled
// dry signal.
TEST(StereoDelay, PanModeAlternatesTheEchoBetweenTheSides) {
    const std::size_t period = 40;
    const Samples out = run_in_pieces<StereoDelay>(delay_params({{StereoDelay::time, 40},
                                                                 {StereoDelay::feedback, 100},
                                                                 {StereoDelay::mode, StereoDelay::pan},
                                                                 {StereoDelay::effect, 128},
                                                                 {StereoDelay::direct, 64}}),
                                                   1000, impulse(4 * period + 1, 10000, 6000));
    Samples expected(out.size());
    // Direct 64 halves the dry samples to 5000 and 3000.
    expected[0] = 5000;
    expected[1] = 3000;
    // The first echo (k = 1) lands on the right, then left, right, left; feedback 100 keeps each
    // one at 8000.
    for (std::size_t k = 1; k <= 4; ++k) expected[2 * k * period + (k % 2)] = 8000;  // (10000 + 6000) / 2
    EXPECT_EQ(first_difference(out, expected), -1);
}

// The impulse recorded under the 100-frame delay is read 60 frames back as soon as the time
// changes, and at the new level: 10000 × 64 >> 7 = 5000.
TEST(StereoDelay, LiveChangesApplyAtOnceAndKeepTheEchoes) {
    LiveInstance<StereoDelay> delay(
        delay_params({{StereoDelay::time, 100}, {StereoDelay::effect, 128}, {StereoDelay::direct, 0}}), 1000);
    delay.process(impulse(50, 10000, 10000));
    delay.change({{StereoDelay::time, 60}, {StereoDelay::effect, 64}});
    const Samples out = delay.process(Samples(2 * 50));
    EXPECT_EQ(left_at(out, 10), 5000) << "the recorded impulse, 60 frames back, at the new level";
    EXPECT_EQ(right_at(out, 10), 5000);
}

// After 500 frames at a 1000-frame delay, cutting it to 100 puts the echo of the impulse at frame
// 450 on frame 550, which is frame 50 of the next block.
TEST(StereoDelay, ShorteningTheDelayInPanModeSwapsSidesAtOnce) {
    LiveInstance<StereoDelay> delay(delay_params({{StereoDelay::time, 1000},
                                                  {StereoDelay::mode, StereoDelay::pan},
                                                  {StereoDelay::effect, 128},
                                                  {StereoDelay::direct, 0}}),
                                    1000);
    delay.process(impulse(500, 10000, 10000, 450));
    delay.change({{StereoDelay::time, 100}});
    const Samples out = delay.process(Samples(2 * 100));
    EXPECT_EQ(right_at(out, 50), 10000) << "the period counter, already past 100, swapped sides at once";
    EXPECT_EQ(left_at(out, 50), 0);
}

// Time 30000 clamps to 1360 frames, feedback -40 to 0, mode 9 to pan, effect 500 to full and
// direct -3 to 0.
TEST(StereoDelay, StoredValuesOutsideTheirRangesAreClamped) {
    const Samples out = run_in_pieces<StereoDelay>(delay_params({{StereoDelay::time, 30000},
                                                                 {StereoDelay::feedback, -40},
                                                                 {StereoDelay::mode, 9},
                                                                 {StereoDelay::effect, 500},
                                                                 {StereoDelay::direct, -3}}),
                                                   1000, impulse(1361 * 2 + 1, 10000, 0));
    Samples expected(out.size());
    expected[2 * 1360 + 1] = 5000;  // PAN mode, 1360 frames, no feedback, no dry signal
    EXPECT_EQ(first_difference(out, expected), -1);
}

TEST(StereoDelay, StartRefusesAShortSetAndRateZero) { expect_start_refuses_bad_input<StereoDelay>(delay_params({})); }

TEST(StereoDelay, ModeChangeWaitsForARestart) {
    expect_change_waits_for_restart<StereoDelay>(delay_params({{StereoDelay::feedback, 60}}), StereoDelay::mode,
                                                 StereoDelay::pan);
}

}  // namespace
}  // namespace fxtest
