#pragma once

// Where things are on the track grid: the time ruler on top, the 90-pixel
// track headers on the left, one row per track below, and the scale that
// turns pixels into milliseconds and rows into tracks.

#include <cstdint>

#include "trv_records.h"

namespace core {

// The horizontal scale: one pixel is 10 x zoom / factor ms. At most one of
// the two is above 1.
struct GridScale {
    static constexpr int max_zoom = 128;
    static constexpr int max_factor = 16;
    int zoom = 1;    // divider
    int factor = 1;  // multiplier

    // The whole scale steps: out halves the factor until it is 1, then
    // doubles the zoom; in is the mirror image. At the ends nothing changes.
    GridScale zoomed_out() const;
    GridScale zoomed_in() const;
    // A pair read from a file may break the rules: each kept in its range,
    // and only the zoom kept when both are above 1.
    GridScale checked() const;
    bool operator==(const GridScale&) const = default;
};

// Row heights from 32 to 128 pixels in steps of 8.
struct RowHeight {
    static constexpr int smallest = 32;
    static constexpr int largest = 128;
    static constexpr int step = 8;
    static int smaller(int height);
    static int larger(int height);
};

struct GridGeometry {
    static constexpr int ruler_height = 19;
    static constexpr int header_width = 90;
    static constexpr int tracks = 128;
    static constexpr int none = -1;

    // The grid rectangle (without the scroll bar's margin), in pixels.
    int width = 0;
    int height = 0;
    GridScale scale;
    int row_height = RowHeight::smallest;
    std::uint32_t left_time = 0;  // at the first pixel after the header
    int top_track = 0;

    // The time at pixel x, or none in the header.
    std::int64_t time_at(int x) const;
    // The track at pixel y, or none in the ruler and below track 127.
    int track_at(int y) const;
    // Where a time is: may lie outside the rectangle on either side.
    std::int64_t x_of(std::uint32_t time) const;
    int y_of(int track) const;

    // The time the rows show side by side, from left_time to right_time().
    std::uint32_t visible_span() const;
    std::uint32_t right_time() const;
    // Tracks with a (partly) visible row, from top_track on; never past 127.
    int visible_tracks() const;
    // The left time that puts a position in the middle (not below 0).
    std::uint32_t centred_on(std::uint32_t position) const;
    // The first visible track that keeps the given one in view.
    int top_showing(int track) const;
};

// Where an element ends on the timeline: its real end when it is stretched.
std::uint32_t timeline_end(const TrvElemRecord& element);

// What lies under a point of the grid: its time and track (none in the
// header, the ruler or below the last track) and the element there, the
// topmost of that track (none when there is none).
struct GridHit {
    std::int64_t time = GridGeometry::none;
    int track = GridGeometry::none;
    std::int32_t element = GridGeometry::none;
};
GridHit hit_test(const GridGeometry& geometry, int x, int y);

}  // namespace core
