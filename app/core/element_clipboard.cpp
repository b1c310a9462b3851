/*
 * Builds the element clipboard from the grid's current selection and turns it back into a table
 * change on paste. of_selection keeps each selected record with its times counted from the
 * earliest start, and names its sound by an index into a list of distinct sound names. paste
 * registers those names in the current mix, moves tracks by as much as the active track moved
 * since the copy, and lays out the copies as additions. Nothing is applied here: the caller gets
 * the additions and the names that could not be registered.
 */
#include "core/element_clipboard.h"

#include <algorithm>
#include <limits>

#include "core/element_edits.h"
#include "core/grid_geometry.h"
#include "core/sounds.h"

namespace core {

ElementClipboard ElementClipboard::of_selection(std::uint16_t active_track) {
    ElementClipboard clipboard;
    clipboard.active_track_ = active_track;
    const std::vector<SelectedElement> selection = selected_elements(false);
    // With an empty selection earliest stays at the maximum, the loop below adds nothing and the
    // clipboard is empty.
    std::uint32_t earliest = std::numeric_limits<std::uint32_t>::max();
    for (const SelectedElement& s : selection) {
        const std::uint32_t start = s.record.start;
        earliest = std::min(earliest, start);
    }
    for (const SelectedElement& s : selection) {
        const std::string name = sound_name(s.record.sound);
        // Names are kept once each, so a sound is registered once per paste; inserting at end()
        // appends, so indices already stored in entries stay valid.
        auto known = std::ranges::find(clipboard.sounds_, name);
        if (known == clipboard.sounds_.end()) known = clipboard.sounds_.insert(known, name);
        TrvElemRecord record = s.record;
        // Start and end move by the same amount, e.g. elements starting at 5000 and 7000 are kept
        // at 0 and 2000.
        record.start -= earliest;
        record.end -= earliest;
        clipboard.entries_.push_back({record, static_cast<std::size_t>(known - clipboard.sounds_.begin())});
    }
    return clipboard;
}

std::uint32_t ElementClipboard::span() const {
    std::uint32_t end = 0;
    // timeline_length applies the stretch ratio, so a stretched element counts with its played
    // length, not its end minus start.
    for (const Entry& entry : entries_) end = std::max(end, entry.record.start + timeline_length(entry.record));
    return end;
}

std::vector<std::uint32_t> ElementClipboard::registered_sounds(std::vector<std::string>& unregistered) const {
    std::vector<std::uint32_t> handles;
    for (const std::string& name : sounds_) {
        std::uint32_t sound = 0;
        // A nonzero result counts as failure; the handle is forced to 0 so paste skips that
        // sound's entries, and each failing name is listed once because sounds_ has no duplicates.
        if (register_sound(name, sound) != 0) {
            sound = 0;
            unregistered.push_back(name);
        }
        handles.push_back(sound);
    }
    return handles;
}

ElementClipboard::Pasting ElementClipboard::paste(std::uint32_t position, std::uint16_t active_track,
                                                  const MultiPasteValues& times) const {
    Pasting pasting;
    if (entries_.empty()) return pasting;
    const std::vector<std::uint32_t> sounds = registered_sounds(pasting.unregistered);
    // Signed difference, e.g. copied with track 3 active and pasted with track 5 active moves
    // every element by +2 tracks.
    const int track_shift = int{active_track} - int{active_track_};
    // With copies 0 the loop runs no times and the change is empty.
    const std::uint32_t copies = std::min(times.copies, multi_paste_most);
    for (std::uint32_t copy = 0; copy < copies; ++copy) {
        // Computed in 64 bits so copy times interval cannot wrap, e.g. position 1000, interval
        // 500, copy 3 gives origin 2500.
        const std::uint64_t origin = position + std::uint64_t{times.interval} * copy;
        for (const Entry& entry : entries_) {
            const int track = entry.record.track + track_shift;
            const std::uint64_t start = origin + entry.record.start;
            const std::uint64_t end = start + timeline_length(entry.record);
            if (!sounds[entry.sound] || track < 0 || track >= GridGeometry::tracks ||
                end > std::numeric_limits<std::uint32_t>::max())
                continue;
            TrvElemRecord record = entry.record;
            record.sound = sounds[entry.sound];
            record.track = static_cast<std::uint16_t>(track);
            record.start = static_cast<std::uint32_t>(start);
            // The record's end is rebuilt from its unstretched end minus start, while the bounds
            // test above used the stretched timeline length.
            record.end = static_cast<std::uint32_t>(start + (entry.record.end - entry.record.start));
            // Pasted copies are never locked, whatever the copied element was.
            record.flags = static_cast<std::uint16_t>(record.flags & ~trv_flag_locked);
            pasting.change.additions.push_back(record);
        }
    }
    return pasting;
}

}  // namespace core
