/*
 * Places the ticks of the grid's time ruler. ruler_unit reads the display format from the settings
 * and gives the length of one unit and how many units make a group. ruler_ticks builds candidate
 * steps from the group size, picks the smallest step wide enough for a tick and the smallest
 * multiple of it wide enough for a label, then walks from the first tick at or before left_time to
 * the right edge.
 */
#include "core/grid_ruler.h"

#include <array>
#include <cmath>

#include "core/time_text.h"

namespace core {
namespace {

constexpr std::array<int, 9> parts_of_group{1, 2, 5, 10, 20, 50, 100, 200, 500};
constexpr std::array<int, 12> groups{1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};

// The steps in units from the smallest up: parts of a group that divide it,
// then whole groups.
std::vector<std::int64_t> steps_of(const RulerUnit& unit) {
    // Example: 25 units a group gives parts 1 and 5 (the others do not divide 25), then 25, 50,
    // 125, and so on up to 90000. Parts are below per_group, so the list rises. Each group number
    // divides 3600, so the last step is a multiple of every other step.
    std::vector<std::int64_t> steps;
    for (int part : parts_of_group)
        if (part < unit.per_group && unit.per_group % part == 0) steps.push_back(part);
    for (int group : groups) steps.push_back(std::int64_t{group} * unit.per_group);
    return steps;
}

// Units times ms gives milliseconds, and one pixel is 10 x zoom / factor ms. Example: 5 units of
// 40 ms at zoom 2, factor 1 is 200 ms, so 10 pixels.
double pixels_of(std::int64_t units, const RulerUnit& unit, const GridScale& scale) {
    return static_cast<double>(units) * unit.ms * scale.factor / (10.0 * scale.zoom);
}

}  // namespace

// For the tempo format, a tempo of 120 with 4 divisions a beat gives 60000000 / 120 / 4 = 125000
// us, so 125 ms units, with beats_per_bar x 4 units a group; a tempo of 0 or less counts as 120.
// Any format not handled here gets the default: 1 ms units, 1000 a group.
RulerUnit ruler_unit(const Settings& s) {
    const TimeFormat format = time_format(s);
    switch (format.code) {
        case format_code::smpte:
            return {1000.0 / format.frames_per_second, static_cast<int>(format.frames_per_second)};
        case format_code::clock: return {10, 100};
        case format_code::midi: {
            const unsigned tempo = s._tempo_ > 0 ? static_cast<unsigned>(s._tempo_) : 120;
            const unsigned us_per_tick = 60000000u / tempo / format.divisions_per_beat;
            return {us_per_tick / 1000.0, static_cast<int>(format.beats_per_bar * format.divisions_per_beat)};
        }
        default: return {};
    }
}

// If no step is wide enough, the largest step is used for ticks, and labels fall back to it too;
// that step is a multiple of every other one.
std::vector<RulerTick> ruler_ticks(const RulerUnit& unit, const GridGeometry& g, RulerSpacing spacing) {
    const auto steps = steps_of(unit);
    std::int64_t minor = steps.back();
    for (std::int64_t step : steps)
        if (pixels_of(step, unit, g.scale) >= spacing.tick_pixels) {
            minor = step;
            break;
        }
    std::int64_t major = steps.back();
    for (std::int64_t step : steps)
        if (step % minor == 0 && pixels_of(step, unit, g.scale) >= spacing.label_pixels) {
            major = step;
            break;
        }
    std::vector<RulerTick> ticks;
    const double left_units = g.left_time / unit.ms;
    // Rounded down to a multiple of minor, so the first tick is at or before left_time; those left
    // of the header are skipped below.
    const auto first = static_cast<std::int64_t>(std::floor(left_units / static_cast<double>(minor))) * minor;
    for (std::int64_t k = first;; k += minor) {
        // Whole milliseconds: the first one inside the unit, so a time read
        // back in the format names this unit and not the one before.
        const auto time = static_cast<std::int64_t>(std::ceil(static_cast<double>(k) * unit.ms - 1e-6));
        // Past the 32-bit time range no further time exists to draw.
        if (time > std::int64_t{UINT32_MAX}) break;
        const std::int64_t x = g.x_of(static_cast<std::uint32_t>(time));
        // x rises with k, so the first tick past the grid ends the walk.
        if (x >= g.width) break;
        if (x >= GridGeometry::header_width)
            ticks.push_back({static_cast<std::uint32_t>(time), static_cast<int>(x), k % major == 0});
    }
    return ticks;
}

}  // namespace core
