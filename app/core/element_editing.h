#pragma once

// The editing rules of the Edit Elements pane's current element, worked on a
// copy of its record: the left and right limits (the used stretch of the
// sound), the fine offsets that place them to the sample, the inner points
// of the level and balance envelopes and the sync point. Every time here is
// a time inside the sound in ms, whatever the element's time stretch.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/value_checks.h"
#include "trv_records.h"

namespace core {

class Prompter;

// The shortest stretch an element keeps, and the least distance between an
// envelope's inner point and its neighbours and between the sync point and
// the right limit.
inline constexpr std::uint32_t shortest_stretch = 30;
inline constexpr std::uint32_t point_spacing = 10;

// The samples a fine offset may move a limit by: one less than the samples
// of 10 ms at the work frequency; the start offset only later, the end
// offset only earlier.
struct OffsetRange {
    int low;
    int high;
    bool contains(int samples) const { return samples >= low && samples <= high; }
};
int samples_per_10ms(std::uint32_t work_frequency);
OffsetRange fine_start_range(std::uint32_t work_frequency);
OffsetRange fine_end_range(std::uint32_t work_frequency);

enum class EnvelopeKind { level, balance };

// Where the go-to popup of the pane takes the view.
enum class GoTo { start, end, left_limit, right_limit };

class ElementEditing {
public:
    // The element as it is now, its sync point, the length of its sound (ms)
    // and the work frequency.
    ElementEditing(const TrvElemRecord& element, std::uint32_t sync_point, std::uint32_t sound_length,
                   std::uint32_t work_frequency);

    const TrvElemRecord& element() const { return element_; }
    std::uint32_t sync_point() const { return sync_; }
    std::uint32_t sound_length() const { return sound_length_; }
    std::uint32_t left_limit() const { return element_.begin_in_sound; }
    std::uint32_t right_limit() const { return element_.end_in_sound; }

    // The limit goes to the time, kept within the sound and at least the
    // shortest stretch from the other limit, which gives way when it must
    // (its fine offset then back at 0). Each limit keeps its own fine offset.
    void set_left_limit(std::int64_t time);
    void set_right_limit(std::int64_t time);
    // A click at a sample of the work format: the limit goes to the 10 ms
    // step the sample is in (the right limit to the step after it), and the
    // fine offset places the limit on the sample itself. When the limit could
    // not go there, its fine offset is 0.
    void click_left_limit(std::int64_t sample);
    void click_right_limit(std::int64_t sample);
    // False, and nothing changes, for an offset outside its range.
    bool set_fine_start(int samples);
    bool set_fine_end(int samples);

    // The sync point, within left limit .. right limit - 10 ms.
    void set_sync_point(std::int64_t time);

    // The second envelope point (1) stays between the left limit + 10 ms and
    // the third point - 10 ms; the third (2) between the second + 10 ms and
    // the right limit - 10 ms.
    void move_point(EnvelopeKind kind, int point, std::int64_t time);
    // Of the section under the time (before the second point, between the
    // two inner points, after the third), the value at its start point, or
    // at its end point, becomes `value` (at most 128).
    void set_section_value(EnvelopeKind kind, std::int64_t time, bool end_point, int value);
    // The value of envelope point 0 .. 3 moved by `delta`, kept to 0 .. 128.
    void change_value(EnvelopeKind kind, int point, int delta);

    // Where the view of `view_length` ms starts to show the target in its
    // middle, not before 0 and not past the end of the sound.
    std::uint32_t view_start(GoTo target, std::uint32_t view_length) const;

private:
    // After a change of the limits: the envelope points and the sync point
    // inside the new stretch, and the ends on the timeline recomputed.
    void settle(std::uint32_t old_left);
    void keep_points_inside(EnvelopeKind kind);
    struct InnerPoints {
        std::int64_t second;
        std::int64_t third;
    };
    InnerPoints inner_points(EnvelopeKind kind) const;
    void put_inner_points(EnvelopeKind kind, const InnerPoints& points);

    TrvElemRecord element_;
    std::uint32_t sync_;
    std::uint32_t sound_length_;
    std::uint32_t work_frequency_;
};

// The four points of an envelope: the left limit, the two inner points and
// the right limit, with their values.
struct EnvelopePoint {
    std::uint32_t time;
    int value;
};
std::array<EnvelopePoint, 4> envelope_points(const TrvElemRecord& element, EnvelopeKind kind);

// What the pane shows: the waveform with the limits, or one envelope.
enum class DisplayMode { waveform, level, balance };

// The pane's view, kept by the program while the pane is closed: the mode,
// where in the sound the view starts (ms) and the vertical zoom of the
// waveform (1 .. 16).
struct ElementView {
    static constexpr int max_vertical = 16;
    DisplayMode mode = DisplayMode::waveform;
    std::uint32_t start = 0;
    int vertical = 1;
};

// A click in the pane's picture: the button, Shift, where in the sound (ms,
// and the sample of the work format) and the value (0 .. 128) of its height.
struct EditorClick {
    bool right = false;
    bool shift = false;
    std::uint32_t time = 0;
    std::int64_t sample = 0;
    int value = 0;
};
// The waveform: the left or right limit to the clicked sample, with Shift the
// sync point. An envelope: the second (left) or third (right) point to the
// time, with Shift the value at the start or end of the section under it.
void apply_click(ElementEditing& editing, DisplayMode mode, const EditorClick& click);

// Where on the timeline, from the element's start, a time of its sound
// sounds (its time stretch included); and the time of its sound that sounds
// at a place of the timeline.
std::uint32_t offset_in_element(const TrvElemRecord& element, std::uint32_t sound_time);
std::uint32_t sound_time_at(const TrvElemRecord& element, std::uint32_t timeline_ms);

// The length of a registered sound in ms; 0 for an unknown handle.
std::uint32_t sound_length_of(std::uint32_t sound);

// Writes the edited element over the mix element `index`, after its undo
// point. A locked element is refused with "Element is locked !"; an engine
// failure shows its text. True when it was written.
bool write_element(Prompter& prompter, std::int32_t index, const TrvElemRecord& element);
// The same without an undo point of its own: the next step of a change
// that began with write_element (a held button), undone with it.
bool rewrite_element(Prompter& prompter, std::int32_t index, const TrvElemRecord& element);

// What the element dialog shows and changes of a mix element: its name
// (the record's ten bytes of user data, Latin-1, zero-padded when shorter)
// and the values at the start and end of its level and balance envelopes.
// The dialog closes with OK or steps on to the element before or after it on
// its track.
inline constexpr std::size_t element_name_length = 10;
inline constexpr NumberRange envelope_value_range{0, 128};
struct ElementValues {
    enum class Step { none, previous, next };
    std::string name;
    int start_level = 128;
    int end_level = 128;
    int start_balance = 64;
    int end_balance = 64;
    Step step = Step::none;
    bool operator==(const ElementValues&) const = default;
};
std::string element_name(const TrvElemRecord& element);
ElementValues element_values(const TrvElemRecord& element);
// The element with the values; a longer name is cut, values kept to 0 .. 128.
TrvElemRecord with_values(const TrvElemRecord& element, const ElementValues& values);

// The element before (or after) `index` in table order on the same track,
// -1 when there is none.
std::int32_t neighbour_on_track(std::int32_t index, bool after);

// The element dialog on the mix element `index`: `showing` is told each
// element before the dialog shows it (the first, then those the user steps
// to). Values the user changed are written (after an undo point) before the
// dialog closes or steps on; a refused write ends the dialog. True when
// anything was written.
bool edit_element_fields(Prompter& prompter, std::int32_t index, const std::function<void(std::int32_t)>& showing);

}  // namespace core
