/*
 * Checks the noise gate against the independent model in gain_ramp_model.h: thresholds low enough
 * to leave the buffer untouched, linear attack and release ramps at several rates and lengths, a
 * detector fed the mean of both channels, and restart behaviour. The shared helpers then check
 * buffer-size independence and refusal of bad start input. gate() packs the threshold in dB, the
 * attack in ms and the release in ms, in that order, and gated() runs them through a newly started
 * effect.
 */
#include "noisegate_dsp.h"

#include <gtest/gtest.h>

#include "effect_buffers.h"
#include "gain_ramp_model.h"

namespace fxtest {
namespace {

Params gate(int threshold_db, int attack_ms, int release_ms) {
    return {static_cast<std::int16_t>(threshold_db), static_cast<std::int16_t>(attack_ms),
            static_cast<std::int16_t>(release_ms)};
}

Samples gated(const Params& params, const Samples& input, std::uint32_t rate = 44100) {
    return run_fresh<fx::NoiseGate>(params, rate, input);
}

struct NeutralCase {
    int threshold_db;
    bool untouched;
};

// Below -90 dB the threshold level is 0 and nothing is gated.
TEST(NoiseGate, LowestThresholdsLeaveTheBufferAlone) {
    const Samples input = varied(30000, 2);
    // The boundary sits between -91 and -90 dB: at -90 the input is altered, while -91 and
    // anything lower pass it through unchanged.
    for (const NeutralCase c : {NeutralCase{-96, true}, {-91, true}, {-200, true}, {-90, false}}) {
        EXPECT_EQ(gated(gate(c.threshold_db, 50, 1), input) == input, c.untouched) << c.threshold_db << " dB";
    }
}

struct RampCase {
    std::uint32_t rate;
    int ms;
    std::int32_t frames;
};

// A constant 256 below the threshold shows the gain as is.
TEST(NoiseGate, AttackFadesOutLinearly) {
    // A ramp is rate × ms / 1000 frames, truncated; for example, 10 ms at 44100 Hz is 441 frames.
    // At 0 ms, falling_gain has k < 0 false, so the gain is 0 from frame 0 on.
    for (const RampCase c : {RampCase{44100, 0, 0}, {44100, 10, 441}, {48000, 100, 4800}, {44100, 200, 4410}}) {
        const Samples out = gated(gate(-20, c.ms, 0), constant(6000, 256, 256), c.rate);
        for (std::int32_t k = 0; k < 6000; ++k) {
            ASSERT_EQ(left_at(out, static_cast<std::size_t>(k)), falling_gain(256, 0, c.frames, k))
                << c.ms << " ms at " << c.rate << " Hz, frame " << k;
        }
    }
}

// Closed on 256, then opened by 16384, which shows the gain g as 64 g.
TEST(NoiseGate, ReleaseFadesInLinearly) {
    // At 44100 Hz, 1 ms truncates 44.1 to 44 frames. The attack is 0, so the quiet opening 500
    // frames close the gate at once.
    for (const RampCase c : {RampCase{44100, 0, 0}, {44100, 1, 44}, {44100, 10, 441}, {48000, 100, 4800}}) {
        const Samples input = joined({constant(500, 256, 256), constant(6000, 16384, 16384)});
        // The gate opens on the first frame after the quiet part whose smoothed level rises above
        // 3276, the level the test uses for -20 dB. The smoother makes this several frames after
        // frame 500.
        const std::size_t open = first_frame_where(input, 3276, true, 500).value();
        const Samples out = gated(gate(-20, 0, c.ms), input, c.rate);
        for (std::size_t i = 0; i < open; ++i) ASSERT_EQ(left_at(out, i), 0) << "frame " << i;
        for (std::size_t i = open; i < frame_count(input); ++i) {
            ASSERT_EQ(left_at(out, i), 64 * rising_gain(0, c.frames, static_cast<std::int32_t>(i - open)))
                << c.ms << " ms, frame " << i;
        }
    }
}

TEST(NoiseGate, OppositeChannelsCancelInTheDetectorAndAreGated) {
    // The mean of 16000 and -16000 is 0, so the detector hears silence and both loud channels are
    // gated to 0.
    EXPECT_EQ(gated(gate(-40, 0, 0), constant(50, 16000, -16000)), constant(50, 0, 0));
}

TEST(NoiseGate, RestartOpensAtUnityAndAppliesChanges) {
    expect_change_waits_for_restart<fx::NoiseGate>(gate(-40, 5, 5), fx::NoiseGate::threshold, -20);

    const Samples loud = constant(100, 16384, 16384);
    fx::NoiseGate g;
    ASSERT_TRUE(g.start(gate(-60, 0, 100), 44100));
    run(g, constant(100, 256, 256));
    EXPECT_NE(run(g, loud), loud) << "fading in from silence";
    run(g, constant(100, 0, 0));
    // A restart sets the gain back to unity, so the loud buffer passes unchanged even though
    // silence had just closed the gate. Without the restart, the earlier run showed a 100 ms fade
    // in.
    ASSERT_TRUE(g.start(gate(-60, 0, 100), 44100));
    EXPECT_EQ(run(g, loud), loud) << "no fade in after a restart";
}

TEST(NoiseGate, BufferSizeDoesNotMatter) { expect_buffer_size_does_not_matter<fx::NoiseGate>(gate(-50, 4, 30), 44100); }

TEST(NoiseGate, StartRefusesBadInput) { expect_start_refuses_bad_input<fx::NoiseGate>(); }

}  // namespace
}  // namespace fxtest
