// The grid's scale steps, pixel and row arithmetic, ruler ticks and sound
// overviews.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/grid_geometry.h"
#include "core/grid_ruler.h"
#include "core/wave_overview.h"

namespace {

using core::GridGeometry;
using core::GridScale;

// Every view is 800 by 600 pixels with rows of 32. As the cases read them, left is the time at the
// first grid pixel and top is the first track shown.
GridGeometry view(GridScale scale, std::uint32_t left = 1000, int top = 0) {
    return {800, 600, scale, 32, left, top};
}

TEST(GridScaleTest, ZoomStepsStopAtTheEnds) {
    struct Case {
        GridScale from, out, in;
    };
    // Zooming out doubles zoom up to 128, and from a factor above 1 it halves the factor first.
    // Zooming in does the reverse, down to {1, 16}, which stays put.
    const Case cases[] = {
        {{1, 1}, {2, 1}, {1, 2}},      {{2, 1}, {4, 1}, {1, 1}},     {{64, 1}, {128, 1}, {32, 1}},
        {{128, 1}, {128, 1}, {64, 1}}, {{1, 2}, {1, 1}, {1, 4}},     {{1, 16}, {1, 8}, {1, 16}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.from.zoomed_out(), c.out) << c.from.zoom << "/" << c.from.factor;
        EXPECT_EQ(c.from.zoomed_in(), c.in) << c.from.zoom << "/" << c.from.factor;
    }
    // checked drops the factor of a zoom above 1, and it raises zoom 0 to 1 while capping factor
    // 99 at 16.
    EXPECT_EQ((GridScale{4, 8}.checked()), (GridScale{4, 1}));
    EXPECT_EQ((GridScale{0, 99}.checked()), (GridScale{1, 16}));
}

TEST(GridScaleTest, RowsStayBetween32And128InStepsOf8) {
    int height = core::RowHeight::smallest;
    // Twenty steps are more than the twelve between 32 and 128, so both loops also prove the
    // clamps.
    for (int i = 0; i < 20; ++i) {
        height = core::RowHeight::larger(height);
        EXPECT_LE(height, 128);
        EXPECT_EQ(height % 8, 0);
    }
    EXPECT_EQ(height, 128);
    for (int i = 0; i < 20; ++i) height = core::RowHeight::smaller(height);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(core::RowHeight::larger(32), 40);
}

TEST(GridGeometryTest, PixelToTimeAtSeveralScales) {
    struct Case {
        GridScale scale;
        int x;
        std::int64_t time;
    };
    // The grid starts at pixel 90 with left time 1000, so x 89 is header and gives -1. Each pixel
    // is zoom × 10 ms divided by factor: at {128, 1}, x 91 is 1000 + 1280 = 2280, and at {2, 1}, x
    // 799 is 1000 + 709 × 20 = 15180.
    const Case cases[] = {
        {{1, 1}, 89, -1},      {{1, 1}, 0, -1},       {{1, 1}, 90, 1000},   {{1, 1}, 100, 1100},
        {{4, 1}, 100, 1400},   {{128, 1}, 91, 2280},  {{1, 4}, 93, 1000},   {{1, 4}, 94, 1010},
        {{1, 16}, 122, 1020},  {{2, 1}, 799, 15180},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view(c.scale).time_at(c.x), c.time) << c.scale.zoom << "/" << c.scale.factor << " x " << c.x;
}

TEST(GridGeometryTest, TimeToPixelIsTheFirstPixelShowingIt) {
    for (GridScale scale : {GridScale{1, 1}, GridScale{8, 1}, GridScale{1, 8}}) {
        const GridGeometry g = view(scale);
        for (std::uint32_t time : {1000u, 1005u, 1080u, 5555u}) {
            // x_of must give the first pixel whose time is not past the given time, and factor
            // pixels later the next 10 ms step must have begun.
            const auto x = static_cast<int>(g.x_of(time));
            EXPECT_LE(g.time_at(x), time);
            EXPECT_GT(g.time_at(x + scale.factor), time);
        }
        EXPECT_LT(g.x_of(990), GridGeometry::header_width);
    }
    // That is 710 grid pixels of 10 ms each past the left time.
    EXPECT_EQ(view({1, 1}).right_time(), 1000u + 710u * 10);
}

TEST(GridGeometryTest, PixelToTrackStopsAtTheLastTrack) {
    struct Case {
        int top, y, track;
    };
    // The header takes y 0..18, so y 51 = 19 + 32 is track 1. With top 120, row 7 is track 127 and
    // row 8 falls past the 128 tracks.
    const Case cases[] = {
        {0, 0, -1},   {0, 18, -1},  {0, 19, 0},           {0, 50, 0},  {0, 51, 1},
        {0, 19 + 32 * 127, 127},    {0, 19 + 32 * 128, -1}, {120, 19 + 32 * 7, 127}, {120, 19 + 32 * 8, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(view({1, 1}, 0, c.top).track_at(c.y), c.track) << c.top << " " << c.y;
    EXPECT_EQ(view({1, 1}, 0, 120).visible_tracks(), 8);
    EXPECT_EQ(view({1, 1}, 0, 0).visible_tracks(), 19);
}

TEST(GridGeometryTest, ClickBelowTheLastTrackHitsNothing) {
    // Row 9 under top 120 would be track 129, and x 40 lies in the header, so no time is hit
    // either.
    const core::GridHit hit = core::hit_test(view({1, 1}, 0, 120), 300, 19 + 32 * 9);
    EXPECT_EQ(hit.track, GridGeometry::none);
    EXPECT_EQ(hit.element, GridGeometry::none);
    EXPECT_EQ(core::hit_test(view({1, 1}), 40, 100).time, GridGeometry::none);
}

TEST(GridGeometryTest, CentringKeepsTheLeftTimeAtZeroOrMore) {
    // Half the 710-pixel width is 3550 ms. Centring on 1000 would go below 0, so it is held at 0.
    EXPECT_EQ(view({1, 1}).centred_on(1000), 0u);
    EXPECT_EQ(view({1, 1}).centred_on(100000), 100000u - 3550);
}

TEST(GridRulerTest, TimeCodeTicksFallOnFrames) {
    for (std::int16_t rate_code : {0, 3}) {  // 24 and 30 frames
        core::Settings s;
        s.disform = 8;
        s.mtcform = rate_code;
        const core::RulerUnit unit = core::ruler_unit(s);
        const int fps = unit.per_group;
        for (GridScale scale : {GridScale{1, 16}, GridScale{1, 1}, GridScale{32, 1}}) {
            const auto ticks = core::ruler_ticks(unit, view(scale, 12345));
            ASSERT_GT(ticks.size(), 2u);
            int last_label = -1000;
            for (const core::RulerTick& tick : ticks) {
                // The first millisecond of its frame.
                const std::uint64_t frame = std::uint64_t{tick.time} * fps / 1000;
                // Comparing with time - 1 checks that the millisecond before lies in an earlier
                // frame, at 24 and 30 frames per second alike.
                EXPECT_GT(frame, (std::uint64_t{tick.time} - 1) * fps / 1000) << tick.time << " at " << fps;
                if (tick.labelled) {
                    EXPECT_GE(tick.x - last_label, 80);
                    last_label = tick.x;
                }
            }
            // Even at {1, 16}, neighbouring ticks stand at least 6 pixels apart.
            EXPECT_GE(ticks[1].x - ticks[0].x, 6);
        }
    }
}

TEST(GridRulerTest, TicksStayInsideTheGrid) {
    const auto ticks = core::ruler_ticks(core::RulerUnit{}, view({1, 1}, 995));
    ASSERT_FALSE(ticks.empty());
    EXPECT_GE(ticks.front().x, GridGeometry::header_width);
    EXPECT_LT(ticks.back().x, 800);
}

// Each value goes out as width bytes, lowest first, so negative numbers keep their
// two's-complement bytes.
std::vector<std::byte> bytes_of(std::initializer_list<int> values, int width) {
    std::vector<std::byte> out;
    for (int v : values)
        for (int i = 0; i < width; ++i) out.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
    return out;
}

TEST(WaveOverviewTest, PeaksOfEachTenMillisecondsInAnyFormat) {
    struct Case {
        TrvPcmFormat format;
        std::vector<std::byte> frames;  // one peak's worth of frames: rate 200 Hz gives 2 frames
        std::int16_t low, high;
    };
    // The 8-bit sample 0x80 + 10 becomes 10 × 256 = 2560. The 24-bit value 0x123456 keeps its top
    // 16 bits, 0x1234, and -0x10000 becomes -256.
    const Case cases[] = {
        {{1, 2, 200, 800, 4, 16}, bytes_of({100, -300, 50, 7}, 2), -300, 100},
        {{1, 1, 200, 200, 1, 8}, bytes_of({0x80 + 10, 0x80 - 2}, 1), -512, 2560},
        {{1, 2, 200, 1200, 6, 24}, bytes_of({0x123456, -0x10000, 0, 0}, 3), -256, 0x1234},
    };
    for (const Case& c : cases) {
        core::WaveOverviewBuilder builder(c.format);
        // In pieces that cut frames apart, twice over.
        for (int round = 0; round < 2; ++round) {
            const std::span<const std::byte> all(c.frames);
            // The one-byte first piece leaves a frame incomplete, so the builder must carry
            // partial frames across add calls. The two rounds give two peaks, and the second one
            // is checked.
            builder.add(all.first(1));
            builder.add(all.subspan(1));
        }
        const core::WaveOverview overview = builder.finish();
        ASSERT_EQ(overview.peaks.size(), 2u) << c.format.bits_per_sample;
        EXPECT_EQ(overview.peaks[1].low, c.low) << c.format.bits_per_sample;
        EXPECT_EQ(overview.peaks[1].high, c.high) << c.format.bits_per_sample;
    }
}

TEST(WaveOverviewTest, ExtremesOverATimeSpan) {
    core::WaveOverview overview;
    // Each peak covers 10 ms: 5..15 touches the first two, and a span past the last peak gives 0.
    overview.peaks = {{-5, 5}, {-100, 20}, {-1, 300}};
    EXPECT_EQ(overview.over(0, 10).low, -5);
    EXPECT_EQ(overview.over(10, 30).high, 300);
    EXPECT_EQ(overview.over(5, 15).low, -100);
    EXPECT_EQ(overview.over(1000, 2000).high, 0);
}

}  // namespace
