#pragma once

// The ticks of the grid's time ruler: they fall on whole units of the
// display format (frames of the time code, ticks of the tempo, hundredths of
// the clock, milliseconds otherwise), as close together as reads well, and
// every so many carry a label.

#include <cstdint>
#include <vector>

#include "core/grid_geometry.h"
#include "core/settings.h"

namespace core {

struct RulerUnit {
    double ms = 1;           // the length of one unit
    int per_group = 1000;    // units in a second (a bar for the tempo)
};

// The unit of the display format the settings choose.
RulerUnit ruler_unit(const Settings& settings);

struct RulerTick {
    std::uint32_t time;  // the first whole millisecond of its unit
    int x;
    bool labelled;
};

struct RulerSpacing {
    int tick_pixels = 6;
    int label_pixels = 80;
};

// The ticks between the header and the right end of the grid.
std::vector<RulerTick> ruler_ticks(const RulerUnit& unit, const GridGeometry& geometry, RulerSpacing spacing = {});

}  // namespace core
