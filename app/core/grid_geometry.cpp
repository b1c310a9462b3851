/*
 * Turns positions on the track grid into times and tracks and back, and steps the grid's
 * horizontal scale and row height. time_at and track_at read a pixel; x_of and y_of place a time
 * or track; the visible_* and *_showing methods work out scrolling from the same fields. hit_test
 * combines the pixel reading with the engine's lookup of the element under the point.
 */
#include "core/grid_geometry.h"

#include <algorithm>

#include "trvmix32.h"

namespace core {

// Example: {1,4} gives {1,2}, then {1,1}, then {2,1}, {4,1} and so on; {128,1} stays as it is.
GridScale GridScale::zoomed_out() const {
    if (factor < 2) return {std::min(zoom * 2, max_zoom), 1};
    return {zoom, std::max(factor / 2, 1)};
}

// Example: {4,1} gives {2,1}, then {1,1}, then {1,2}; {1,16} stays as it is.
GridScale GridScale::zoomed_in() const {
    if (zoom < 2) return {1, std::min(factor * 2, max_factor)};
    return {std::max(zoom / 2, 1), factor};
}

// Example: {3,5} becomes {3,1}; {0,20} becomes {1,16}. The zoom does not have to be a power of
// two.
GridScale GridScale::checked() const {
    const int z = std::clamp(zoom, 1, max_zoom);
    return {z, z > 1 ? 1 : std::clamp(factor, 1, max_factor)};
}

// Values outside the range are clamped as well: smaller(36) gives 32 and not 28.
int RowHeight::smaller(int height) { return std::clamp(height - step, smallest, largest); }
int RowHeight::larger(int height) { return std::clamp(height + step, smallest, largest); }

// Each run of `factor` pixels is one step of zoom x 10 ms. Example: zoom 1, factor 4, x = 97 gives
// 7 / 4 = 1 step, so left_time + 10. The 64-bit result can go past the 32-bit time range.
std::int64_t GridGeometry::time_at(int x) const {
    if (x < header_width) return none;
    return std::int64_t{(x - header_width) / scale.factor} * scale.zoom * 10 + left_time;
}

// Example: row height 32 and y = 89 give (89 - 19) / 32 = 2, so top_track + 2; a result of 128 or
// more is none.
int GridGeometry::track_at(int y) const {
    if (y < ruler_height) return none;
    const int track = (y - ruler_height) / row_height + top_track;
    return track < tracks ? track : none;
}

// The 64-bit offset is negative for times before left_time.
std::int64_t GridGeometry::x_of(std::uint32_t time) const {
    const std::int64_t offset = std::int64_t{time} - left_time;
    const std::int64_t ms_per_step = std::int64_t{scale.zoom} * 10;
    // Rounded towards minus infinity, so times before the left time stay left of the header's edge.
    const std::int64_t steps = offset >= 0 ? offset / ms_per_step : -((-offset + ms_per_step - 1) / ms_per_step);
    return header_width + steps * scale.factor;
}

int GridGeometry::y_of(int track) const { return ruler_height + (track - top_track) * row_height; }

// Measures up to time_at(width), the first pixel past the grid. Example: width 190, zoom 2, factor
// 1 gives 100 pixels of 20 ms, so 2000 ms.
std::uint32_t GridGeometry::visible_span() const {
    if (width <= header_width) return 0;
    return static_cast<std::uint32_t>(time_at(width) - left_time);
}

std::uint32_t GridGeometry::right_time() const { return left_time + visible_span(); }

// A part-visible bottom row counts: height 100 and rows of 32 give ceil(81 / 32) = 3. The clamp
// stops at track 127.
int GridGeometry::visible_tracks() const {
    if (height <= ruler_height) return 0;
    const int rows = (height - ruler_height + row_height - 1) / row_height;
    return std::clamp(tracks - top_track, 0, rows);
}

// Example: span 2000 and position 5000 give 4000; position 500 gives 0.
std::uint32_t GridGeometry::centred_on(std::uint32_t position) const {
    const std::uint32_t half = visible_span() / 2;
    return position > half ? position - half : 0;
}

// Only whole rows count, at least one. A track above the view becomes the top one; a track below
// becomes the last whole row: three whole rows, top 10 and track 15 give 13.
int GridGeometry::top_showing(int track) const {
    const int whole_rows = std::max((height - ruler_height) / row_height, 1);
    if (track < top_track) return track;
    if (track >= top_track + whole_rows) return track - whole_rows + 1;
    return top_track;
}

std::uint32_t timeline_end(const TrvElemRecord& element) {
    // A ratio of exactly 1000 means the element is not stretched, and its end is used.
    return element.stretch_ratio == 1000 ? element.end : element.real_end;
}

// The engine is asked only when both the time and the track lie on the grid; otherwise element
// stays none.
GridHit hit_test(const GridGeometry& geometry, int x, int y) {
    GridHit hit{geometry.time_at(x), geometry.track_at(y), GridGeometry::none};
    if (hit.time != GridGeometry::none && hit.track != GridGeometry::none)
        hit.element = trvGetElemIndexTrack(static_cast<std::uint32_t>(hit.track), static_cast<std::uint32_t>(hit.time));
    return hit;
}

}  // namespace core
