/*
 * Checks the compressor's gain path on fixed buffers: a smoothed stereo level is compared with the
 * threshold level, the gain falls toward a target set by the ratio over the attack time, and rises
 * back to unity over the release time. Expected outputs come from first_frame_where, falling_gain
 * and rising_gain, driven by hand-computed frame counts. Gains are in 1/256 and applied as (x * g)
 * >> 8, so a constant input of 16384 shows a gain g as 64 g and an input of 256 shows it
 * unchanged.
 */
#include "compressor_dsp.h"

#include <gtest/gtest.h>

#include "effect_buffers.h"
#include "gain_ramp_model.h"

namespace fxtest {
namespace {

using fx::Compressor;

// Argument order matches the parameter slots threshold, attack, release, ratio; the ratio is in
// tenths, so 20 means 2:1.
Params compressor(int threshold_db, int attack_ms, int release_ms, int ratio_tenths) {
    return {static_cast<std::int16_t>(threshold_db), static_cast<std::int16_t>(attack_ms),
            static_cast<std::int16_t>(release_ms), static_cast<std::int16_t>(ratio_tenths)};
}

Samples compressed(const Params& params, const Samples& input, std::uint32_t rate = 44100) {
    return run_fresh<fx::Compressor>(params, rate, input);
}

TEST(Compressor, UnityRatioOrFullScaleThresholdLeavesTheBufferAlone) {
    const Samples input = varied(30000, 1);
    // A ratio of 10 is 1:1 and 3 tenths lies below it, while thresholds of 0 and 12 dB are never
    // crossed by 16-bit input; each case must return the input bit for bit.
    for (const Params& p :
         {compressor(-40, 5, 5, 10), compressor(0, 5, 5, 100), compressor(-96, 0, 0, 3), compressor(12, 5, 5, 50)}) {
        EXPECT_EQ(compressed(p, input), input)
            << "threshold " << p[Compressor::threshold] << ", ratio " << p[Compressor::ratio];
    }
}

// Target gain in 1/256 for a ratio in tenths: 2:1 gives 230, 5.5:1 gives 140, and 10:1 and 15:1
// both give 25; for example 16384 * 230 >> 8 = 14720 = 64 * 230.
struct TargetCase {
    int ratio;
    std::int32_t gain;
};

// With no attack, a constant 16384 (gain g gives 64 g) is compressed to the
// target from the first frame.
TEST(Compressor, RatioSetsTheTargetGain) {
    for (const TargetCase c : {TargetCase{20, 230}, {55, 140}, {100, 25}, {150, 25}}) {
        const Samples out = compressed(compressor(-96, 0, 0, c.ratio), constant(100, 16384, 16384));
        EXPECT_EQ(out, constant(100, static_cast<std::int16_t>(64 * c.gain), static_cast<std::int16_t>(64 * c.gain)))
            << "ratio " << c.ratio;
    }
}

struct OnsetCase {
    int threshold_db;
    std::int32_t threshold_level;
    std::int16_t left;
    std::int16_t right;
};

// A constant input raises the smoothed level; compression starts at the
// first frame whose level is strictly above the threshold level.
TEST(Compressor, CompressionStartsWhenTheLevelExceedsTheThreshold) {
    // threshold_level is the linear level matching threshold_db; a negative full-scale input must
    // reach the onset at the same frame as a positive one.
    const OnsetCase cases[] = {
        {-1, 29203, 32767, 32767},   {-6, 16422, 32767, 32767},
        {-6, 16422, -32768, -32768}, {-20, 3276, 3288, 3288},  // reaches 3276 exactly before exceeding it
        {-40, 327, 500, 500},        {-90, 1, 8, 8},           // settles at 1: never above
        {-40, 327, 20000, -20000},                             // opposite channels cancel in the detector
    };
    for (const OnsetCase& c : cases) {
        const Samples input = constant(400, c.left, c.right);
        // value_or(400) covers inputs whose level never exceeds the threshold level, so the whole
        // buffer must pass untouched.
        const std::size_t onset = first_frame_where(input, c.threshold_level, true).value_or(400);
        const Samples out = compressed(compressor(c.threshold_db, 0, 0, 20), input);
        for (std::size_t i = 0; i < 400; ++i) {
            // Ratio 20 gives gain 230 at every threshold; for -32768 the arithmetic shift gives
            // -29440.
            const std::int16_t want = i < onset ? c.left : static_cast<std::int16_t>((c.left * 230) >> 8);
            ASSERT_EQ(left_at(out, i), want)
                << "threshold " << c.threshold_db << ", input " << c.left << ", frame " << i;
        }
    }
}

TEST(Compressor, SmoothedLevelOfFullScaleSettlesJustBelowIt) {
    EXPECT_EQ(smoothed_levels(constant(200, 32767, 32767)).back(), 32753);
}

// frames is the ramp length, rate times milliseconds over 1000, truncated: 22050 Hz at 1 ms gives
// 22, and 0 ms gives 0, a jump straight to the target.
struct RampCase {
    std::uint32_t rate;
    int ms;
    std::int32_t frames;
};

// Ratio 10:1 aims at 25; a constant 16384 shows the gain g as 64 g.
TEST(Compressor, AttackFallsLinearlyToTheTarget) {
    for (const RampCase c : {RampCase{44100, 100, 4410}, {48000, 10, 480}, {22050, 1, 22}, {8000, 0, 0}}) {
        const Samples out = compressed(compressor(-96, c.ms, 0, 100), constant(5000, 16384, 16384), c.rate);
        for (std::int32_t k = 0; k < 5000; ++k) {
            ASSERT_EQ(left_at(out, static_cast<std::size_t>(k)), 64 * falling_gain(256, 25, c.frames, k))
                << c.ms << " ms at " << c.rate << " Hz, frame " << k;
        }
    }
}

// After full compression the input drops to 256, which shows the gain as is.
TEST(Compressor, ReleaseRisesLinearlyBackToUnity) {
    for (const RampCase c : {RampCase{44100, 0, 0}, {44100, 1, 44}, {44100, 10, 441}, {48000, 100, 4800}}) {
        const Samples input = joined({constant(300, 32767, 32767), constant(5000, 256, 256)});
        // quiet is the first frame from 300 on whose level is no longer above 16422, the -6 dB
        // threshold level; the release ramp starts there, not at the drop.
        const std::size_t quiet = first_frame_where(input, 16422, false, 300).value();
        const Samples out = compressed(compressor(-6, 0, c.ms, 100), input, c.rate);
        // Last loud frame at full compression: 32767 * 25 >> 8 = 3199.
        EXPECT_EQ(left_at(out, 299), (32767 * 25) >> 8);
        // While the smoothed level decays the gain holds at 25, and 256 * 25 >> 8 shows it as 25.
        for (std::size_t i = 300; i < quiet; ++i) ASSERT_EQ(left_at(out, i), 25) << "frame " << i;
        for (std::size_t i = quiet; i < frame_count(input); ++i) {
            ASSERT_EQ(left_at(out, i), rising_gain(25, c.frames, static_cast<std::int32_t>(i - quiet)))
                << c.ms << " ms, frame " << i;
        }
    }
}

// The current gain only follows the falling ramp, so a fall that interrupts
// a rise starts from the gain at which the rise began and stays there.
TEST(Compressor, FallDuringReleaseStartsFromTheGainBeforeTheRise) {
    const Samples input = joined({constant(1000, 32767, 32767), constant(100, 256, 256), constant(600, 32767, 32767)});
    // With 10 ms ramps at 44100 Hz both the attack and the release last 441 frames.
    const std::size_t loud_again = first_frame_where(input, 16422, true, 1100).value();
    const Samples out = compressed(compressor(-6, 10, 10, 100), input);
    const std::int16_t at_target = (32767 * 25) >> 8;
    EXPECT_GT(left_at(out, loud_again - 1), at_target) << "the rise was under way";
    // From loud_again on every frame stays at 3199: the gain is back at 25 at once instead of
    // falling from the partly risen value.
    for (std::size_t i = loud_again; i < frame_count(input); ++i) ASSERT_EQ(left_at(out, i), at_target);
}

TEST(Compressor, BothChannelsGetTheSameGain) {
    // Both channels are scaled by 25/256: 16384 gives 1600 and -8192 gives -800.
    const Samples out = compressed(compressor(-96, 0, 0, 100), constant(10, 16384, -8192));
    EXPECT_EQ(out, constant(10, 64 * 25, -32 * 25));
}

TEST(Compressor, RestartResetsLevelAndGainAndAppliesChanges) {
    expect_change_waits_for_restart<fx::Compressor>(compressor(-20, 5, 5, 40), Compressor::ratio, 100);

    fx::Compressor c;
    ASSERT_TRUE(c.start(compressor(-6, 0, 100, 100), 44100));
    run(c, constant(300, 32767, 32767));
    // The loud buffer left the gain at its target; this second start must reset level and gain, so
    // the quiet buffer comes out unchanged.
    ASSERT_TRUE(c.start(compressor(-6, 0, 100, 100), 44100));
    EXPECT_EQ(run(c, constant(100, 256, 256)), constant(100, 256, 256)) << "no release ramp after a restart";
}

TEST(Compressor, BufferSizeDoesNotMatter) {
    expect_buffer_size_does_not_matter<fx::Compressor>(compressor(-30, 3, 20, 60), 44100);
}

TEST(Compressor, StartRefusesBadInput) { expect_start_refuses_bad_input<fx::Compressor>(); }

}  // namespace
}  // namespace fxtest
