#pragma once

// What the grid's tools do to the mix: insert one element or a row of
// repeats, erase, split one element or all that span a time, move elements
// in time and across tracks, drag an element's start or end, set an
// envelope value, select with a rubber band. Every change takes its undo
// point first and a change that fails part-way is rolled back whole. The
// planning functions (edges near a point, snapping, where a drag lands) are
// pure so that the drag feedback shows exactly what the drop does.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "trv_records.h"

namespace core {

class Prompter;
class SoundList;

// ---- Repeats of the multiple insert tool

struct RepeatSettings {
    static constexpr int max_repeats = 500;
    static constexpr int max_attenuation = 200;  // percent
    int repeats = 5;
    int attenuation = 100;       // percent: copy k has the levels scaled by (attenuation / 100)^k
    std::uint32_t interval = 0;  // ms from one copy to the next
    bool operator==(const RepeatSettings&) const = default;
};

struct RepeatPreset {
    std::string_view name;
    int repeats;
    int attenuation;
    std::uint32_t interval;  // 0: the length of the sound's element
};
inline constexpr std::array<RepeatPreset, 4> repeat_presets{{
    {"Repeat", 5, 100, 0},
    {"Long Echo", 8, 75, 500},
    {"Medium Echo", 6, 60, 250},
    {"Short Echo", 4, 50, 80},
}};
// A preset's settings, its interval 0 made the template's length.
RepeatSettings preset_settings(const RepeatPreset& preset, std::uint32_t template_length);

// ---- Where things are

enum class Edge { start, end };
struct EdgeHit {
    std::int32_t element = -1;
    Edge edge = Edge::start;
};

// On one track, the largest element end not after `time` and the smallest
// element start after it; the `ignored` elements (those being dragged) do
// not count.
struct NearestEdges {
    std::optional<std::uint32_t> end_before;
    std::optional<std::uint32_t> start_after;
};
NearestEdges nearest_edges(std::span<const TrvElemRecord> elements, int track, std::uint32_t time,
                           std::span<const std::int32_t> ignored = {});
// `time`, or the nearest of those edges when it lies within `tolerance`.
std::uint32_t snapped_time(std::span<const TrvElemRecord> elements, int track, std::uint32_t time,
                           std::uint32_t tolerance, std::span<const std::int32_t> ignored = {});

// The start or end edge of an element of the track within `tolerance` of
// `time`; the element under the time is preferred, and of two edges the
// nearer one.
std::optional<EdgeHit> edge_near(std::span<const TrvElemRecord> elements, int track, std::uint32_t time,
                                 std::uint32_t tolerance);

// Where a drag of `anchor` by (time_delta, track_delta) puts the elements
// it moves: the selection when the anchor is selected, else the anchor
// alone. No element starts before 0 or leaves the grid's tracks, and the
// anchor's start or end snaps to the nearest element edges of its new track
// within `tolerance`.
struct MovePlan {
    std::int32_t anchor = -1;
    std::vector<std::int32_t> elements;
    std::int64_t time_delta = 0;
    int track_delta = 0;
};
MovePlan plan_move(std::span<const TrvElemRecord> elements, std::int32_t anchor, std::int64_t time_delta,
                   int track_delta, std::uint32_t tolerance);
// An element moved by a plan's deltas.
TrvElemRecord moved(const TrvElemRecord& element, const MovePlan& plan);

// An element with its start or end edge dragged to a timeline time: the
// begin (or end) in its sound moves by the same time measured in the sound
// (through its time-stretch ratio), never before 0, past the sound's length
// or so far that fewer than min_length ms remain; envelope points the edge
// passes go along with it.
inline constexpr std::uint32_t min_length = 30;
TrvElemRecord with_edge_at(const TrvElemRecord& element, Edge edge, std::int64_t time, std::uint32_t sound_length);
// The same with the length of the element's sound as the engine knows it.
TrvElemRecord edge_dragged(const TrvElemRecord& element, Edge edge, std::int64_t time);

// The two parts of an element cut at a timeline time strictly inside it;
// each keeps the envelopes as they were on its side of the cut. Nothing when
// the time does not fall inside the element's sound stretch.
std::optional<std::pair<TrvElemRecord, TrvElemRecord>> split_parts(const TrvElemRecord& element, std::uint32_t time);

// The rubber band: tracks first_track .. last_track, times from .. to.
struct Band {
    int first_track = 0;
    int last_track = 0;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
};
enum class BandMode { replace, add, toggle };

// ---- Changes of the mix (each false when nothing was changed)

// Inserts the current sound's element at `start` (moved back by `sync_back`,
// not below 0) on the track; "No sound selected !" when there is none.
bool insert_element(Prompter& prompter, const SoundList& sounds, std::uint32_t start, std::uint16_t track,
                    std::uint32_t sync_back, bool real_time);
// Inserts repeats of the current sound's element from `start` on, each
// level in 0..128 and at most max_repeats of them.
bool insert_repeats(Prompter& prompter, const SoundList& sounds, std::uint32_t start, std::uint16_t track,
                    const RepeatSettings& settings, bool real_time);
bool erase_element(Prompter& prompter, std::int32_t element);
bool split_element(Prompter& prompter, std::int32_t element, std::uint32_t time);
// Splits every element of the grid's tracks that spans the time; locked ones
// are skipped after one question.
bool split_spanning(Prompter& prompter, std::uint32_t time);
// With `even_locked` locked elements are unlocked, moved and locked again;
// without it a locked anchor refuses and other locked ones are skipped
// after one question.
bool move_elements(Prompter& prompter, const MovePlan& plan, bool even_locked);
bool drag_edge(Prompter& prompter, const EdgeHit& edge, std::int64_t time);
// The point of the level (or balance) envelope nearest the timeline time
// takes the value.
bool set_envelope_value(Prompter& prompter, std::int32_t element, bool balance, std::uint32_t time,
                        std::uint8_t value);

// Sets (or with toggle flips) `flag` on the elements in the band; replace
// clears it on all others first. The number of elements in the band.
std::size_t select_in_band(const Band& band, BandMode mode, std::uint16_t flag);

}  // namespace core
