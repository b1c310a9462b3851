/*
 * Checks the Reverb effect against a plain model and against echoes and reflections traced by
 * hand. ReverbModel recomputes the whole output from full per-frame histories, using the same
 * fixed-point steps: feedback lines, a one-pole lowpass, one all-pass per side, early reflections
 * and the dry/wet mix. The parameterised suite then compares the effect, run in pieces, with the
 * model sample for sample. The remaining tests fix the frame and size of single echoes and
 * reflections, and cover clamping of stored values, live changes, saturation, the EFFECT 0 bypass
 * and start-up checks, mostly through helpers from effect_probes.h.
 */
#include "reverb_dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "effect_probes.h"

namespace fxtest {
namespace {

using fx::Reverb;
using fx::sat16;

// Starts from Reverb::defaults and overrides the listed (parameter index, value) pairs; an empty
// list gives the defaults.
Params reverb_params(std::initializer_list<std::pair<int, int>> changes) {
    return params_with(Reverb::defaults, changes);
}

// The reverberator as plain recurrences over whole histories (no rings), for
// one parameter set.
class ReverbModel {
public:
    ReverbModel(const Params& p, std::uint32_t rate) : p_(p), rate_(rate) {}

    // Walks every frame in order and indexes each history by absolute frame, so a read d frames
    // back is a plain vector index. Reads before frame 0 give 0 through past, which is how the
    // model starts silent. Returns interleaved left/right samples, the same size as the input.
    Samples run(const Samples& in) const {
        const std::size_t frames = frame_count(in);
        // One history per feedback line; only the first diffusion of them are ever used.
        std::vector<std::vector<int>> lines(8, std::vector<int>(frames));
        std::vector<int> early(frames), left_allpass(frames), right_allpass(frames);
        const std::array<int, 8> line_ms{50, 56, 61, 68, 72, 78, 80, 86};
        const std::array<std::pair<int, int>, 8> damping{
            {{256, 0}, {224, 32}, {160, 96}, {128, 128}, {64, 192}, {32, 224}, {200, 56}, {100, 156}}};
        // Reflection taps as (distance in frames, weight in 1/256). The distances do not scale
        // with the rate, which the 96000 and 22050 Hz reflection cases depend on.
        const std::array<std::pair<long, int>, 7> taps{
            {{441, 54}, {877, 55}, {1561, 44}, {1716, 34}, {1826, 39}, {3083, 40}, {3510, 13}}};
        // Per-pass line gain in 1/256, truncated: decay 78 gives 256 × 1/256 = 1, and decay 9999
        // gives 245.
        const int gain = static_cast<int>(256 * std::pow(1.0 / 256, 78.0 / p_[Reverb::decay]));
        // Brightness 100 maps to 256, which passes the line sum unchanged. Brightness 0 maps to 0,
        // which holds lowpass at its starting 0.
        const int bright = p_[Reverb::brightness] * 256 / 100;
        const int g = p_[Reverb::feedback];
        // A pre-delay that rounds to zero frames reads 16384 frames back on the left instead. The
        // right side always adds 12 ms, for example 528 frames at 44100 Hz.
        const long left_delay = even(p_[Reverb::pre_delay]) == 0 ? 16384 : even(p_[Reverb::pre_delay]);
        const long right_delay = even(p_[Reverb::pre_delay] + 12);
        int lowpass = 0;
        Samples out(in.size());
        for (long n = 0; n < static_cast<long>(frames); ++n) {
            const int dry_left = left_at(in, n);
            const int dry_right = right_at(in, n);
            int reflections = 0;
            // The early history is written only while reflections are on, so an impulse fed while
            // they are off is never reflected later.
            if (p_[Reverb::early_reflections] != 0) {
                early[n] = (dry_left + dry_right) >> 2;
                for (auto [distance, weight] : taps)
                    reflections = sat16(reflections + ((weight * past(early, n - distance)) >> 8));
            }
            int sum = 0;
            for (int i = 0; i < p_[Reverb::diffusion]; ++i) {
                const long length = even(line_ms[i]);
                const int newer = past(lines[i], n - length);
                sum = sat16(sum + newer);
                const int damped =
                    scaled(newer, damping[i].first) + scaled(past(lines[i], n - length - 1), damping[i].second);
                // Each line takes a sixteenth of the summed dry input (2000 for a 16000 impulse on
                // both sides) plus its damped output times gain.
                lines[i][n] = sat16(((dry_left + dry_right) >> 4) + scaled(damped, gain));
            }
            // One-pole lowpass on the line sum, with bright as the weight of the new value.
            lowpass = sat16(scaled(sum, bright) + scaled(lowpass, 256 - bright));
            // Scales reflections by 9 × early_reflections / 256, clamping the product to 24 bits
            // before the shift so the result fits 16 bits. At 256 this is reflections × 9.
            const int t = std::clamp(reflections * 9 * p_[Reverb::early_reflections], -0x800000, 0x7FFFFF) >> 8;
            // Both sides feed the same lowpass value into their own all-pass and differ only in
            // delay.
            out[2 * n] = mix(dry_left, allpass(left_allpass, n, left_delay, lowpass, g), t);
            out[2 * n + 1] = mix(dry_right, allpass(right_allpass, n, right_delay, lowpass, g), t);
        }
        return out;
    }

private:
    // Converts ms to frames and floors to an even count: 12 ms at 44100 Hz is 529200 / 2000 = 264,
    // times 2 = 528; 50 ms is 2204.
    long even(int ms) const { return static_cast<long>(ms) * rate_ / 2000 * 2; }
    static int past(const std::vector<int>& history, long n) { return n >= 0 ? history[n] : 0; }
    // Multiplies by level/256 and saturates. The right shift floors, so negative products round
    // down.
    static int scaled(int value, int level) { return sat16((value * level) >> 8); }
    // All-pass with coefficient g in 1/256: the history stores input + g × delayed, and the output
    // is -g × input + (1 - g²) × delayed. With g 0 the delayed value passes unchanged; with g 256
    // the second weight is (65536 - 65536) >> 8 = 0.
    static int allpass(std::vector<int>& history, long n, long delay, int input, int g) {
        const int delayed = past(history, n - delay);
        history[n] = sat16(input + scaled(delayed, g));
        return sat16(scaled(input, -g) + scaled(delayed, (65536 - g * g) >> 8));
    }
    // Dry at direct/256 plus wet at 2 × effect/256, saturated, then the reflections added and
    // saturated again. Effect 128 leaves the wet signal at unity.
    std::int16_t mix(int dry, int wet, int reflections) const {
        return sat16(sat16(scaled(dry, p_[Reverb::direct]) + scaled(wet, 2 * p_[Reverb::effect])) + reflections);
    }

    Params p_;
    long rate_;
};

// One model comparison: a label for test output, the sample rate and the full parameter set.
struct ModelCase {
    std::string what;
    std::uint32_t rate;
    Params params;
    friend void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.what; }
};

class ReverbAgainstModel : public ::testing::TestWithParam<ModelCase> {};

// At 48000 Hz and above the longest line no longer fits a 4096-frame ring; the
// rings grow so that every line still reads its own past.
TEST_P(ReverbAgainstModel, MatchesPlainRecurrences) {
    const ModelCase& c = GetParam();
    // Half a second of frames at the case's rate.
    const Samples in = varied(static_cast<std::size_t>(c.rate / 2), 17);
    Reverb reverb;
    ASSERT_TRUE(reverb.start(c.params, c.rate));
    // The effect works in place on a copy, so in stays intact as the model's input.
    Samples out = in;
    process_in_pieces(reverb, out);
    EXPECT_EQ(first_difference(out, ReverbModel(c.params, c.rate).run(in)), -1);
}

// The second case sets brightness 0, which holds the model's lowpass at 0, so that comparison
// covers the dry signal and reflections only. At 96000 Hz a 300 ms pre-delay is 28800 frames, and
// the right side reads even(312) = 29952 frames back.
INSTANTIATE_TEST_SUITE_P(
    Settings, ReverbAgainstModel,
    ::testing::Values(ModelCase{"defaults", 44100, reverb_params({})},
                      ModelCase{"all lines, reflections, dull, no pre-delay", 44100,
                                reverb_params({{Reverb::diffusion, 8},
                                               {Reverb::early_reflections, 256},
                                               {Reverb::brightness, 0},
                                               {Reverb::pre_delay, 0},
                                               {Reverb::effect, 256},
                                               {Reverb::feedback, 256}})},
                      ModelCase{"48000 Hz, all lines", 48000,
                                reverb_params({{Reverb::diffusion, 8},
                                               {Reverb::early_reflections, 120},
                                               {Reverb::brightness, 60},
                                               {Reverb::decay, 9999},
                                               {Reverb::feedback, 200},
                                               {Reverb::direct, 100}})},
                      ModelCase{
                          "96000 Hz, longest pre-delay", 96000,
                          reverb_params({{Reverb::diffusion, 8}, {Reverb::pre_delay, 300}, {Reverb::effect, 200}})}),
    [](const auto& info) { return std::to_string(info.index); });

// Each out-of-range value must act as the limit beside it: diffusion 20 as 8, decay 20 as 50,
// brightness 300 as 100, feedback -9 as 0 and reflections 999 as 256. Two runs of the effect are
// compared, because the model handles at most 8 lines.
TEST(Reverb, StoredValuesBeyondTheRangesActAsTheirLimits) {
    const Samples in = varied(22050, 8);
    const Samples stored = run_fresh<Reverb>(reverb_params({{Reverb::diffusion, 20},
                                                            {Reverb::decay, 20},
                                                            {Reverb::brightness, 300},
                                                            {Reverb::feedback, -9},
                                                            {Reverb::early_reflections, 999}}),
                                             44100, in);
    const Samples limits = run_fresh<Reverb>(reverb_params({{Reverb::diffusion, 8},
                                                            {Reverb::decay, 50},
                                                            {Reverb::brightness, 100},
                                                            {Reverb::feedback, 0},
                                                            {Reverb::early_reflections, 256}}),
                                             44100, in);
    EXPECT_EQ(first_difference(stored, limits), -1);
}

struct EchoCase {
    std::string what;
    std::vector<std::pair<int, int>> live;  // parameter changes after start
    std::size_t line_length;
    // All-pass delay in frames. Echo k (from 0) lands at (k + 1) × line_length + delay on that
    // side.
    std::size_t left_delay;
    std::size_t right_delay;
    std::vector<int> echoes;  // the first, then each one later round the line
    friend void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.what; }
};

class ReverbSingleLine : public ::testing::TestWithParam<EchoCase> {};

// One line, no damping, no all-pass feedback: an impulse of 16000 on both
// sides enters the line as 2000 and comes back round it, each time times the
// line gain.
TEST_P(ReverbSingleLine, EchoesFollowTheLineAndTheAllPassDelays) {
    const EchoCase& c = GetParam();
    LiveInstance<Reverb> reverb(
        reverb_params({{Reverb::diffusion, 1}, {Reverb::feedback, 0}, {Reverb::direct, 0}, {Reverb::effect, 128}}),
        44100);
    for (const auto& [index, value] : c.live) reverb.change({{index, value}});
    // Just long enough for every listed echo on the right side, which has the longer delay.
    const Samples out = reverb.process(impulse(c.line_length * c.echoes.size() + c.right_delay + 1, 16000, 16000));

    // All other samples stay 0: with direct 0 and reflections off, only the echoes reach the
    // output.
    Samples expected(out.size());
    for (std::size_t k = 0; k < c.echoes.size(); ++k) {
        expected[2 * ((k + 1) * c.line_length + c.left_delay)] = static_cast<std::int16_t>(c.echoes[k]);
        expected[2 * ((k + 1) * c.line_length + c.right_delay) + 1] = static_cast<std::int16_t>(c.echoes[k]);
    }
    EXPECT_EQ(first_difference(out, expected), -1) << c.what;
}

// With gain 206, 2000 × 206 >> 8 = 1609, and 1609 × 206 >> 8 = 1294. Gain 245 gives 1914 and 1831,
// and gain 1 gives 7 and then 0. Effect 64 halves the wet path to 1000 and 804. At 44100 Hz, 440
// and 970 frames are the even counts for 10 and 22 ms.
INSTANTIATE_TEST_SUITE_P(
    Settings, ReverbSingleLine,
    ::testing::Values(EchoCase{"default decay: gain 206", {}, 2204, 440, 970, {2000, 1609, 1294}},
                      EchoCase{"decay 78 ms: gain 1", {{Reverb::decay, 78}}, 2205, 440, 970, {2000, 7, 0}},
                      EchoCase{"decay 9999 ms: gain 245", {{Reverb::decay, 9999}}, 2205, 440, 970, {2000, 1914, 1831}},
                      EchoCase{
                          "pre-delay 20 ms, uneven frames", {{Reverb::pre_delay, 20}}, 2204, 882, 1411, {2000, 1609}},
                      EchoCase{"half the effect level", {{Reverb::effect, 64}}, 2204, 440, 970, {1000, 804}}),
    [](const auto& info) { return std::to_string(info.index); });

// With pre-delay 0 at start, the left all-pass reads 16384 frames back, while the right one uses
// the 12 ms alone.
TEST(Reverb, PreDelayZeroAtStartReadsOneWholeRingBack) {
    const Samples out = run_fresh<Reverb>(reverb_params({{Reverb::diffusion, 1},
                                                         {Reverb::feedback, 0},
                                                         {Reverb::direct, 0},
                                                         {Reverb::effect, 128},
                                                         {Reverb::pre_delay, 0}}),
                                          44100, impulse(2204 + 16384 + 1, 16000, 16000));
    EXPECT_EQ(right_at(out, 2204 + 528), 2000) << "12 ms at 44100 Hz, even";
    EXPECT_EQ(left_at(out, 2204 + 16384), 2000);
    // Nothing may reach the left side before that frame, not even the line's own pass at frame
    // 2204.
    for (std::size_t n = 0; n < 2204 + 16384; ++n) ASSERT_EQ(left_at(out, n), 0) << n;
}

struct ReflectionCase {
    std::string what;
    std::uint32_t rate;
    std::int16_t level;  // of impulses on both sides at frame 0 and, unless 0, at `second`
    std::size_t second;
    // Frame checked on both sides; the frame just before it must be silent on the left.
    std::size_t frame;
    int expected;
    friend void PrintTo(const ReflectionCase& c, std::ostream* os) { *os << c.what; }
};

class ReverbReflection : public ::testing::TestWithParam<ReflectionCase> {};

// An impulse of 16000 on both sides enters the early ring as 8000; each
// reflection returns weight × 8000 / 256, times 9 at E-REFs 256. The lines
// answer only after the longest pre-delay.
TEST_P(ReverbReflection, ArrivesAtItsFixedDistanceWithItsWeight) {
    const ReflectionCase& c = GetParam();
    Samples in = impulse(3600, c.level, c.level);
    if (c.second != 0) in[2 * c.second] = in[2 * c.second + 1] = c.level;
    // A 300 ms pre-delay pushes every line echo past the 3600 frames processed, at each rate used,
    // so only reflections appear.
    const Samples out = run_fresh<Reverb>(
        reverb_params(
            {{Reverb::early_reflections, 256}, {Reverb::pre_delay, 300}, {Reverb::direct, 0}, {Reverb::effect, 128}}),
        c.rate, in);
    EXPECT_EQ(left_at(out, c.frame), c.expected);
    EXPECT_EQ(right_at(out, c.frame), c.expected);
    EXPECT_EQ(left_at(out, c.frame - 1), 0);
}

// Tap 441 has weight 54: 54 × 8000 >> 8 = 1687, times 9 = 15183. At level 32582 the early value is
// 16291, so tap 877 gives 3500 × 9 = 31500. Impulses 436 frames apart put taps 441 and 877 on
// frame 877 together; 6974 × 9 × 256 exceeds the 24-bit clamp, which gives 32767, and the negative
// pair gives -32768.
INSTANTIATE_TEST_SUITE_P(
    Taps, ReverbReflection,
    ::testing::Values(
        ReflectionCase{"441", 44100, 16000, 0, 441, 15183}, ReflectionCase{"877", 44100, 16000, 0, 877, 15462},
        ReflectionCase{"1561", 44100, 16000, 0, 1561, 12375}, ReflectionCase{"1716", 44100, 16000, 0, 1716, 9558},
        ReflectionCase{"1826", 44100, 16000, 0, 1826, 10962}, ReflectionCase{"3083", 44100, 16000, 0, 3083, 11250},
        ReflectionCase{"3510", 44100, 16000, 0, 3510, 3654},
        ReflectionCase{"the same distance at 96000 Hz", 96000, 16000, 0, 441, 15183},
        ReflectionCase{"the same distance at 22050 Hz", 22050, 16000, 0, 3510, 3654},
        ReflectionCase{"just below the limit: 3500 × 9", 44100, 32582, 0, 877, 31500},
        ReflectionCase{"two loud reflections at once are limited", 44100, 32767, 436, 877, 32767},
        ReflectionCase{"and so are negative ones", 44100, -32768, 436, 877, -32768}),
    [](const auto& info) { return std::to_string(info.index); });

// The impulse fed before reflections are switched on never enters the early history, so its
// 441-frame tap stays silent, while the impulse fed after the switch is reflected.
TEST(Reverb, WithoutReflectionsTheEarlyRingIsNotWritten) {
    LiveInstance<Reverb> reverb(reverb_params({{Reverb::pre_delay, 300}, {Reverb::direct, 0}, {Reverb::effect, 128}}),
                                44100);
    reverb.process(impulse(200, 16000, 16000));
    reverb.change({{Reverb::early_reflections, 256}});
    const Samples out = reverb.process(impulse(1000, 16000, 16000, 100));
    EXPECT_EQ(left_at(out, 441 - 200), 0) << "the first impulse was not recorded";
    EXPECT_EQ(left_at(out, 100 + 441), 15183) << "the second one was";
}

// With effect 0 the output equals the input even when direct, reflections, brightness or diffusion
// are set, so direct's scaling does not apply there either.
TEST(Reverb, NoEffectLeavesTheBufferUnchanged) {
    for (const Params& params :
         {reverb_params({{Reverb::effect, 0}}),
          reverb_params({{Reverb::effect, 0}, {Reverb::early_reflections, 256}, {Reverb::direct, 3}}),
          reverb_params({{Reverb::effect, 0}, {Reverb::brightness, 10}, {Reverb::diffusion, 8}})}) {
        const Samples in = varied(8000, 4);
        EXPECT_EQ(first_difference(run_fresh<Reverb>(params, 44100, in), in), -1);
    }
}

// Each case is (lines, reflections, brightness).
class ReverbSpecialised : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

// Halfway through, reflections and brightness switch live, so the other body
// takes over from the state this one left.
TEST_P(ReverbSpecialised, LoopsMatchTheReferenceLoop) {
    const auto [lines, reflections, brightness] = GetParam();
    // The live changes swap reflections between 0 and 200 and brightness between 100 and 55, so
    // each run moves to the opposite setting.
    expect_specialised_matches_reference<Reverb>(
        reverb_params({{Reverb::diffusion, lines},
                       {Reverb::early_reflections, reflections},
                       {Reverb::brightness, brightness},
                       {Reverb::effect, 256},
                       {Reverb::feedback, 150}}),
        44100, varied(12000, 31),
        {{Reverb::early_reflections, 200 - reflections}, {Reverb::brightness, 155 - brightness}});
}

// Range(1, 9) covers 1 to 8 lines, giving 32 combinations in all.
INSTANTIATE_TEST_SUITE_P(AllBodies, ReverbSpecialised,
                         ::testing::Combine(::testing::Range(1, 9), ::testing::Values(0, 200),
                                            ::testing::Values(100, 55)));

// A constant 30000 on both sides, eight lines and the longest decay drive the wet sum past 16
// bits. From frame 30000 on, both sides must sit at 32767 rather than wrap negative.
TEST(Reverb, LoudReverberationSaturatesInsteadOfWrapping) {
    const Samples out = run_fresh<Reverb>(reverb_params({{Reverb::diffusion, 8},
                                                         {Reverb::decay, 9999},
                                                         {Reverb::effect, 256},
                                                         {Reverb::feedback, 0},
                                                         {Reverb::direct, 0}}),
                                          44100, constant(44100, 30000, 30000));
    for (std::size_t n = 30000; n < frame_count(out); ++n) {
        ASSERT_EQ(left_at(out, n), 32767) << n;
        ASSERT_EQ(right_at(out, n), 32767) << n;
    }
}

TEST(Reverb, DiffusionChangeWaitsForARestart) {
    expect_change_waits_for_restart<Reverb>(reverb_params({{Reverb::early_reflections, 100}}), Reverb::diffusion, 2);
}

TEST(Reverb, StartRefusesAShortSetAndRateZero) { expect_start_refuses_bad_input<Reverb>(reverb_params({})); }

}  // namespace
}  // namespace fxtest
