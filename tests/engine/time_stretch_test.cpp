#include "time_stretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "engine_fixture.h"
#include "platform/memory.h"

namespace {

constexpr std::uint32_t rate = 44100;
constexpr std::uint32_t block_bytes = 1764;  // 10 ms of 16-bit stereo at 44100 Hz
constexpr double tone_hz = 440.0;

using Samples = std::vector<std::int16_t>;

trv::StretchParams params_for(std::uint8_t mode, std::uint16_t ratio) {
    return {rate, mode, 2, trv::stretch_input_bytes(block_bytes, ratio), block_bytes};
}

// Stereo 440 Hz at the given amplitude, then as long a silence.
Samples tone_then_silence(std::uint32_t frames, double amplitude) {
    Samples out(std::size_t{frames} * 4, 0);
    for (std::uint32_t i = 0; i < frames; ++i) {
        auto v = static_cast<std::int16_t>(amplitude * std::sin(2 * std::numbers::pi * tone_hz * i / rate));
        out[2 * i] = out[2 * i + 1] = v;
    }
    return out;
}

// Feeds the input piece by piece, as the kernel does, and gathers the blocks.
Samples stretch(trv::TimeStretch& s, const Samples& input) {
    const std::size_t in = std::size_t{s.geometry().input_frames} * s.geometry().channels;
    const std::size_t out = std::size_t{s.geometry().output_frames} * s.geometry().channels;
    Samples result;
    Samples buffer(s.buffer_samples());
    for (std::size_t pos = 0; pos + in <= input.size(); pos += in) {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(pos), in, buffer.begin());
        EXPECT_TRUE(s.process(buffer));
        result.insert(result.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(out));
    }
    return result;
}

// Frequency of the left channel over [from, to) frames, from its zero crossings.
double left_frequency(const Samples& s, std::size_t from, std::size_t to) {
    std::size_t crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) crossings += (s[2 * (i - 1)] < 0) != (s[2 * i] < 0);
    return crossings / 2.0 * rate / static_cast<double>(to - from);
}

double left_rms(const Samples& s, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[2 * i]) * s[2 * i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Frames up to and including the last one louder than a tenth of full scale.
std::size_t sounding_frames(const Samples& s) {
    for (std::size_t i = s.size() / 2; i > 0; --i)
        if (std::abs(s[2 * (i - 1)]) > 3276) return i;
    return 0;
}

class TimeStretchTest : public EngineTest {};

TEST_F(TimeStretchTest, OpeningBuildsTheRaisedCosineWindow) {
    auto w = trv::stretch_window();
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[16383], 16383);
    EXPECT_EQ(w[32766], 32767);
    EXPECT_TRUE(std::is_sorted(w.begin(), w.end()));
}

TEST_F(TimeStretchTest, InputBytesPerBlockFollowTheRatio) {
    struct Case {
        std::uint16_t ratio;
        std::uint32_t bytes;
    };
    for (auto [ratio, bytes] : {Case{1000, 1764}, Case{2000, 880}, Case{4000, 440}, Case{100, 17640}, Case{3000, 588},
                                Case{0, 0}})
        EXPECT_EQ(trv::stretch_input_bytes(block_bytes, ratio), bytes) << ratio;
}

TEST_F(TimeStretchTest, ModesSetGrainSearchAndFade) {
    struct Case {
        std::uint8_t mode;
        trv::StretchGeometry expected;
    };
    // Ratio 1000: 441 frames in and out per call.
    const Case cases[] = {
        {0, {true, 2, 441, 441, 882, 661, 2, 882, 882, 704, 15, 68}},
        {4, {true, 2, 441, 441, 661, 495, 1, 441, 441, 307, 5, 204}},
        {5, {false, 2, 441, 441, 1764, 1323, 4, 1764, 1764, 1410, 0, 0}},
        {6, {false, 2, 441, 441, 2205, 1653, 5, 2205, 2205, 1101, 0, 0}},
        {7, {false, 2, 441, 441, 2646, 1984, 6, 2646, 2646, 263, 0, 0}},
        {8, {true, 2, 441, 441, 2205, 1653, 5, 2205, 2205, 1101, 11, 93}},
        {255, {true, 2, 441, 441, 2205, 1653, 5, 2205, 2205, 1101, 11, 93}},
    };
    for (const Case& c : cases) {
        auto s = trv::TimeStretch::create(params_for(c.mode, 1000));
        ASSERT_TRUE(s) << +c.mode;
        EXPECT_EQ(s->geometry(), c.expected) << +c.mode;
        EXPECT_EQ(s->has_analysis(), c.expected.search) << +c.mode;
    }
    EXPECT_EQ(trv::stretch_mode(8), trv::stretch_mode(200));
}

TEST_F(TimeStretchTest, HopsFallBackToOneCallWhenAPieceOutgrowsTheGrain) {
    auto s = trv::TimeStretch::create(params_for(0, 100));  // 4410 frames in per call, grain 882
    ASSERT_TRUE(s);
    EXPECT_EQ(s->geometry().grains_per_hop, 0u);
    EXPECT_EQ(s->geometry().input_hop, 4410u);
    EXPECT_EQ(s->geometry().output_hop, 441u);
    EXPECT_EQ(s->buffer_samples(), 8820u);
}

TEST_F(TimeStretchTest, RefusesParametersThatCannotWork) {
    const trv::StretchParams bad[] = {
        {rate, 0, 3, 1764, 1764},     // three channels
        {rate, 0, 2, 0, 1764},        // no input
        {rate, 0, 2, 1764, 2},        // half a stereo frame out
        {rate, 0, 2, 1764, 60000},    // a voice longer than the ring
        {1000000, 7, 2, 1764, 1764},  // grain longer than the ring
        {1000, 7, 2, 400, 4},         // no room for a fade
        {1000, 0, 2, 1764, 1764},     // analysis step below one sample
    };
    for (const auto& p : bad)
        EXPECT_FALSE(trv::TimeStretch::create(p)) << p.channels << ' ' << p.input_bytes << ' ' << p.output_bytes;
}

// The grains' latency cancels out of the difference between a one-second and
// a two-second tone.
TEST_F(TimeStretchTest, DoubleRatioKeepsThePitchAndDoublesTheLength) {
    const Samples one_second = tone_then_silence(rate, 16000);
    const Samples two_seconds = tone_then_silence(2 * rate, 16000);
    for (std::uint8_t mode = 0; mode <= 8; ++mode) {
        auto short_run = trv::TimeStretch::create(params_for(mode, 2000));
        auto long_run = trv::TimeStretch::create(params_for(mode, 2000));
        ASSERT_TRUE(short_run && long_run);
        Samples out = stretch(*long_run, two_seconds);
        EXPECT_NEAR(left_frequency(out, rate / 2, 7 * rate / 2), tone_hz, 0.02 * tone_hz) << +mode;
        auto extra = static_cast<double>(sounding_frames(out)) - static_cast<double>(sounding_frames(stretch(*short_run, one_second)));
        EXPECT_NEAR(extra, 2.0 * rate, 0.03 * rate) << +mode;
    }
}

TEST_F(TimeStretchTest, NaturalRatioKeepsPitchLengthAndLevel) {
    const Samples input = tone_then_silence(rate, 16000);
    for (std::uint8_t mode = 0; mode <= 8; ++mode) {
        auto s = trv::TimeStretch::create(params_for(mode, 1000));
        ASSERT_TRUE(s);
        Samples out = stretch(*s, input);
        ASSERT_EQ(out.size(), input.size()) << +mode;
        EXPECT_NEAR(left_frequency(out, rate / 4, 3 * rate / 4), tone_hz, 4.0) << +mode;
        EXPECT_NEAR(static_cast<double>(sounding_frames(out)), rate, 0.08 * rate) << +mode;
        EXPECT_NEAR(left_rms(out, rate / 4, 3 * rate / 4), 16000 / std::numbers::sqrt2, 1500) << +mode;
    }
}

// An element that plays again restarts the state its voice kept: what
// follows is what a new state gives, in every mode.
TEST_F(TimeStretchTest, RestartGivesTheOutputOfANewState) {
    const Samples before = tone_then_silence(rate / 5, 30000);
    Samples input = tone_then_silence(rate / 4, 9000);
    std::reverse(input.begin(), input.end());
    for (std::uint8_t mode = 0; mode <= 8; ++mode) {
        for (std::uint16_t ratio : {std::uint16_t{700}, std::uint16_t{1500}}) {
            auto kept = trv::TimeStretch::create(params_for(mode, ratio));
            auto fresh = trv::TimeStretch::create(params_for(mode, ratio));
            ASSERT_TRUE(kept && fresh);
            stretch(*kept, before);
            kept->restart();
            EXPECT_EQ(stretch(*kept, input), stretch(*fresh, input)) << "mode " << +mode << ", ratio " << ratio;
        }
    }
}

TEST_F(TimeStretchTest, FullScaleInputNeverWraps) {
    for (std::int16_t level : {std::int16_t{32767}, std::int16_t{-32768}}) {
        for (std::uint16_t ratio : {100, 1000, 2000, 4000}) {
            for (std::uint8_t mode : {0, 5, 7}) {
                auto s = trv::TimeStretch::create(params_for(mode, ratio));
                ASSERT_TRUE(s);
                Samples out = stretch(*s, Samples(rate * 2, level));
                // Once the voices read the input, every sample stays near full scale on the input's
                // side (short fades dip a few per cent where they cross).
                auto steady = std::span(out).last(out.size() / 2);
                bool wrapped = std::any_of(steady.begin(), steady.end(), [&](std::int16_t v) {
                    return (v < 0) != (level < 0) || std::abs(v) < 30000;
                });
                EXPECT_FALSE(wrapped) << level << ' ' << ratio << ' ' << +mode;
            }
        }
    }
}

// Noise makes many near-equal sums, which is where the first-of-equals rule
// and the pass boundaries of the two variants would part.
TEST_F(TimeStretchTest, GatheredSearchFindsThePlainSearchsLag) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::uniform_int_distribution<std::uint32_t> frame(0, 3 * trv::stretch_analysis_size);
    for (std::uint8_t mode : {0, 1, 2, 3, 4, 8}) {
        auto s = trv::TimeStretch::create(params_for(mode, 1000));
        ASSERT_TRUE(s);
        Samples noise(std::size_t{rate} * 2);
        for (auto& v : noise) v = static_cast<std::int16_t>(sample(random));
        stretch(*s, noise);
        for (int trial = 0; trial < 200; ++trial) {
            std::uint32_t at = frame(random), current = frame(random);
            ASSERT_EQ(s->splice_lag(at, current, trv::TimeStretch::Search::gathered),
                      s->splice_lag(at, current, trv::TimeStretch::Search::plain))
                << +mode << ' ' << at << ' ' << current;
        }
    }
}

TEST_F(TimeStretchTest, ShortBufferIsRefusedUntouched) {
    auto s = trv::TimeStretch::create(params_for(0, 500));
    ASSERT_TRUE(s);
    Samples buffer(s->buffer_samples() - 1, 123);
    EXPECT_FALSE(s->process(buffer));
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::int16_t v) { return v == 123; }));
}

}  // namespace
