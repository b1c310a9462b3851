// The element editor's picture of a sound: the zoom's steps and ranges, the
// columns of a view from the overview and from the frames (the same where a
// column is 10 ms), and frames read from the middle of a sound's file.

#include <gtest/gtest.h>

#include <vector>

#include "core/wave_view.h"
#include "engine_fixture.h"

namespace {

using core::WaveOverview;
using core::WaveZoom;

TEST(WaveZoomTest, StepsHalveOrDoubleWithinTheirRanges) {
    struct Case {
        WaveZoom from;
        WaveZoom in, out;
    };
    const Case cases[] = {
        {{1, 1}, {1, 2}, {2, 1}},
        {{4, 1}, {2, 1}, {8, 1}},
        {{1, 8}, {1, 16}, {1, 4}},
        {{WaveZoom::max_divider, 1}, {WaveZoom::max_divider / 2, 1}, {WaveZoom::max_divider, 1}},
        {{1, WaveZoom::max_multiplier}, {1, WaveZoom::max_multiplier}, {1, WaveZoom::max_multiplier / 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.from.in().divider, c.in.divider);
        EXPECT_EQ(c.from.in().multiplier, c.in.multiplier);
        EXPECT_EQ(c.from.out().divider, c.out.divider);
        EXPECT_EQ(c.from.out().multiplier, c.out.multiplier);
    }
    // Settings out of range: a multiplier wins over a divider.
    EXPECT_EQ(WaveZoom::of(0, 0).divider, 1);
    EXPECT_EQ(WaveZoom::of(5, 3).multiplier, 3);
    EXPECT_EQ(WaveZoom::of(5, 3).divider, 1);
    EXPECT_EQ(WaveZoom::of(-7, 1).divider, 1);
    EXPECT_EQ(WaveZoom::of(30000, 1).divider, WaveZoom::max_divider);
}

// Frame to column and back lands on the same column wherever a column holds
// a frame or more; a view shows columns x 10 ms x divider / multiplier.
TEST(WaveZoomTest, FramesAndColumnsAgree) {
    for (const WaveZoom zoom : {WaveZoom{64, 1}, WaveZoom{1, 1}, WaveZoom{1, 4}, WaveZoom{1, 64}}) {
        const std::int64_t first = 123457;
        for (int column = -3; column < 1000; column += 7)
            EXPECT_EQ(zoom.column_of(zoom.frame_at(first, column, 44100), first, 44100), column)
                << zoom.divider << "/" << zoom.multiplier << " column " << column;
    }
    constexpr WaveZoom quarter{1, 4}, double_step{2, 1}, finest{1, 1024};
    EXPECT_EQ(quarter.frame_at(8820, 3, 44100), 9150);  // 110.25 frames a column
    EXPECT_EQ(double_step.span(100), 2000u);
    EXPECT_EQ(finest.span(10), 1u);
}

std::vector<WaveOverview::Peak> frames_of(int count) {
    std::vector<WaveOverview::Peak> frames;
    for (int f = 0; f < count; ++f) {
        const auto v = static_cast<std::int16_t>((f * 97) % 20000);
        frames.push_back({static_cast<std::int16_t>(-v / 2), v});
    }
    return frames;
}

// The overview of the same frames, one peak per 441 of them (10 ms).
WaveOverview overview_of(const std::vector<WaveOverview::Peak>& frames) {
    WaveOverview overview;
    for (std::size_t at = 0; at < frames.size(); at += 441) {
        WaveOverview::Peak peak{};
        for (std::size_t f = at; f < std::min(frames.size(), at + 441); ++f) {
            peak.low = std::min(peak.low, frames[f].low);
            peak.high = std::max(peak.high, frames[f].high);
        }
        overview.peaks.push_back(peak);
    }
    return overview;
}

TEST(WaveColumnsTest, OverviewAndFramesGiveTheSameTenMillisecondColumns) {
    const auto frames = frames_of(441 * 50);
    const WaveOverview overview = overview_of(frames);
    const auto from_overview = core::overview_columns(overview, 0, WaveZoom{1, 1}, 80);
    const auto from_frames = core::frame_columns(frames, WaveZoom{1, 1}, 80, 44100);
    ASSERT_EQ(from_overview.size(), 50u);  // the sound ends before the view
    ASSERT_EQ(from_frames.size(), 50u);
    for (std::size_t c = 0; c < 50; ++c) {
        EXPECT_EQ(from_overview[c].low, from_frames[c].low) << c;
        EXPECT_EQ(from_overview[c].high, from_frames[c].high) << c;
    }
    // 40 ms a column from 100 ms on: four peaks a column.
    const auto wide = core::overview_columns(overview, 100, WaveZoom{4, 1}, 3);
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[1].high, overview.over(140, 180).high);
    // Finer than a frame (0.43 frames a column): columns 0 to 2 show frame 0,
    // column 3 frame 1.
    const auto fine = core::frame_columns(frames, WaveZoom{1, 1024}, 4, 44100);
    ASSERT_EQ(fine.size(), 4u);
    EXPECT_EQ(fine[2].high, frames[0].high);
    EXPECT_EQ(fine[3].high, frames[1].high);
}

class FramePeaksTest : public app_test::EngineTest {};

TEST_F(FramePeaksTest, FramesFromTheMiddleOfTheFile) {
    std::vector<std::int16_t> samples;
    for (int f = 0; f < 44100; ++f) {
        samples.push_back(static_cast<std::int16_t>(f % 16000));
        samples.push_back(static_cast<std::int16_t>(-2 * (f % 16000)));
    }
    const std::uint32_t sound = sound_of("ramp.wav", samples);
    const auto record = core::sound_record(sound);
    ASSERT_TRUE(record);
    const auto peaks = core::read_frame_peaks(*record, 44090, 20);  // the last 10 frames
    ASSERT_EQ(peaks.size(), 10u);
    EXPECT_EQ(peaks[0].high, 44090 % 16000);
    EXPECT_EQ(peaks[0].low, -2 * (44090 % 16000));
    EXPECT_EQ(peaks[9].high, 44099 % 16000);
    EXPECT_TRUE(core::read_frame_peaks(*record, 50000, 10).empty());
    EXPECT_FALSE(core::sound_record(sound + 12345));
}

}  // namespace
