/*
 * Converts between pixel columns of the wave view and frames or milliseconds of a sound under a
 * zoom made of a divider and a multiplier, and builds the low and high peak of each column. Zoom
 * steps go through of, in and out, which keep one of the two at 1. Coarse views take their columns
 * from the 10 ms overview in overview_columns. Fine views combine per-frame peaks in
 * frame_columns, which finds each column's frame range with frame_at.
 */
#include "core/wave_view.h"

#include <algorithm>

namespace core {
namespace {

// 100 columns of a 10 ms zoom make a second.
constexpr std::int64_t columns_per_second = 1000 / WaveOverview::ms_per_peak;

}  // namespace

// A multiplier above 1 wins and the divider becomes 1; otherwise the divider is clamped to [1,
// max_divider]. So of(4, 8) gives {1, 8} and of(0, 1) gives {1, 1}.
WaveZoom WaveZoom::of(int divider, int multiplier) {
    if (multiplier > 1) return {1, std::min(multiplier, max_multiplier)};
    return {std::clamp(divider, 1, max_divider), 1};
}

// Halves the divider while it is above 1, then doubles the multiplier up to its maximum; {3, 1}
// goes to {1, 1} by integer division, and {1, 1} to {1, 2}.
WaveZoom WaveZoom::in() const {
    if (divider > 1) return {divider / 2, 1};
    return {1, std::min(multiplier * 2, max_multiplier)};
}

WaveZoom WaveZoom::out() const {
    if (multiplier > 1) return {1, multiplier / 2};
    return {std::min(divider * 2, max_divider), 1};
}

// Column c starts c × frequency × divider / (100 × multiplier) frames after first, truncated: at
// 44100 Hz and zoom {1, 1}, column 3 starts 1323 frames in.
std::int64_t WaveZoom::frame_at(std::int64_t first, int column, std::uint32_t frequency) const {
    return first + std::int64_t{column} * frequency * divider / (columns_per_second * multiplier);
}

// The +1 and −1 make this the largest column whose frame_at is at or before the frame, and the
// negative branch rounds down so frames before the view give negative columns. At 44100 Hz and {1,
// 1}, frame 441 gives column 1 and frame 440 gives column 0.
int WaveZoom::column_of(std::int64_t frame, std::int64_t first, std::uint32_t frequency) const {
    const std::int64_t per_second = std::int64_t{frequency} * divider;
    if (per_second == 0) return 0;
    // The last column whose first frame is at or before the frame.
    const std::int64_t scaled = (frame - first + 1) * columns_per_second * multiplier;
    return static_cast<int>(scaled > 0 ? (scaled - 1) / per_second : -(-scaled / per_second) - 1);
}

std::uint32_t WaveZoom::span(int columns) const {
    // Five columns at multiplier 1024 give 50 / 1024 = 0 ms, raised to 1.
    const std::int64_t ms = std::int64_t{columns} * WaveOverview::ms_per_peak * divider / multiplier;
    return static_cast<std::uint32_t>(std::max<std::int64_t>(ms, 1));
}

std::int64_t frame_of_ms(std::int64_t ms, std::uint32_t frequency) { return ms * frequency / 1000; }

std::vector<WaveOverview::Peak> overview_columns(const WaveOverview& overview, std::uint32_t start, WaveZoom zoom,
                                                 int columns) {
    // Each column covers 10 × divider ms; the multiplier is not used, so this suits only views
    // that are not fine.
    const std::uint64_t per_column = std::uint64_t{WaveOverview::ms_per_peak} * static_cast<unsigned>(zoom.divider);
    const std::uint64_t sound_end = overview.peaks.size() * std::uint64_t{WaveOverview::ms_per_peak};
    std::vector<WaveOverview::Peak> result;
    for (int c = 0; c < columns; ++c) {
        const std::uint64_t from = start + c * per_column;
        if (from >= sound_end) break;
        result.push_back(overview.over(static_cast<std::uint32_t>(from),
                                       static_cast<std::uint32_t>(std::min(from + per_column, sound_end))));
    }
    return result;
}

std::vector<WaveOverview::Peak> frame_columns(std::span<const WaveOverview::Peak> frames, WaveZoom zoom, int columns,
                                              std::uint32_t frequency) {
    std::vector<WaveOverview::Peak> result;
    const auto count = static_cast<std::int64_t>(frames.size());
    for (int c = 0; c < columns; ++c) {
        // Frames are counted from the span's start, so frames[0] is the view's first frame. At
        // 44100 Hz and multiplier 8, column 1 covers frames 55 to 109.
        const std::int64_t from = zoom.frame_at(0, c, frequency);
        if (from >= count) break;
        // A column narrower than a frame shows the frame it lies in.
        const std::int64_t to = std::clamp(zoom.frame_at(0, c + 1, frequency), from + 1, count);
        // Starting from a zero peak, a column's low is never above 0 and its high never below 0.
        WaveOverview::Peak peak{};
        for (std::int64_t f = from; f < to; ++f) {
            peak.low = std::min(peak.low, frames[static_cast<std::size_t>(f)].low);
            peak.high = std::max(peak.high, frames[static_cast<std::size_t>(f)].high);
        }
        result.push_back(peak);
    }
    return result;
}

}  // namespace core
