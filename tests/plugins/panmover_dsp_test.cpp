#include "panmover_dsp.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "effect_buffers.h"

namespace fxtest {
namespace {

using fx::PanMover;
using enum fx::PanMover::Mode;

Params pan(int speed_ms, int pan_mode, int depth_value, int hold_ms) {
    return {static_cast<std::int16_t>(speed_ms), static_cast<std::int16_t>(pan_mode),
            static_cast<std::int16_t>(depth_value), static_cast<std::int16_t>(hold_ms)};
}

Samples panned(const Params& params, const Samples& input, std::uint32_t rate = 44100) {
    return run_fresh<fx::PanMover>(params, rate, input);
}

// A constant 16384 on both channels comes out as 128 times the gains.
struct Gains {
    int left;
    int right;
    bool operator==(const Gains&) const = default;
};

std::vector<Gains> gains_over(const Params& params, std::size_t frames, std::uint32_t rate = 44100) {
    const Samples out = panned(params, constant(frames, 16384, 16384), rate);
    std::vector<Gains> gains;
    for (std::size_t i = 0; i < frames; ++i) gains.push_back({left_at(out, i) / 128, right_at(out, i) / 128});
    return gains;
}

// At 12800 Hz a 100 ms sweep over the whole table holds each index for 10
// frames, so every pair of gains can be read.
TEST(PanMover, PanTableHoldsTheGainPairs) {
    const std::vector<Gains> frames = gains_over(pan(100, left_to_right, 128, 1), 1281, 12800);
    std::vector<Gains> table;
    for (std::size_t i = 0; i <= 128; ++i) table.push_back(frames[10 * i]);
    int left_sum = 0, right_sum = 0, left_moment = 0, right_moment = 0;
    for (int i = 0; i <= 128; ++i) {
        left_sum += table[i].left;
        right_sum += table[i].right;
        left_moment += i * table[i].left;
        right_moment += i * table[i].right;
    }
    EXPECT_EQ(table.front(), (Gains{128, 0}));
    EXPECT_EQ(table[64], (Gains{110, 110}));
    EXPECT_EQ(table.back(), (Gains{0, 128}));
    EXPECT_EQ(table[27], (Gains{122, 87})) << "the right gain dips after index 27";
    EXPECT_EQ(table[28], (Gains{122, 81}));
    EXPECT_EQ(left_sum, 12618);
    EXPECT_EQ(right_sum, 12550);
    EXPECT_EQ(left_moment, 668826);
    EXPECT_EQ(right_moment, 942847);
}

struct PathCase {
    int pan_mode;
    int depth_value;
    int hold_ms;
    std::size_t frame;
    Gains gains;  // of the pan index noted
};

// At 44100 Hz a 100 ms sweep is 4410 frames, a 20 ms hold 882 and the glide
// back 441.
TEST(PanMover, PanIndexFollowsTheSweepPauseAndReturn) {
    const Gains idx0{128, 0}, idx1{128, 1}, idx32{121, 89}, idx63{111, 109}, idx64{110, 110}, idx96{92, 120},
        idx127{1, 128}, idx128{0, 128};
    const PathCase cases[] = {
        // Back and forth starts in the middle, rising, and pauses at each end.
        {back_and_forth, 128, 20, 0, idx64},
        {back_and_forth, 128, 20, 2205, idx128},
        {back_and_forth, 128, 20, 3087, idx128},
        {back_and_forth, 128, 20, 3088, idx127},
        {back_and_forth, 128, 20, 5292, idx64},
        {back_and_forth, 128, 20, 7497, idx0},
        {back_and_forth, 64, 20, 0, idx64},
        {back_and_forth, 64, 20, 2205, idx96},
        {back_and_forth, 64, 20, 7497, idx32},
        {back_and_forth, 0, 20, 3000, idx64},
        // Left to right: sweep, pause at the right, glide back in the last 10 ms.
        {left_to_right, 128, 20, 0, idx0},
        {left_to_right, 128, 20, 2205, idx64},
        {left_to_right, 128, 20, 4409, idx127},
        {left_to_right, 128, 20, 4410, idx128},
        {left_to_right, 128, 20, 4851, idx128},
        {left_to_right, 128, 20, 4852, idx127},
        {left_to_right, 128, 20, 5071, idx64},
        {left_to_right, 128, 20, 5292, idx0},
        {left_to_right, 128, 20, 7497, idx64},
        // A hold shorter than the glide starts the glide at once, part-way.
        {left_to_right, 128, 5, 4410, idx128},
        {left_to_right, 128, 5, 4411, idx63},
        {left_to_right, 128, 5, 4630, idx0},
        // Right to left mirrors it.
        {right_to_left, 128, 20, 0, idx128},
        {right_to_left, 128, 20, 2205, idx64},
        {right_to_left, 128, 20, 4410, idx0},
        {right_to_left, 128, 20, 4851, idx0},
        {right_to_left, 128, 20, 4852, idx1},
        {right_to_left, 128, 20, 5071, idx64},
        {right_to_left, 128, 20, 5292, idx128},
    };
    for (const PathCase& c : cases) {
        const std::vector<Gains> g = gains_over(pan(100, c.pan_mode, c.depth_value, c.hold_ms), c.frame + 1);
        EXPECT_EQ(g[c.frame], c.gains) << "mode " << c.pan_mode << ", depth " << c.depth_value << ", hold " << c.hold_ms
                                       << " ms, frame " << c.frame;
    }
}

// The gain of each frame scales any signal, negative samples included.
TEST(PanMover, GainsApplyToEachChannel) {
    const Params p = pan(150, back_and_forth, 100, 3);
    const std::vector<Gains> g = gains_over(p, 20000);
    const Samples input = varied(20000, 20);
    const Samples out = panned(p, input);
    for (std::size_t i = 0; i < 20000; ++i) {
        ASSERT_EQ(left_at(out, i), (left_at(input, i) * g[i].left) >> 7) << "frame " << i;
        ASSERT_EQ(right_at(out, i), (right_at(input, i) * g[i].right) >> 7) << "frame " << i;
    }
}

TEST(PanMover, OutOfRangeValuesAreClamped) {
    const Samples input = varied(30000, 21);
    EXPECT_EQ(panned(pan(50, 7, 200, 0), input), panned(pan(100, right_to_left, 128, 1), input));
    EXPECT_EQ(panned(pan(9000, -1, -10, 6000), input), panned(pan(5000, back_and_forth, 0, 5000), input));
}

// Below 100 Hz the glide and below 10 Hz the sweep would be 0 frames long.
TEST(PanMover, OddRatesRunCleanly) {
    const Samples input = varied(5000, 22);
    for (std::uint32_t rate : {1u, 5u, 50u, 99u, 100u, 999u}) {
        for (int m : {back_and_forth, left_to_right, right_to_left}) {
            const Samples out = panned(pan(100, m, 128, 1), input, rate);
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_LE(std::abs(out[i]), std::abs(input[i])) << rate << " Hz, mode " << m << ", sample " << i;
            }
        }
    }
    // HOLD 1 ms is no frame at all at 500 Hz: each 50-frame sweep starts again at once.
    const std::vector<Gains> g = gains_over(pan(100, left_to_right, 128, 1), 200, 500);
    EXPECT_EQ(g[50], (Gains{0, 128}));
    EXPECT_EQ(g[51], (Gains{128, 0}));
    EXPECT_EQ(g[102], (Gains{128, 0}));
}

TEST(PanMover, RestartBeginsAnewAndAppliesChanges) {
    expect_change_waits_for_restart<fx::PanMover>(pan(100, back_and_forth, 128, 20), PanMover::mode, right_to_left);
}

TEST(PanMover, BufferSizeDoesNotMatter) {
    expect_buffer_size_does_not_matter<fx::PanMover>(pan(200, left_to_right, 90, 30), 44100);
}

TEST(PanMover, StartRefusesBadInput) { expect_start_refuses_bad_input<fx::PanMover>(); }

}  // namespace
}  // namespace fxtest
