/*
 * Turns commands on the selected elements into TableChange values (updates by table index,
 * additions and removals) or Plans that also carry a message or an engine code. Helpers convert
 * between times in an element's sound and on the timeline through its stretch ratio, and rebuild
 * the four-point volume and pan envelopes when an element's stretch is cut, moved, ramped or
 * faded. Most commands build their change with update_each, which skips locked elements and drops
 * records that come back unchanged. apply writes a change to the engine: updates, then additions,
 * then removals from the highest index down; toggle_locks and the gap scan call the engine
 * directly.
 */
#include "core/element_commands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "core/element_edits.h"
#include "core/grid_geometry.h"
#include "core/strings.h"
#include "platform/memory.h"
#include "trv_errors.h"
#include "trvmix32.h"

namespace core {
namespace {

// Upper bound when clamping how far a group of elements may move across tracks.
constexpr std::uint32_t last_track = GridGeometry::tracks - 1;

std::uint32_t ratio_of(const TrvElemRecord& e) {
    const std::uint32_t ratio = e.stretch_ratio;
    // A stored ratio of 0 is read as stretch_none, so unstretched records never divide by zero.
    return ratio == 0 ? stretch_none : ratio;
}

// Between a place in the element's sound and its offset on the timeline
// from the element's start: the sound plays stretched by the ratio.
std::uint32_t sound_time(const TrvElemRecord& e, std::uint32_t timeline_offset) {
    // Multiplied in 64 bits; e.g. with a ratio of twice stretch_none, 1000 ms on the timeline is
    // 500 ms of sound past begin_in_sound.
    return e.begin_in_sound + static_cast<std::uint32_t>(std::uint64_t{timeline_offset} * stretch_none / ratio_of(e));
}
std::uint32_t timeline_time(const TrvElemRecord& e, std::uint32_t in_sound) {
    const std::uint32_t begin = e.begin_in_sound;
    // Places before the stretch's begin map to the element's start instead of wrapping round.
    const std::uint64_t offset = in_sound > begin ? in_sound - begin : 0;
    return e.start + static_cast<std::uint32_t>(offset * ratio_of(e) / stretch_none);
}

// A four-point envelope: its times in the sound (the first and last are the
// element's begin and end in the sound) and its values.
struct Envelope {
    std::array<std::uint32_t, 4> times;
    std::array<int, 4> values;
};

Envelope volume_of(const TrvElemRecord& e) {
    // The record stores only the two inner times; the outer two are the stretch's begin and end,
    // so they follow any change to begin_in_sound and end_in_sound.
    return {{e.begin_in_sound, e.volume_time[0], e.volume_time[1], e.end_in_sound},
            {e.volume_level[0], e.volume_level[1], e.volume_level[2], e.volume_level[3]}};
}
Envelope balance_of(const TrvElemRecord& e) {
    return {{e.begin_in_sound, e.pan_time[0], e.pan_time[1], e.end_in_sound},
            {e.pan_level[0], e.pan_level[1], e.pan_level[2], e.pan_level[3]}};
}

// Values outside 0 .. envelope_top are clamped before being narrowed to a byte.
std::uint8_t envelope_value(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, envelope_top)); }

void set_volume(TrvElemRecord& e, const Envelope& envelope) {
    // Only the inner times are written back; the outer ones come from begin_in_sound and
    // end_in_sound, which callers set themselves.
    e.volume_time[0] = envelope.times[1];
    e.volume_time[1] = envelope.times[2];
    for (std::size_t i = 0; i < 4; ++i) e.volume_level[i] = envelope_value(envelope.values[i]);
}
void set_balance(TrvElemRecord& e, const Envelope& envelope) {
    e.pan_time[0] = envelope.times[1];
    e.pan_time[1] = envelope.times[2];
    for (std::size_t i = 0; i < 4; ++i) e.pan_level[i] = envelope_value(envelope.values[i]);
}

// The envelope's value at a time in the sound, straight lines between points.
int value_at(const Envelope& envelope, std::uint32_t time) {
    if (time <= envelope.times[0]) return envelope.values[0];
    for (std::size_t i = 1; i < 4; ++i) {
        if (time > envelope.times[i]) continue;
        const std::int64_t t0 = envelope.times[i - 1];
        const std::int64_t span = std::int64_t{envelope.times[i]} - t0;
        // Two points at the same time make a step: the later point's value is taken.
        if (span <= 0) return envelope.values[i];
        const std::int64_t rise = envelope.values[i] - envelope.values[i - 1];
        // E.g. points at 100 and 300 with values 0 and 200: time 250 gives 0 + 200 * 150 / 200 =
        // 150; the integer division truncates toward zero.
        return envelope.values[i - 1] + static_cast<int>(rise * (time - t0) / span);
    }
    // Past the last point the last value holds.
    return envelope.values[3];
}

// The same envelope over a part [begin, end] of the stretch.
Envelope restricted(const Envelope& envelope, std::uint32_t begin, std::uint32_t end) {
    // Inner points are clamped into the part and every value is resampled from the whole envelope;
    // e.g. times {0,100,200,400} with values {0,100,100,0} over [150,300] give times
    // {150,150,200,300} and values {100,100,100,50}.
    Envelope part{{begin, std::clamp(envelope.times[1], begin, end), std::clamp(envelope.times[2], begin, end), end},
                  {}};
    for (std::size_t i = 0; i < 4; ++i) part.values[i] = value_at(envelope, part.times[i]);
    return part;
}

// The element playing [begin, end] of its sound instead, where it played
// `shift` ms earlier in the sound: the envelopes move along and keep their
// shape over what is left.
void restrict_stretch(TrvElemRecord& e, std::uint32_t begin, std::uint32_t end, std::int64_t shift = 0) {
    // The old envelope's times are first moved by shift into the sound's new place; results below
    // 0 become 0.
    auto shifted = [shift](Envelope envelope) {
        for (std::uint32_t& t : envelope.times)
            t = static_cast<std::uint32_t>(std::max<std::int64_t>(t + shift, 0));
        return envelope;
    };
    const Envelope volume = restricted(shifted(volume_of(e)), begin, end);
    const Envelope balance = restricted(shifted(balance_of(e)), begin, end);
    // fine_start and fine_end are reset only for an end of the stretch that differs from where the
    // shifted old end would be.
    if (begin != e.begin_in_sound + shift) e.fine_start = 0;
    if (end != e.end_in_sound + shift) e.fine_end = 0;
    e.begin_in_sound = begin;
    e.end_in_sound = end;
    set_volume(e, volume);
    set_balance(e, balance);
}

// The element at a new start; the engine derives its end.
TrvElemRecord placed_at(TrvElemRecord e, std::uint32_t start) {
    const std::uint32_t length = e.end - e.start;
    e.start = start;
    e.end = start + length;
    return e;
}

std::uint32_t earliest_start(const std::vector<SelectedElement>& elements) {
    // An empty selection gives the maximum; the commands either check for emptiness first or loop
    // over nothing.
    std::uint32_t earliest = std::numeric_limits<std::uint32_t>::max();
    for (const SelectedElement& s : elements) {
        const std::uint32_t start = s.record.start;
        earliest = std::min(earliest, start);
    }
    return earliest;
}
std::uint32_t latest_end(const std::vector<SelectedElement>& elements) {
    std::uint32_t latest = 0;
    // Ends use the stretched timeline length.
    for (const SelectedElement& s : elements) latest = std::max(latest, s.record.start + timeline_length(s.record));
    return latest;
}

// Updates of the unlocked selected elements that `change` gives a new
// record; a record it returns unchanged is left out.
template <class Change>
TableChange update_each(const std::vector<SelectedElement>& elements, Change change) {
    TableChange result;
    for (const SelectedElement& s : elements) {
        // Locked elements are never changed by the commands that use this.
        if (is_locked(s.record)) continue;
        const TrvElemRecord changed = change(s.record);
        // The whole record is compared byte for byte, so a change to any field counts.
        if (std::memcmp(&changed, &s.record, sizeof changed) != 0) result.updates.emplace_back(s.index, changed);
    }
    return result;
}

int ramp_at(const EnvelopeRamp& ramp, std::uint32_t time, std::uint32_t from, std::uint32_t to) {
    // An empty or reversed range gives the ramp's start value.
    if (to <= from) return ramp.start;
    // Times outside the range are clamped; e.g. ramp 0 to 100 over 1000 .. 3000 at time 2500 gives
    // place 0.75 and value 75.
    const double place = (std::clamp(time, from, to) - from) / double(to - from);
    return static_cast<int>(std::lround(ramp.start + (ramp.end - ramp.start) * place));
}

int ramped(const EnvelopeRamp& ramp, int old_value, int target, int centre) {
    if (!ramp.relative) return target;
    // Relative ramps treat target as a percent change of the distance from centre; e.g. centre 0,
    // old 80, target -25 gives 80 * 75 / 100 = 60.
    return static_cast<int>(std::lround(centre + (old_value - centre) * (100.0 + target) / 100.0));
}

void change_envelope(const TrvElemRecord& e, Envelope& envelope, const EnvelopeRamp& ramp, int centre,
                     std::uint32_t from, std::uint32_t to) {
    if (!ramp.change) return;
    for (std::size_t i = 0; i < 4; ++i) {
        // Each point is read at its own timeline place within the range of the whole selection, so
        // one ramp runs across all selected elements together.
        const int target = ramp_at(ramp, timeline_time(e, envelope.times[i]), from, to);
        envelope.values[i] = std::clamp(ramped(ramp, envelope.values[i], target, centre), 0, envelope_top);
    }
}

std::uint32_t db_to_peak(int db) {
    // 0 dB gives 32768, clamped to 32767; -6 dB gives about 16423.
    const double peak = 32768.0 * std::pow(10.0, db / 20.0);
    return static_cast<std::uint32_t>(std::clamp(std::lround(peak), 0L, 32767L));
}

// The quiet stretches [start, end) of the element's sound, as the engine's
// gap list gives them (a start, then its end; the last may run to the end).
struct GapScan {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> gaps;
    std::int32_t code = 0;
};
GapScan find_gaps(const TrvElemRecord& e, const SplitValues& split, bool show_progress) {
    constexpr std::uint32_t window_blocks = 1;
    constexpr std::uint32_t progress = 1;
    constexpr std::uint32_t close_progress = 4;
    const std::uint32_t begin = e.begin_in_sound;
    const std::uint32_t stretch_end = e.end_in_sound;
    // One window per 10 of the stretch's length plus one, e.g. 2500 gives 251; a stretch whose end
    // lies before its begin gives 1.
    const std::uint32_t windows = (stretch_end - std::min(begin, stretch_end)) / 10 + 1;
    TrvGapList list{};
    GapScan scan;
    scan.code = trvFindGapsInElement(&list, &e, static_cast<std::int16_t>(db_to_peak(split.threshold_db)),
                                     window_blocks, show_progress ? progress | close_progress : 0, windows);
    // The copy is bounded by the smaller of the block and the expected count, so a short block
    // leaves the rest zero.
    std::vector<std::int32_t> entries(list.count);
    if (list.entries) {
        if (platform::memory::Locked block{list.entries})
            std::memcpy(entries.data(), block.data(),
                        std::min(block.bytes().size(), entries.size() * sizeof(std::int32_t)));
        // The engine's list is freed before the result code is checked, so a failed scan does not
        // keep it.
        platform::memory::free(list.entries);
    }
    if (scan.code != 0) return scan;
    for (std::size_t i = 0; i < entries.size(); i += 2) {
        // Starts are read as absolute values; an unpaired last start runs to the stretch's end and
        // every end is clamped there. E.g. entries {1000,1400,3000}, stretch end 5000, min_gap 300
        // give gaps 1000..1400 and 3000..5000; empty gaps and those shorter than min_gap are
        // dropped.
        const auto start = static_cast<std::uint32_t>(std::abs(entries[i]));
        const std::uint32_t end =
            std::min(i + 1 < entries.size() ? static_cast<std::uint32_t>(entries[i + 1]) : stretch_end, stretch_end);
        if (end > start && end - start >= split.min_gap) scan.gaps.emplace_back(start, end);
    }
    return scan;
}

// The pieces of the element between its gaps, at their places on the
// timeline.
std::vector<TrvElemRecord> pieces_between(const TrvElemRecord& e,
                                          const std::vector<std::pair<std::uint32_t, std::uint32_t>>& gaps) {
    std::vector<TrvElemRecord> pieces;
    std::uint32_t from = e.begin_in_sound;
    auto cut = [&](std::uint32_t to) {
        // Adjacent or overlapping gaps leave nothing between them, and no empty piece is made.
        if (to <= from) return;
        TrvElemRecord piece = e;
        restrict_stretch(piece, from, to);
        // Each piece's timeline start is the timeline place of its sound begin in the unchanged
        // element; with the gaps above, cut(5000) after the last gap makes nothing.
        pieces.push_back(placed_at(piece, timeline_time(e, from)));
    };
    for (auto [start, end] : gaps) {
        cut(start);
        // max keeps from from moving back when a gap ends before the previous one did.
        from = std::max(from, end);
    }
    cut(e.end_in_sound);
    return pieces;
}

// The two inner points of a fade on the timeline, each at least 10 ms from
// the other and 20 ms from the element's ends; empty when they do not fit.
std::optional<std::pair<std::uint32_t, std::uint32_t>> fade_points(const TrvElemRecord& e, std::uint32_t first,
                                                                   std::uint32_t second) {
    constexpr std::uint32_t from_ends = 20;
    constexpr std::uint32_t apart = 10;
    const std::uint32_t start = e.start;
    const std::uint32_t end = start + timeline_length(e);
    first = std::max(first, start + from_ends);
    // For an element shorter than 20 the end margin stops at 0 instead of wrapping.
    second = std::min(second, end - std::min(end, from_ends));
    // E.g. an element at 0 .. 100 allows inner points only within 20 .. 80 and at least 10 apart.
    if (second < first || second - first < apart) return std::nullopt;
    return std::make_pair(first, second);
}

}  // namespace

std::uint32_t timeline_length(const TrvElemRecord& element) {
    const std::uint32_t length = element.end - element.start;
    // E.g. end minus start of 1000 at a ratio of twice stretch_none gives 2000 on the timeline.
    return static_cast<std::uint32_t>(std::uint64_t{length} * ratio_of(element) / stretch_none);
}

std::int32_t apply(const TableChange& change) {
    // Stops at the first nonzero code, leaving earlier steps applied. Updates come first, while
    // their indices still refer to the table as selected; removals go last, sorted from the
    // highest index down, so if deleting shifts later indices those still to delete are
    // unaffected.
    for (const auto& [index, record] : change.updates)
        if (std::int32_t code = trvUpdateElemDirect(record, index, 1); code != 0) return code;
    for (const TrvElemRecord& record : change.additions)
        if (std::int32_t code = trvAddElemDirect(record); code != 0) return code;
    std::vector<std::int32_t> removals = change.removals;
    std::ranges::sort(removals, std::greater<>());
    for (std::int32_t index : removals)
        if (std::int32_t code = trvDelElem(index); code != 0) return code;
    return 0;
}

TableChange duplicate_selection(std::uint32_t to) {
    const std::vector<SelectedElement> selection = selected_elements(false);
    TableChange change;
    // Signed shift so copies may also go earlier; copies keep their offsets from each other, and
    // any start that would fall below 0 is placed at 0.
    const std::int64_t shift = std::int64_t{to} - earliest_start(selection);
    for (const SelectedElement& s : selection) {
        // Copies are additions and are always unlocked, locked originals included.
        TrvElemRecord copy = placed_at(s.record, static_cast<std::uint32_t>(std::max<std::int64_t>(s.record.start + shift, 0)));
        copy.flags = static_cast<std::uint16_t>(copy.flags & ~trv_flag_locked);
        change.additions.push_back(copy);
    }
    return change;
}

TableChange move_selection(const MoveValues& move) {
    const std::vector<SelectedElement> moved = selected_elements(true);
    if (moved.empty()) return {};
    // A later move is limited so the latest end cannot pass the largest time, an earlier one so no
    // start goes below 0; e.g. earliest start 300 and a move 500 earlier moves by 300.
    const std::uint32_t room_later = std::numeric_limits<std::uint32_t>::max() - latest_end(moved);
    const std::uint32_t time = std::min(move.time, move.earlier ? earliest_start(moved) : room_later);
    int top = static_cast<int>(last_track);
    int bottom = 0;
    for (const SelectedElement& s : moved) {
        const int track = s.record.track;
        top = std::min(top, track);
        bottom = std::max(bottom, track);
    }
    // The group keeps its layout within tracks 0 .. 127; e.g. tracks 2 .. 10 with a move of -5
    // moves by -2.
    const int tracks = std::clamp(move.tracks, -top, static_cast<int>(last_track) - bottom);
    return update_each(moved, [&](TrvElemRecord e) {
        e = placed_at(e, move.earlier ? e.start - time : e.start + time);
        e.track = static_cast<std::uint16_t>(e.track + tracks);
        return e;
    });
}

TableChange align_selection(AlignMode mode) {
    const std::vector<SelectedElement> selection = selected_elements(false);
    if (selection.empty()) return {};
    switch (mode) {
        case AlignMode::left: {
            const std::uint32_t start = earliest_start(selection);
            return update_each(selection, [start](const TrvElemRecord& e) { return placed_at(e, start); });
        }
        case AlignMode::right: {
            const std::uint32_t end = latest_end(selection);
            // Right alignment ends each element at the latest end using its stretched length.
            return update_each(selection,
                               [end](const TrvElemRecord& e) { return placed_at(e, end - timeline_length(e)); });
        }
        case AlignMode::space_equally: break;
    }
    std::vector<SelectedElement> in_order = selection;
    // Sorted by start; stable so equal starts keep selection order.
    std::ranges::stable_sort(in_order, {}, [](const SelectedElement& s) { return std::uint32_t{s.record.start}; });
    const std::uint64_t first = in_order.front().record.start;
    const std::uint64_t span = in_order.back().record.start - first;
    const std::size_t gaps = in_order.size() - 1;
    TableChange change;
    // The first and last elements stay; inner ones take equal steps, e.g. starts 0, 100, 900, 1200
    // become 0, 400, 800, 1200. A locked inner element stays put but keeps its slot in the count;
    // with one or two elements nothing moves.
    for (std::size_t k = 1; k < gaps; ++k) {
        const SelectedElement& s = in_order[k];
        const auto start = static_cast<std::uint32_t>(first + span * k / gaps);
        if (!is_locked(s.record) && s.record.start != start)
            change.updates.emplace_back(s.index, placed_at(s.record, start));
    }
    // Sorting by start reordered the updates, so they go back into table index order.
    std::ranges::sort(change.updates, {}, [](const auto& update) { return update.first; });
    return change;
}

TableChange transform_selection(std::uint32_t sound) {
    TrvElemRecord whole{};
    // A zero result gives an empty change; the new sound's length is taken from the end_in_sound
    // that the call fills in.
    if (trvInitEditElem(&whole, sound, 1) == 0) return {};
    const std::uint32_t length = whole.end_in_sound;
    return update_each(selected_elements(true), [&](TrvElemRecord e) {
        // Elements already on this sound come back unchanged and are dropped.
        if (e.sound == sound) return e;
        const std::uint32_t begin = e.begin_in_sound;
        const std::uint32_t end = e.end_in_sound;
        // The element keeps its place in the sound if it lies within the new one, else starts at
        // 0, and keeps its length cut at the new sound's end; e.g. 4000 .. 7000 into length 5000
        // gives 4000 .. 5000, into length 3000 gives 0 .. 3000.
        const std::uint32_t new_begin = begin < length ? begin : 0;
        const std::uint32_t new_end = std::min(new_begin + (end - std::min(begin, end)), length);
        // The shift keeps the envelope points at the same distance from the stretch's begin.
        restrict_stretch(e, new_begin, new_end, std::int64_t{new_begin} - begin);
        e.sound = sound;
        return placed_at(e, e.start);
    });
}

TableChange change_levels(const LevelsValues& levels) {
    const std::vector<SelectedElement> selection = selected_elements(false);
    // Ramps are read over the range of the whole selection.
    const std::uint32_t from = earliest_start(selection);
    const std::uint32_t to = latest_end(selection);
    return update_each(selection, [&](TrvElemRecord e) {
        Envelope volume = volume_of(e);
        Envelope balance = balance_of(e);
        change_envelope(e, volume, levels.level, 0, from, to);
        // Relative volume changes scale around 0, relative balance changes around balance_centre.
        change_envelope(e, balance, levels.balance, balance_centre, from, to);
        set_volume(e, volume);
        set_balance(e, balance);
        return e;
    });
}

Plan retime_selection(const TempoValues& tempo) {
    // Zero or negative tempos are rejected before anything changes.
    if (tempo.from <= 0 || tempo.to <= 0) return {{}, text::not_allowed_value};
    const std::vector<SelectedElement> selection = selected_elements(false);
    const std::uint64_t origin = earliest_start(selection);
    bool out_of_range = false;
    Plan plan;
    plan.change = update_each(selection, [&](TrvElemRecord e) {
        const std::uint64_t beats_in = std::uint64_t{e.start} - origin;
        // Each start's distance from the earliest is scaled by from / to and rounded to nearest;
        // e.g. from 120, to 100, 1000 after the origin becomes 1200.
        e = placed_at(e, static_cast<std::uint32_t>(origin + (beats_in * tempo.from + tempo.to / 2) / tempo.to));
        if (!tempo.stretch) return e;
        const std::uint64_t ratio = (std::uint64_t{ratio_of(e)} * tempo.from + tempo.to / 2) / tempo.to;
        // One ratio out of range rejects the whole plan; the clamp only keeps the record in range
        // while computing.
        out_of_range = out_of_range || ratio < stretch_low || ratio > stretch_high;
        e.stretch_ratio = static_cast<std::uint16_t>(std::clamp<std::uint64_t>(ratio, stretch_low, stretch_high));
        // A ratio back at stretch_none also clears the stretch mode.
        if (e.stretch_ratio == stretch_none) e.stretch_mode = 0;
        return e;
    });
    if (out_of_range) return {{}, text::stretch_out_of_range};
    return plan;
}

Plan crossfade_selection() {
    std::vector<SelectedElement> two = selected_elements(false);
    if (two.size() != 2) return {{}, text::two_elements_needed};
    auto ends = [](const SelectedElement& s) { return s.record.start + timeline_length(s.record); };
    auto place = [&](const SelectedElement& s) { return std::pair<std::uint32_t, std::uint32_t>{s.record.start, ends(s)}; };
    // Ordered by start, then by end, so two[0] is the one that starts first.
    if (place(two[1]) < place(two[0])) std::swap(two[0], two[1]);
    const TrvElemRecord& earlier = two[0].record;
    const TrvElemRecord& later = two[1].record;
    const std::uint32_t from = later.start;
    const std::uint32_t to = ends(two[0]);
    // The two must overlap and the later must end after the earlier; one lying wholly inside the
    // other is rejected.
    if (from >= to || ends(two[1]) <= to) return {{}, text::elements_do_not_cross};

    // The earlier fades out over from .. middle and the later fades in over middle .. to.
    const std::uint32_t middle = from + (to - from) / 2;
    const auto out = fade_points(earlier, from, middle);
    const auto in = fade_points(later, middle, to);
    if (!out || !in) return {{}, text::overlap_too_short};

    constexpr double half_power = 0.7071;
    auto faded = [&](TrvElemRecord e, std::pair<std::uint32_t, std::uint32_t> points, bool fading_out) {
        Envelope volume = volume_of(e);
        // full is the volume at the overlap's edge, read in sound time; half is about 0.7071 of
        // it, e.g. 200 gives 141. Fading out keeps the first value, then full, half, 0; fading in
        // mirrors it.
        const int full = value_at(volume, sound_time(e, (fading_out ? from : to) - e.start));
        const int half = static_cast<int>(std::lround(full * half_power));
        volume.times[1] = sound_time(e, points.first - e.start);
        volume.times[2] = sound_time(e, points.second - e.start);
        volume.values = fading_out ? std::array{volume.values[0], full, half, 0}
                                   : std::array{0, half, full, volume.values[3]};
        set_volume(e, volume);
        return e;
    };
    Plan plan;
    // A locked element is left alone while the other one is still faded.
    if (!is_locked(earlier)) plan.change.updates.emplace_back(two[0].index, faded(earlier, *out, true));
    if (!is_locked(later)) plan.change.updates.emplace_back(two[1].index, faded(later, *in, false));
    return plan;
}

std::int32_t toggle_locks() {
    // Works on the whole selection, locked elements too, flipping each flag through the engine and
    // stopping at the first error.
    for (const SelectedElement& s : selected_elements(false)) {
        const auto flags = static_cast<std::uint16_t>(s.record.flags ^ trv_flag_locked);
        if (std::int32_t code = trvSetElemFlags(flags, s.index); code != 0) return code;
    }
    return 0;
}

Plan split_selection(const SplitValues& split, bool show_progress) {
    Plan plan;
    for (const SelectedElement& s : selected_elements(true)) {
        GapScan scan = find_gaps(s.record, split, show_progress);
        // An engine error abandons the whole plan, including pieces from elements already scanned.
        if (scan.code != 0) return {{}, {}, scan.code};
        if (scan.gaps.empty()) continue;
        std::vector<TrvElemRecord> pieces = pieces_between(s.record, scan.gaps);
        // An element that is all gap is removed.
        if (pieces.empty()) {
            plan.change.removals.push_back(s.index);
            continue;
        }
        // The first piece replaces the element at its index; the others are added.
        plan.change.updates.emplace_back(s.index, pieces.front());
        plan.change.additions.insert(plan.change.additions.end(), pieces.begin() + 1, pieces.end());
    }
    return plan;
}

Plan stretch_selection(const TimeStretchValues& stretch) {
    // The ratio is checked once, before any element changes.
    if (stretch.ratio < stretch_low || stretch.ratio > stretch_high) return {{}, text::stretch_out_of_range};
    Plan plan;
    plan.change = update_each(selected_elements(true), [&](TrvElemRecord e) {
        e.stretch_ratio = stretch.ratio;
        // Setting stretch_none also clears the stretch mode.
        e.stretch_mode = stretch.ratio == stretch_none ? 0 : stretch.mode;
        return e;
    });
    return plan;
}

}  // namespace core
