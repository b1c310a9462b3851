/*
 * Edits a copy of one element record: each limit setter clamps its time, pushes the other limit
 * away when the two come closer than the shortest stretch, and then settle() pulls the envelope
 * points and the sync point back inside and recomputes the end on the timeline. The click handlers
 * turn a sample of the work format into 10 ms steps plus a fine offset. The free functions convert
 * between sound time and timeline time through the stretch ratio, write a record back to the
 * engine with or without its own undo point, and run the element dialog, stepping from one element
 * to the next on the same track.
 */
#include "core/element_editing.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/element_edits.h"
#include "core/engine_setup.h"
#include "core/prompts.h"
#include "core/strings.h"
#include "core/time_text.h"
#include "trvmix32.h"

namespace core {
namespace {

// The highest envelope value; set_section_value and change_value clamp to 0 .. top_value.
constexpr int top_value = 128;

// The time kept from `low` to `high`; `low` when the two cross (a sound
// shorter than the rules need), where std::clamp would be undefined.
std::int64_t within(std::int64_t time, std::int64_t low, std::int64_t high) {
    // For example, within(50, 20, 10) takes min(50, 10) = 10, then max(20, 10) = 20, which is the
    // low bound.
    return std::max(low, std::min(time, high));
}

}  // namespace

// Truncating division: 44100 Hz gives 441, and anything below 100 Hz gives 0, which the click
// handlers check for.
int samples_per_10ms(std::uint32_t work_frequency) { return static_cast<int>(work_frequency / 100); }

// At 44100 Hz this is 0 .. 440; at 0 samples per step it is {0, -1}, so contains() is false for
// every value.
OffsetRange fine_start_range(std::uint32_t work_frequency) { return {0, samples_per_10ms(work_frequency) - 1}; }

// At 44100 Hz this is -440 .. 0, the mirror image of the start range.
OffsetRange fine_end_range(std::uint32_t work_frequency) { return {1 - samples_per_10ms(work_frequency), 0}; }

// Nothing is clamped here: the record's limits, points and sync point stay as given until the
// first setter calls settle().
ElementEditing::ElementEditing(const TrvElemRecord& element, std::uint32_t sync_point, std::uint32_t sound_length,
                               std::uint32_t work_frequency)
        : element_(element), sync_(sync_point), sound_length_(sound_length), work_frequency_(work_frequency) {}

void ElementEditing::set_left_limit(std::int64_t time) {
    // Taken before the change so that settle() can tell whether the sync point sat on the old left
    // limit.
    const std::uint32_t old_left = left_limit();
    const std::int64_t length = sound_length_;
    // A sound shorter than 30 ms makes the high bound negative, and within() then returns 0.
    const std::int64_t left = within(time, 0, length - shortest_stretch);
    element_.begin_in_sound = static_cast<std::uint32_t>(left);
    // Length 1000, right 500, time 490: left becomes 490, and because 500 < 520 the right limit
    // moves to 520, never past the sound's end.
    if (right_limit() < left + shortest_stretch) {
        element_.end_in_sound = static_cast<std::uint32_t>(std::min(left + shortest_stretch, length));
        element_.fine_end = 0;
    }
    settle(old_left);
}

void ElementEditing::set_right_limit(std::int64_t time) {
    const std::uint32_t old_left = left_limit();
    const std::int64_t length = sound_length_;
    // The low bound is min(30, length), so in a sound shorter than 30 ms the right limit can still
    // reach the sound's end.
    const std::int64_t right = within(time, std::min<std::int64_t>(shortest_stretch, length), length);
    element_.end_in_sound = static_cast<std::uint32_t>(right);
    // Length 1000, left 400, time 410: right becomes 410, and because 430 > 410 the left limit
    // moves back to 380 with fine_start reset.
    if (left_limit() + shortest_stretch > right) {
        element_.begin_in_sound = static_cast<std::uint32_t>(std::max<std::int64_t>(right - shortest_stretch, 0));
        element_.fine_start = 0;
    }
    settle(old_left);
}

void ElementEditing::click_left_limit(std::int64_t sample) {
    const int step = samples_per_10ms(work_frequency_);
    // A work frequency below 100 Hz gives no steps, and the click is ignored rather than dividing
    // by zero.
    if (step <= 0) return;
    // Each step is point_spacing (10) ms. At 44100 Hz, sample 44200 is in step 100 (44100 ..
    // 44540), so the wanted time is 1000 ms.
    const std::int64_t wanted = sample / step * point_spacing;
    set_left_limit(wanted);
    // The fine offset is set after the limit has settled. In the example, 44200 % 441 = 100; if
    // clamping moved the limit off 1000, the offset is 0.
    element_.fine_start = static_cast<std::int16_t>(left_limit() == wanted ? sample % step : 0);
}

void ElementEditing::click_right_limit(std::int64_t sample) {
    const int step = samples_per_10ms(work_frequency_);
    if (step <= 0) return;
    // A sample inside a 10 ms step ends the element at the step's end, drawn
    // back to the sample by the (negative) fine end offset.
    const std::int64_t remainder = sample % step;
    // At 44100 Hz, sample 44200 has remainder 100, so the wanted time is (100 + 1) * 10 = 1010 ms.
    // Sample 44100 has remainder 0 and gives 1000 ms.
    const std::int64_t wanted = (sample / step + (remainder ? 1 : 0)) * point_spacing;
    set_right_limit(wanted);
    // In the example, the fine end is 100 - 441 = -341, drawing 1010 ms back to the sample. An
    // exact step boundary, or a clamped limit, gives 0.
    element_.fine_end = static_cast<std::int16_t>(right_limit() == wanted && remainder ? remainder - step : 0);
}

bool ElementEditing::set_fine_start(int samples) {
    // Out-of-range offsets leave the record untouched, so the caller can report the refusal.
    if (!fine_start_range(work_frequency_).contains(samples)) return false;
    element_.fine_start = static_cast<std::int16_t>(samples);
    return true;
}

bool ElementEditing::set_fine_end(int samples) {
    if (!fine_end_range(work_frequency_).contains(samples)) return false;
    element_.fine_end = static_cast<std::int16_t>(samples);
    return true;
}

void ElementEditing::set_sync_point(std::int64_t time) {
    const std::int64_t left = left_limit();
    // Signed arithmetic keeps right - 10 from wrapping when the right limit is below 10. A stretch
    // under 10 ms puts the sync point on the left limit.
    sync_ = static_cast<std::uint32_t>(within(time, left, std::int64_t{right_limit()} - point_spacing));
}

void ElementEditing::move_point(EnvelopeKind kind, int point, std::int64_t time) {
    // The points are held as int64, so the ± spacing bounds below cannot wrap around.
    InnerPoints points = inner_points(kind);
    // For example, left 0, third 500, time 600: the second point is kept to 10 .. 490, so it lands
    // on 490.
    if (point == 1)
        points.second = within(time, std::int64_t{left_limit()} + point_spacing, points.third - point_spacing);
    else if (point == 2)
        points.third = within(time, points.second + point_spacing, std::int64_t{right_limit()} - point_spacing);
    // Any point number other than 1 or 2 writes the unchanged points back.
    put_inner_points(kind, points);
}

void ElementEditing::set_section_value(EnvelopeKind kind, std::int64_t time, bool end_point, int value) {
    const InnerPoints points = inner_points(kind);
    // Points at 200 and 800: time 100 is section 0, time 500 is section 1, time 900 is section 2.
    // A time equal to an inner point goes to the section between them.
    const int section = time < points.second ? 0 : time <= points.third ? 1 : 2;
    // The section's start point is its own index, and its end point is the next one. Section 1
    // with end_point addresses index 2, the third point.
    const auto index = static_cast<std::size_t>(section + (end_point ? 1 : 0));
    // Negative values clamp to 0 as well as values above 128.
    const auto level = static_cast<std::uint8_t>(std::clamp(value, 0, top_value));
    if (kind == EnvelopeKind::balance) element_.pan_level[index] = level;
    else element_.volume_level[index] = level;
}

void ElementEditing::change_value(EnvelopeKind kind, int point, int delta) {
    if (point < 0 || point > 3) return;
    std::uint8_t* values = kind == EnvelopeKind::balance ? element_.pan_level : element_.volume_level;
    // The uint8_t value is promoted to int before adding, so 120 + 20 clamps to 128 and 5 - 10
    // clamps to 0 instead of wrapping.
    values[point] = static_cast<std::uint8_t>(std::clamp(values[point] + delta, 0, top_value));
}

std::uint32_t ElementEditing::view_start(GoTo target, std::uint32_t view_length) const {
    // The order follows GoTo: start, end, left_limit, right_limit.
    const std::array<std::int64_t, 4> targets{0, sound_length_, left_limit(), right_limit()};
    // For example, sound 10000, view 4000 and target left limit 1000 give -1000, which clamps to
    // 0. Target end gives 8000, which clamps to 6000.
    const std::int64_t centred = targets[static_cast<std::size_t>(target)] - view_length / 2;
    // A view longer than the sound starts at 0: the sound's end minus the
    // view's length would be before it.
    return static_cast<std::uint32_t>(within(centred, 0, std::int64_t{sound_length_} - view_length));
}

void ElementEditing::settle(std::uint32_t old_left) {
    // The points come first, so they are kept inside the new limits before the sync point is
    // placed.
    keep_points_inside(EnvelopeKind::level);
    keep_points_inside(EnvelopeKind::balance);
    // A sync point on the old left limit follows it: left moving from 100 to 300 takes a sync
    // point at 100 along to 300. One at 150 is simply clamped, also to 300.
    if (sync_ == old_left) sync_ = left_limit();
    set_sync_point(sync_);
    const std::uint32_t start = element_.start;
    // The used stretch in sound ms is added to the start before trvCalcRealEnd is given the
    // record.
    element_.end = start + right_limit() - left_limit();
    trvCalcRealEnd(&element_);
}

void ElementEditing::keep_points_inside(EnvelopeKind kind) {
    InnerPoints points = inner_points(kind);
    const std::int64_t left = left_limit(), right = right_limit();
    // The upper bound leaves 10 ms for the third point. With left 0 and right 30, the second point
    // is forced to 10 and the third to 20.
    points.second = within(points.second, left + point_spacing, right - 2 * point_spacing);
    points.third = within(points.third, points.second + point_spacing, right - point_spacing);
    put_inner_points(kind, points);
}

ElementEditing::InnerPoints ElementEditing::inner_points(EnvelopeKind kind) const {
    // Time slots 0 and 1 hold the inner points only; the outer points are the limits themselves,
    // as envelope_points shows.
    if (kind == EnvelopeKind::balance) return {element_.pan_time[0], element_.pan_time[1]};
    return {element_.volume_time[0], element_.volume_time[1]};
}

void ElementEditing::put_inner_points(EnvelopeKind kind, const InnerPoints& points) {
    const auto second = static_cast<std::uint32_t>(points.second), third = static_cast<std::uint32_t>(points.third);
    if (kind == EnvelopeKind::balance) {
        element_.pan_time[0] = second;
        element_.pan_time[1] = third;
    }
    else {
        element_.volume_time[0] = second;
        element_.volume_time[1] = third;
    }
}

// The four values come from the value array, while only the middle two times come from the time
// array; the outer times are the limits.
std::array<EnvelopePoint, 4> envelope_points(const TrvElemRecord& element, EnvelopeKind kind) {
    const bool balance = kind == EnvelopeKind::balance;
    const std::uint32_t second = balance ? element.pan_time[0] : element.volume_time[0];
    const std::uint32_t third = balance ? element.pan_time[1] : element.volume_time[1];
    const std::uint8_t* values = balance ? element.pan_level : element.volume_level;
    return {{{element.begin_in_sound, values[0]},
             {second, values[1]},
             {third, values[2]},
             {element.end_in_sound, values[3]}}};
}

void apply_click(ElementEditing& editing, DisplayMode mode, const EditorClick& click) {
    if (mode == DisplayMode::waveform) {
        // Limits use the click's sample so the fine offset can place them exactly; the sync point
        // uses the ms time.
        if (click.shift) editing.set_sync_point(click.time);
        else if (click.right) editing.click_right_limit(click.sample);
        else editing.click_left_limit(click.sample);
        return;
    }
    const EnvelopeKind kind = mode == DisplayMode::level ? EnvelopeKind::level : EnvelopeKind::balance;
    // The right button addresses the section's end point with Shift, and the third point without
    // it.
    if (click.shift) editing.set_section_value(kind, click.time, click.right, click.value);
    else editing.move_point(kind, click.right ? 2 : 1, click.time);
}

namespace {

// A ratio of 0 counts as 1000, no stretch, so sound_time_at never divides by 0. It is widened so
// products do not overflow 32 bits.
std::uint64_t ratio_of(const TrvElemRecord& element) { return element.stretch_ratio ? element.stretch_ratio : 1000; }

}  // namespace

std::uint32_t offset_in_element(const TrvElemRecord& element, std::uint32_t sound_time) {
    if (sound_time <= element.begin_in_sound) return 0;
    // With ratio 2000, a sound time 500 ms past the left limit sounds 1000 ms after the element's
    // start. Times before the left limit give 0.
    return static_cast<std::uint32_t>((sound_time - element.begin_in_sound) * ratio_of(element) / 1000);
}

std::uint32_t sound_time_at(const TrvElemRecord& element, std::uint32_t timeline_ms) {
    if (timeline_ms <= element.start) return element.begin_in_sound;
    // This is the inverse: with ratio 2000, 1000 ms after the start gives the left limit + 500.
    // Places before the start give the left limit.
    return static_cast<std::uint32_t>(element.begin_in_sound +
                                      std::uint64_t{timeline_ms - element.start} * 1000 / ratio_of(element));
}

std::uint32_t sound_length_of(std::uint32_t sound) {
    std::uint32_t ms = 0;
    // Any non-zero engine code gives 0.
    return trvTimeOfWave(sound, format_code::milliseconds, &ms) == 0 ? ms : 0;
}

bool write_element(Prompter& prompter, std::int32_t index, const TrvElemRecord& element) {
    // The lock is checked on the record now in the engine, not on the edited copy, whose flags may
    // differ.
    const auto now = element_at(prompter, index);
    if (!now || refused_as_locked(prompter, *now)) return false;
    // undoable_change takes the undo point, and rolls back and reports if the update fails.
    return undoable_change(prompter, [&] { return trvUpdateElemDirect(element, index, 1); });
}

bool rewrite_element(Prompter& prompter, std::int32_t index, const TrvElemRecord& element) {
    const auto now = element_at(prompter, index);
    if (!now || refused_as_locked(prompter, *now)) return false;
    // A failure is shown, but nothing is rolled back; it is undone together with the write_element
    // step that began the change.
    if (std::int32_t code = trvUpdateElemDirect(element, index, 1)) {
        show_engine_error(prompter, code);
        return false;
    }
    return true;
}

std::string element_name(const TrvElemRecord& element) {
    const auto* bytes = reinterpret_cast<const char*>(element.user_data);
    // strnlen stops at 10 bytes, so a name that fills all ten bytes without a zero is still read
    // within user_data.
    return std::string(bytes, strnlen(bytes, element_name_length));
}

ElementValues element_values(const TrvElemRecord& element) {
    return {element_name(element), element.volume_level[0], element.volume_level[3], element.pan_level[0],
            element.pan_level[3]};
}

TrvElemRecord with_values(const TrvElemRecord& element, const ElementValues& values) {
    TrvElemRecord changed = element;
    // Zeroing first pads a shorter name; a name of 10 bytes or more is cut and has no ending zero.
    std::memset(changed.user_data, 0, element_name_length);
    std::memcpy(changed.user_data, values.name.data(), std::min(values.name.size(), element_name_length));
    const auto value = [](int v) {
        return static_cast<std::uint8_t>(std::clamp(v, envelope_value_range.low, envelope_value_range.high));
    };
    // Only the outer points' values change; the inner values and all times stay as they were.
    changed.volume_level[0] = value(values.start_level);
    changed.volume_level[3] = value(values.end_level);
    changed.pan_level[0] = value(values.start_balance);
    changed.pan_level[3] = value(values.end_balance);
    return changed;
}

std::int32_t neighbour_on_track(std::int32_t index, bool after) {
    // The whole table is read on each call, and the search runs in table order, not in timeline
    // order.
    const std::vector<TrvElemRecord> elements = read_elements();
    if (index < 0 || static_cast<std::size_t>(index) >= elements.size()) return -1;
    const std::uint16_t track = elements[static_cast<std::size_t>(index)].track;
    const std::int32_t count = static_cast<std::int32_t>(elements.size());
    // The search steps away from `index` in one direction and stops at either end of the table.
    for (std::int32_t i = after ? index + 1 : index - 1; i >= 0 && i < count; i += after ? 1 : -1)
        if (elements[static_cast<std::size_t>(i)].track == track) return i;
    return -1;
}

bool edit_element_fields(Prompter& prompter, std::int32_t index, const std::function<void(std::int32_t)>& showing) {
    bool written = false;
    while (index >= 0) {
        // The element is re-read each round, so the dialog shows what the previous round wrote.
        const auto element = element_at(prompter, index);
        if (!element) break;
        showing(index);
        // The neighbours are found before the dialog opens, so it knows whether stepping back or
        // on is possible.
        const std::int32_t previous = neighbour_on_track(index, false), next = neighbour_on_track(index, true);
        const auto answer = prompter.choose_element_values(text::element_title_text(index, element->track),
                                                           element_values(*element), previous >= 0, next >= 0);
        if (!answer) break;
        const TrvElemRecord changed = with_values(*element, *answer);
        // An unchanged record is not written, so no undo point is taken for it.
        if (std::memcmp(&changed, &*element, sizeof changed) != 0) {
            if (!write_element(prompter, index, changed)) break;
            written = true;
        }
        // Step::none gives -1, which ends the loop.
        index = answer->step == ElementValues::Step::previous ? previous
                : answer->step == ElementValues::Step::next   ? next
                                                              : -1;
    }
    return written;
}

}  // namespace core
