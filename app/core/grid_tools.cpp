/*
 * Carries out the grid's editing tools. Pure helpers work on a copy of the element table: finding
 * edges near a time, snapping, picking the edge under the pointer and planning a move that keeps
 * every element on the grid and inside the timeline. Record builders (moved, with_edge_at,
 * split_parts) change a record and recompute its derived ends with settle_ends, while keeping both
 * envelopes inside the sound. The commands read the element, check locks through element_at,
 * refused_as_locked or skip_locked, and send their engine writes inside undoable_change, so a
 * failed write rolls the whole change back.
 */
#include "core/grid_tools.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/element_edits.h"
#include "core/engine_setup.h"
#include "core/grid_geometry.h"
#include "core/prompts.h"
#include "core/sound_list.h"
#include "core/strings.h"
#include "trvmix32.h"

namespace core {
namespace {

// The largest 32-bit time, held in 64 bits so sums with it cannot overflow.
constexpr std::int64_t last_time = std::numeric_limits<std::uint32_t>::max();
// The highest level these tools write into an envelope.
constexpr int unity_level = 128;


// A linear search; ignored holds table indexes.
bool ignored_by(std::span<const std::int32_t> ignored, std::size_t index) {
    return std::ranges::find(ignored, static_cast<std::int32_t>(index)) != ignored.end();
}

// Stretched elements play their sound slower or faster: a time on the
// timeline is ratio / 1000 of the same time in the sound.
std::int64_t ratio_of(const TrvElemRecord& e) {
    // A ratio of 0 counts as 1000, so in_sound never divides by zero.
    const std::uint16_t ratio = e.stretch_ratio;
    return ratio ? ratio : 1000;
}
// Example: ratio 2000 makes 500 ms on the timeline 250 ms of sound, and on_timeline turns 250 back
// into 500. Both divisions truncate towards zero.
std::int64_t in_sound(const TrvElemRecord& e, std::int64_t timeline_delta) {
    return timeline_delta * 1000 / ratio_of(e);
}
std::int64_t on_timeline(const TrvElemRecord& e, std::int64_t sound_delta) { return sound_delta * ratio_of(e) / 1000; }

// The derived ends, as the engine computes them when the record goes in.
void settle_ends(TrvElemRecord& e) {
    // Example: start 1000, sound from 200 to 700, ratio 1500 gives end 1500 and real_end 1000 +
    // 500 x 1500 / 1000 = 1750.
    const std::uint32_t start = e.start;
    e.end = start + (e.end_in_sound - e.begin_in_sound);
    e.real_end = static_cast<std::uint32_t>(start + std::int64_t{e.end - start} * ratio_of(e) / 1000);
}

// One of the two four-point envelopes, its times inside the sound.
struct Envelope {
    // Point 0 is the element's begin in the sound and point 3 its end; points 1 and 2 are the
    // envelope's own times.
    std::array<std::int64_t, 4> at;
    std::array<std::uint8_t, 4> level;
};

Envelope envelope_of(const TrvElemRecord& e, bool balance) {
    if (balance)
        return {{e.begin_in_sound, e.pan_time[0], e.pan_time[1], e.end_in_sound},
                {e.pan_level[0], e.pan_level[1], e.pan_level[2], e.pan_level[3]}};
    return {{e.begin_in_sound, e.volume_time[0], e.volume_time[1], e.end_in_sound},
            {e.volume_level[0], e.volume_level[1], e.volume_level[2], e.volume_level[3]}};
}

// Writes the inner times and the four levels; begin and end are the record's.
void put_envelope(TrvElemRecord& e, const Envelope& envelope, bool balance) {
    // Points 0 and 3 are not written: the record's begin and end stand for them.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto at = static_cast<std::uint32_t>(envelope.at[i + 1]);
        if (balance) e.pan_time[i] = at;
        else e.volume_time[i] = at;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (balance) e.pan_level[i] = envelope.level[i];
        else e.volume_level[i] = envelope.level[i];
    }
}

// The envelope's value at a time of the sound, on the line between points.
std::uint8_t value_at(const Envelope& envelope, std::int64_t time) {
    // Segment i is the last one whose start is at or before `time`; a time before point 0 falls in
    // segment 0 and gets level 0. Example: times {0,100,300,400}, levels {0,128,128,0}, time 50
    // gives 0 + 50 x 128 / 100 = 64.
    std::size_t i = 2;
    while (i > 0 && time < envelope.at[i]) --i;
    const std::int64_t from = envelope.level[i], to = envelope.level[i + 1];
    const std::int64_t span = envelope.at[i + 1] - envelope.at[i];
    if (span <= 0 || time <= envelope.at[i]) return static_cast<std::uint8_t>(time > envelope.at[i] ? to : from);
    if (time >= envelope.at[i + 1]) return static_cast<std::uint8_t>(to);
    return static_cast<std::uint8_t>(from + (time - envelope.at[i]) * (to - from) / span);
}

// Both envelopes changed alike.
template <class Change>
void change_envelopes(TrvElemRecord& e, const TrvElemRecord& original, Change change) {
    // Each envelope is read from `original`, so the change sees the times from before the edit;
    // the record's new begin and end are set by the caller.
    for (bool balance : {false, true}) {
        Envelope envelope = envelope_of(original, balance);
        change(envelope);
        put_envelope(e, envelope, balance);
    }
}

// Asked once when some of the elements a tool works on are locked: true
// when the user lets the tool go on without them.
bool skip_locked(Prompter& prompter, bool any_locked) {
    // With nothing locked no question is asked.
    return !any_locked || prompter.ask(text::selection_has_locked, Buttons::yes_no) == Button::yes;
}

// The first part takes the element's place and the second is added as a new element. If the add
// fails, the update is already done, and the code goes back to the caller's undoable_change.
std::int32_t replace_by_parts(std::int32_t index, const std::pair<TrvElemRecord, TrvElemRecord>& parts) {
    if (std::int32_t code = trvUpdateElemDirect(parts.first, index, 1); code != 0) return code;
    return trvAddElemDirect(parts.second);
}

// Example: level 100 with factor 0.5 gives 50; results are kept between 0 and 128.
std::uint8_t scaled_level(std::uint8_t level, double factor) {
    const long value = std::lround(level * factor);
    return static_cast<std::uint8_t>(std::clamp<long>(value, 0, unity_level));
}

}  // namespace

// An interval of 0 means one template length: preset {3, 50, 0} with a 2000 ms template repeats
// every 2000 ms.
RepeatSettings preset_settings(const RepeatPreset& preset, std::uint32_t template_length) {
    return {preset.repeats, preset.attenuation, preset.interval ? preset.interval : template_length};
}

// An end exactly at `time` counts as before it, while a start must lie strictly after it.
NearestEdges nearest_edges(std::span<const TrvElemRecord> elements, int track, std::uint32_t time,
                           std::span<const std::int32_t> ignored) {
    NearestEdges edges;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const TrvElemRecord& e = elements[i];
        if (e.track != track || ignored_by(ignored, i)) continue;
        const std::uint32_t start = e.start, end = timeline_end(e);
        if (end <= time && (!edges.end_before || end > *edges.end_before)) edges.end_before = end;
        if (start > time && (!edges.start_after || start < *edges.start_after)) edges.start_after = start;
    }
    return edges;
}

// best_distance starts one past the tolerance, so an edge exactly tolerance away still snaps. When
// both edges are equally far, the end before wins, since it is checked first with a strict test.
// Example: time 1000, tolerance 50, end 960 and start 1030 give 1030.
std::uint32_t snapped_time(std::span<const TrvElemRecord> elements, int track, std::uint32_t time,
                           std::uint32_t tolerance, std::span<const std::int32_t> ignored) {
    const NearestEdges edges = nearest_edges(elements, track, time, ignored);
    std::uint32_t best = time;
    std::uint32_t best_distance = tolerance + 1;
    for (const std::optional<std::uint32_t>& edge : {edges.end_before, edges.start_after}) {
        if (!edge) continue;
        const std::uint32_t distance = *edge > time ? *edge - time : time - *edge;
        if (distance < best_distance) {
            best = *edge;
            best_distance = distance;
        }
    }
    return best;
}

// Rank pairs compare with false first, so an edge of the element the time lies in beats a nearer
// edge of a neighbour; among equal ranks the first found in table order wins, start before end.
std::optional<EdgeHit> edge_near(std::span<const TrvElemRecord> elements, int track, std::uint32_t time,
                                 std::uint32_t tolerance) {
    std::optional<EdgeHit> best;
    std::pair<bool, std::uint32_t> best_rank{true, 0};  // (outside the element, distance)
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const TrvElemRecord& e = elements[i];
        if (e.track != track) continue;
        const std::uint32_t start = e.start, end = timeline_end(e);
        // A short element keeps a middle to grab it by.
        const std::uint32_t reach = std::min(tolerance, (end - start) / 3);
        const bool outside = time < start || time >= end;
        for (const auto& [edge, at] : {std::pair{Edge::start, start}, std::pair{Edge::end, end}}) {
            const std::uint32_t distance = at > time ? at - time : time - at;
            const std::pair rank{outside, distance};
            if (distance > reach || (best && rank >= best_rank)) continue;
            best = EdgeHit{static_cast<std::int32_t>(i), edge};
            best_rank = rank;
        }
    }
    return best;
}

// An anchor outside the table gives the plan untouched apart from being returned. A selected
// anchor on the grid carries every selected grid element with it; otherwise it moves alone. The
// deltas are clamped so the group stays within tracks 0 to 127 and its earliest start stays at or
// above 0, and its latest end or real end at or below the largest time.
MovePlan plan_move(std::span<const TrvElemRecord> elements, std::int32_t anchor, std::int64_t time_delta,
                   int track_delta, std::uint32_t tolerance) {
    MovePlan plan;
    if (anchor < 0 || static_cast<std::size_t>(anchor) >= elements.size()) return plan;
    plan.anchor = anchor;
    const TrvElemRecord& a = elements[static_cast<std::size_t>(anchor)];
    if (is_selected(a) && on_grid(a)) {
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (is_selected(elements[i]) && on_grid(elements[i])) plan.elements.push_back(static_cast<std::int32_t>(i));
    }
    else
        plan.elements.push_back(anchor);

    int low_track = GridGeometry::tracks, high_track = 0;
    std::int64_t earliest = last_time, latest = 0;
    for (std::int32_t i : plan.elements) {
        const TrvElemRecord& e = elements[static_cast<std::size_t>(i)];
        const int track = e.track;
        low_track = std::min(low_track, track);
        high_track = std::max(high_track, track);
        earliest = std::min<std::int64_t>(earliest, e.start);
        latest = std::max<std::int64_t>({latest, e.end, timeline_end(e)});
    }
    plan.track_delta = std::clamp(track_delta, -low_track, GridGeometry::tracks - 1 - high_track);
    // Applied again after snapping, so a snap cannot push the group out of range.
    const auto keep_in_time = [&](std::int64_t delta) { return std::clamp(delta, -earliest, last_time - latest); };
    std::int64_t delta = keep_in_time(time_delta);

    // The anchor's start or end, whichever lies nearer an edge of its new track.
    const int track = a.track + plan.track_delta;
    const std::int64_t start = a.start + delta, end = timeline_end(a) + delta;
    const auto shift_to_edge = [&](std::int64_t at) {
        const std::uint32_t edge = snapped_time(elements, track, static_cast<std::uint32_t>(at), tolerance, plan.elements);
        return std::int64_t{edge} - at;
    };
    const std::int64_t by_start = shift_to_edge(start), by_end = shift_to_edge(end);
    // A nonzero shift is taken; when both are nonzero, the smaller one, the start on a tie.
    // Example: start shift -20 and end shift 60 give -20. The moving elements are ignored as snap
    // targets.
    const std::int64_t shift = by_start == 0 ? by_end : by_end == 0 ? by_start
                                                      : std::abs(by_start) <= std::abs(by_end) ? by_start : by_end;
    plan.time_delta = keep_in_time(delta + shift);
    return plan;
}

// Relies on the plan's clamping for the casts to stay in range.
TrvElemRecord moved(const TrvElemRecord& element, const MovePlan& plan) {
    TrvElemRecord e = element;
    e.track = static_cast<std::uint16_t>(e.track + plan.track_delta);
    e.start = static_cast<std::uint32_t>(e.start + plan.time_delta);
    settle_ends(e);
    return e;
}

// `wanted` is the dragged time turned into a time of the sound. Example, not stretched: start
// 1000, begin 0, end 5000, start dragged to 1500 gives begin 500 and start 1500, and the end stays
// where it was.
TrvElemRecord with_edge_at(const TrvElemRecord& element, Edge edge, std::int64_t time, std::uint32_t sound_length) {
    TrvElemRecord e = element;
    const std::int64_t start = element.start, begin = element.begin_in_sound, end = element.end_in_sound;
    const std::int64_t wanted = begin + in_sound(element, time - start);
    if (edge == Edge::start) {
        // Begin can go back only until the start reaches 0 or the sound's beginning: begin 200 and
        // start 100 allow begin 100 at the least.
        const std::int64_t lowest = std::max<std::int64_t>(0, begin - in_sound(element, start));
        // Keeps at least min_length of sound before the end, or the current begin when the element
        // is already shorter.
        const std::int64_t highest = std::max(begin, end - std::int64_t{min_length});
        const std::int64_t new_begin = std::clamp(wanted, lowest, highest);
        e.begin_in_sound = static_cast<std::uint32_t>(new_begin);
        const std::int64_t new_start = start + on_timeline(element, new_begin - begin);
        e.start = static_cast<std::uint32_t>(std::max<std::int64_t>(0, new_start));
        change_envelopes(e, element, [&](Envelope& envelope) {
            envelope.at[1] = std::max(envelope.at[1], new_begin);
            envelope.at[2] = std::max(envelope.at[2], envelope.at[1]);
        });
    }
    else {
        // The end can reach the sound's length, or stay at its current end when that lies past it.
        const std::int64_t lowest = std::min(end, begin + std::int64_t{min_length});
        const std::int64_t highest = std::max<std::int64_t>(end, sound_length);
        const std::int64_t new_end = std::clamp(wanted, lowest, highest);
        e.end_in_sound = static_cast<std::uint32_t>(new_end);
        change_envelopes(e, element, [&](Envelope& envelope) {
            envelope.at[2] = std::min(envelope.at[2], new_end);
            envelope.at[1] = std::min(envelope.at[1], envelope.at[2]);
        });
    }
    settle_ends(e);
    return e;
}

// If the engine cannot give the sound's length, the current end is used as the length, so the end
// can only be moved inwards.
TrvElemRecord edge_dragged(const TrvElemRecord& element, Edge edge, std::int64_t time) {
    std::uint32_t sound_length = 0;
    if (trvTimeOfWave(element.sound, 1, &sound_length) != 0) sound_length = element.end_in_sound;
    return with_edge_at(element, edge, time, sound_length);
}

// There is no split when the time is at or before the start, or the cut falls on or outside the
// sound's begin and end. The envelope points past the cut in the first part, and those before it
// in the second, move onto the cut with the level found there, so the two parts meet at the same
// level.
std::optional<std::pair<TrvElemRecord, TrvElemRecord>> split_parts(const TrvElemRecord& element, std::uint32_t time) {
    const std::int64_t start = element.start, begin = element.begin_in_sound, end = element.end_in_sound;
    if (time <= start) return std::nullopt;
    const std::int64_t cut = begin + in_sound(element, time - start);
    if (cut <= begin || cut >= end) return std::nullopt;
    TrvElemRecord first = element, second = element;
    first.end_in_sound = static_cast<std::uint32_t>(cut);
    first.fine_end = 0;
    second.begin_in_sound = static_cast<std::uint32_t>(cut);
    second.fine_start = 0;
    second.start = static_cast<std::uint32_t>(start + on_timeline(element, cut - begin));
    change_envelopes(first, element, [cut](Envelope& envelope) {
        const std::uint8_t value = value_at(envelope, cut);
        for (std::size_t i = 1; i < 4; ++i)
            if (envelope.at[i] >= cut) {
                envelope.at[i] = cut;
                envelope.level[i] = value;
            }
    });
    change_envelopes(second, element, [cut](Envelope& envelope) {
        const std::uint8_t value = value_at(envelope, cut);
        for (std::size_t i = 0; i < 3; ++i)
            if (envelope.at[i] <= cut) {
                envelope.at[i] = cut;
                envelope.level[i] = value;
            }
    });
    settle_ends(first);
    settle_ends(second);
    return std::pair{first, second};
}

// The start is moved earlier by sync_back, but not below 0.
bool insert_element(Prompter& prompter, const SoundList& sounds, std::uint32_t start, std::uint16_t track,
                    std::uint32_t sync_back, bool real_time) {
    const auto element = sounds.placed(start > sync_back ? start - sync_back : 0, track, real_time);
    if (!element) {
        prompter.ask(text::no_sound_selected, Buttons::ok);
        return false;
    }
    return undoable_change(prompter, [&] { return trvAddElemDirect(*element); });
}

// The k-th copy's volume levels are scaled by attenuation to the power k: 50 % over three repeats
// gives 1, 0.5 and 0.25; 0 % keeps only the first copy audible. No copy is added that would run
// past the last time.
bool insert_repeats(Prompter& prompter, const SoundList& sounds, std::uint32_t start, std::uint16_t track,
                    const RepeatSettings& settings, bool real_time) {
    const auto first = sounds.placed(start, track, real_time);
    if (!first) {
        prompter.ask(text::no_sound_selected, Buttons::ok);
        return false;
    }
    const int repeats = std::clamp(settings.repeats, 1, RepeatSettings::max_repeats);
    const double attenuation = std::clamp(settings.attenuation, 0, RepeatSettings::max_attenuation) / 100.0;
    const std::int64_t length = timeline_end(*first) - std::int64_t{first->start};
    return undoable_change(prompter, [&] {
        for (int k = 0; k < repeats; ++k) {
            const std::int64_t at = std::int64_t{start} + std::int64_t{k} * settings.interval;
            if (at + length > last_time) break;  // the timeline ends here
            TrvElemRecord copy = *sounds.placed(static_cast<std::uint32_t>(at), track, real_time);
            const double factor = std::pow(attenuation, k);
            for (std::size_t i = 0; i < 4; ++i) copy.volume_level[i] = scaled_level(copy.volume_level[i], factor);
            if (std::int32_t code = trvAddElemDirect(copy); code != 0) return code;
        }
        return std::int32_t{0};
    });
}

bool erase_element(Prompter& prompter, std::int32_t index) {
    const auto e = element_at(prompter, index);
    if (!e || refused_as_locked(prompter, *e)) return false;
    return undoable_change(prompter, [index] { return trvDelElem(index); });
}

// A time outside the element gives false with no message.
bool split_element(Prompter& prompter, std::int32_t index, std::uint32_t time) {
    const auto e = element_at(prompter, index);
    if (!e || refused_as_locked(prompter, *e)) return false;
    const auto parts = split_parts(*e, time);
    return parts && undoable_change(prompter, [&] { return replace_by_parts(index, *parts); });
}

// The cuts are worked out from one reading of the table. Locked elements are only counted, so the
// user is asked once; the result is false when the user declines or nothing remains to cut.
bool split_spanning(Prompter& prompter, std::uint32_t time) {
    const std::vector<TrvElemRecord> elements = read_elements();
    std::vector<std::pair<std::int32_t, std::pair<TrvElemRecord, TrvElemRecord>>> cuts;
    bool any_locked = false;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const TrvElemRecord& e = elements[i];
        if (!on_grid(e)) continue;
        const auto parts = split_parts(e, time);
        if (!parts) continue;
        if (is_locked(e)) any_locked = true;
        else cuts.emplace_back(static_cast<std::int32_t>(i), *parts);
    }
    if (!skip_locked(prompter, any_locked) || cuts.empty()) return false;
    return undoable_change(prompter, [&] {
        for (const auto& [index, parts] : cuts)
            if (std::int32_t code = replace_by_parts(index, parts); code != 0) return code;
        return std::int32_t{0};
    });
}

// The plan is checked against a fresh reading of the table. With even_locked false, a locked
// anchor refuses the move and other locked elements lead to the question; with it true, locked
// elements move too.
bool move_elements(Prompter& prompter, const MovePlan& plan, bool even_locked) {
    const std::vector<TrvElemRecord> elements = read_elements();
    const auto known = [&](std::int32_t i) { return i >= 0 && static_cast<std::size_t>(i) < elements.size(); };
    if (plan.elements.empty() || !std::ranges::all_of(plan.elements, known) || !known(plan.anchor)) return false;
    if (plan.time_delta == 0 && plan.track_delta == 0) return false;
    if (!even_locked) {
        if (refused_as_locked(prompter, elements[static_cast<std::size_t>(plan.anchor)])) return false;
        const bool any_locked = std::ranges::any_of(
            plan.elements, [&](std::int32_t i) { return is_locked(elements[static_cast<std::size_t>(i)]); });
        if (!skip_locked(prompter, any_locked)) return false;
    }
    return undoable_change(prompter, [&] {
        for (std::int32_t i : plan.elements) {
            const TrvElemRecord& e = elements[static_cast<std::size_t>(i)];
            const std::uint16_t flags = e.flags;
            const bool locked = is_locked(e);
            if (locked && !even_locked) continue;
            // The engine changes no locked element: unlocked for the move, locked again after.
            if (locked) trvSetElemFlags(static_cast<std::uint16_t>(flags & ~trv_flag_locked), i);
            const std::int32_t code = trvUpdateElemDirect(moved(e, plan), i, 1);
            // The old flags go back before the code is checked, so a failed update does not leave
            // the element unlocked.
            if (locked) trvSetElemFlags(flags, i);
            if (code != 0) return code;
        }
        return std::int32_t{0};
    });
}

// A drag that changes nothing returns false without an undo point.
bool drag_edge(Prompter& prompter, const EdgeHit& edge, std::int64_t time) {
    const auto e = element_at(prompter, edge.element);
    if (!e || refused_as_locked(prompter, *e)) return false;
    const TrvElemRecord dragged = edge_dragged(*e, edge.edge, time);
    if (dragged.start == e->start && dragged.begin_in_sound == e->begin_in_sound &&
        dragged.end_in_sound == e->end_in_sound)
        return false;
    return undoable_change(prompter, [&] { return trvUpdateElemDirect(dragged, edge.element, 1); });
}

// Only the level of the point nearest the time in the sound changes, the first of equally near
// points, up to 128; its time stays. Example: times {0,100,300,400} and a time of 280 pick point
// 2.
bool set_envelope_value(Prompter& prompter, std::int32_t index, bool balance, std::uint32_t time,
                        std::uint8_t value) {
    const auto e = element_at(prompter, index);
    if (!e || refused_as_locked(prompter, *e)) return false;
    TrvElemRecord changed = *e;
    Envelope envelope = envelope_of(*e, balance);
    const std::int64_t at = e->begin_in_sound + in_sound(*e, std::int64_t{time} - e->start);
    const auto distance = [at](std::int64_t point) { return std::abs(point - at); };
    const auto nearest = std::ranges::min_element(envelope.at, {}, distance) - envelope.at.begin();
    envelope.level[static_cast<std::size_t>(nearest)] = std::min<std::uint8_t>(value, unity_level);
    put_envelope(changed, envelope, balance);
    return undoable_change(prompter, [&] { return trvUpdateElemDirect(changed, index, 1); });
}

// The band's corners may come in either order. An element is inside when its track lies in the
// band and its span from start to timeline end meets the times, ends included. Replace clears the
// flag outside; toggle flips it inside; any other mode sets it inside. The count is of the
// elements inside, whether or not their flag changed.
std::size_t select_in_band(const Band& band, BandMode mode, std::uint16_t flag) {
    const auto first_track = std::min(band.first_track, band.last_track);
    const auto last_track = std::max(band.first_track, band.last_track);
    const auto from = std::min(band.from, band.to);
    const auto to = std::max(band.from, band.to);
    std::size_t inside = 0;
    mark_elements([&](const TrvElemRecord& e, std::int32_t, std::uint16_t flags) -> std::uint16_t {
        const int track = e.track;
        const std::uint32_t start = e.start;
        if (track < first_track || track > last_track || start > to || timeline_end(e) < from)
            return mode == BandMode::replace ? flags & ~flag : flags;
        ++inside;
        return mode == BandMode::toggle ? flags ^ flag : flags | flag;
    });
    return inside;
}

}  // namespace core
