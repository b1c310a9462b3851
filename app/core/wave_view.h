#pragma once

// The Edit Elements pane's picture of a sound. The horizontal zoom is kept in
// the settings as a divider and a multiplier: a pixel column shows
// 10 ms x divider / multiplier of the sound. Each column of a view is drawn
// from the lowest and highest sample it covers, taken from the sound's
// overview while a column is 10 ms or more, from the samples themselves
// below that.

#include <cstdint>
#include <span>
#include <vector>

#include "core/wave_overview.h"

namespace core {

struct WaveZoom {
    // From 80 s down to a hundredth of a millisecond a column.
    static constexpr int max_divider = 8192;
    static constexpr int max_multiplier = 1024;
    int divider = 1;
    int multiplier = 1;

    // The settings' values, kept to their ranges; one of the two is 1.
    static WaveZoom of(int divider, int multiplier);
    // A column shows half as much, or twice as much, within the ranges.
    WaveZoom in() const;
    WaveZoom out() const;
    bool fine() const { return multiplier > 1; }

    // The first frame of a sound at `frequency` that `column` shows, in a
    // view starting at `first` frame; and the column a frame is in (negative
    // before the view; the last of them where a frame spans several).
    std::int64_t frame_at(std::int64_t first, int column, std::uint32_t frequency) const;
    int column_of(std::int64_t frame, std::int64_t first, std::uint32_t frequency) const;
    // The time (ms) that `columns` columns show, at least 1.
    std::uint32_t span(int columns) const;
};

// The frame a time (ms) begins at, at `frequency`.
std::int64_t frame_of_ms(std::int64_t ms, std::uint32_t frequency);

// The columns of a view starting at `start` (ms) from an overview: at most
// `columns` of them, none past the end of the sound. For views of 10 ms or
// more a column.
std::vector<WaveOverview::Peak> overview_columns(const WaveOverview& overview, std::uint32_t start, WaveZoom zoom,
                                                 int columns);

// The columns of a fine view from the peaks of its frames, the first of them
// the view's first frame.
std::vector<WaveOverview::Peak> frame_columns(std::span<const WaveOverview::Peak> frames, WaveZoom zoom, int columns,
                                              std::uint32_t frequency);

}  // namespace core
