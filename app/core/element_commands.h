#pragma once

// The Edit commands that change the selected elements: each works out the
// whole change on copies of the element table first (which records replace
// which elements, which are added, which go), so a change that cannot be
// made is refused before anything is touched, and the engine gets the change
// in one go after its undo point. Locked elements are left as they are.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "trv_records.h"

namespace core {

// One change of the element table.
struct TableChange {
    std::vector<std::pair<std::int32_t, TrvElemRecord>> updates;  // index, new record
    std::vector<TrvElemRecord> additions;                         // appended in this order
    std::vector<std::int32_t> removals;

    bool empty() const { return updates.empty() && additions.empty() && removals.empty(); }
};

// Replaces, then appends, then deletes from the highest index down (the
// indexes given are those before the change). The engine's first failing
// code, else 0; the caller rolls a failure back to its undo point.
std::int32_t apply(const TableChange& change);

// A change worked out, or why it cannot be made: a message of the program
// or an engine code.
struct Plan {
    TableChange change;
    std::string_view refusal;
    std::int32_t code = 0;

    bool refused() const { return !refusal.empty() || code != 0; }
};

// Copies of every selected element (the locked ones too, unlocked), shifted
// so the earliest starts at `to`; a copy that would start before 0 starts at 0.
TableChange duplicate_selection(std::uint32_t to);

// Move by a time, earlier or later, and by a number of tracks up (negative)
// or down. The selection moves as one: by no more than keeps every moved
// element at or after 0 and on tracks 0 .. 127.
struct MoveValues {
    std::uint32_t time = 0;
    bool earlier = false;
    int tracks = 0;
    bool operator==(const MoveValues&) const = default;
};
TableChange move_selection(const MoveValues& move);

// Left: every selected element starts where the selection starts. Right:
// every one ends where the selection ends. Space equally: the starts, in
// order, are spread evenly from the first to the last.
enum class AlignMode { left, right, space_equally };
TableChange align_selection(AlignMode mode);

// The selected elements play `sound` instead; a stretch that reaches past
// its end is cut to it, one that lies wholly past it starts at its begin.
TableChange transform_selection(std::uint32_t sound);

// New envelope values running from `start` at the selection's start to `end`
// at its end (equal values change every point alike). Absolute values are
// levels or balances 0 .. 128; relative ones are percentages that scale a
// level, or a balance's distance from the centre. Results are kept within
// 0 .. 128.
struct EnvelopeRamp {
    bool change = false;
    bool relative = false;
    int start = 0;
    int end = 0;
    bool operator==(const EnvelopeRamp&) const = default;
};
struct LevelsValues {
    EnvelopeRamp level{false, false, 128, 128};
    EnvelopeRamp balance{false, false, 64, 64};
    bool operator==(const LevelsValues&) const = default;
};
inline constexpr int envelope_top = 128;
inline constexpr int balance_centre = 64;
inline constexpr int percent_low = -100;
inline constexpr int percent_high = 1000;
TableChange change_levels(const LevelsValues& levels);

// Re-times the selection played at tempo `from` to tempo `to` (beats per
// minute): each start keeps its place in beats from the selection's start;
// with `stretch` each element's time stretch follows too, so it keeps its
// length in beats (refused when a ratio would leave 100 .. 4000).
struct TempoValues {
    int from = 120;
    int to = 120;
    bool stretch = true;
    bool operator==(const TempoValues&) const = default;
};
Plan retime_selection(const TempoValues& tempo);

// The two selected elements fade into each other across their overlap: the
// earlier one's level falls to 0 at its end, the later one's rises from 0 at
// its start, each envelope point at least 10 ms from the next and 20 ms from
// the element's ends (on the timeline; the points are placed in the sound
// through the element's stretch). A locked one of the two keeps its envelope.
Plan crossfade_selection();

// Locks the unlocked selected elements and unlocks the locked ones; the
// engine's code.
std::int32_t toggle_locks();

// Quiet stretches of the sound, at least `min_gap` ms long, where no sample
// exceeds the threshold (dB below full scale); each selected element gives
// way to the pieces between them, at the same times on the timeline. An
// element quiet all along goes.
struct SplitValues {
    int threshold_db = -40;
    std::uint32_t min_gap = 200;
    bool operator==(const SplitValues&) const = default;
};
inline constexpr int split_threshold_low = -90;
inline constexpr int split_gap_high = 60000;
// `show_progress` lets the engine show its progress window with Cancel.
Plan split_selection(const SplitValues& split, bool show_progress);

// Every selected element plays stretched by the ratio (thousandths) in the
// mode.
struct TimeStretchValues {
    std::uint16_t ratio = 1000;
    std::uint8_t mode = 0;
    bool operator==(const TimeStretchValues&) const = default;
};
inline constexpr std::uint16_t stretch_low = 100;
inline constexpr std::uint16_t stretch_high = 4000;
inline constexpr std::uint16_t stretch_none = 1000;
inline constexpr std::uint8_t stretch_modes = 8;
Plan stretch_selection(const TimeStretchValues& stretch);

// How long an element lasts on the timeline (its stretch included).
std::uint32_t timeline_length(const TrvElemRecord& element);

}  // namespace core
