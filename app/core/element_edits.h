#pragma once

// What the edit commands do to the engine's element table: the selection
// rules, deleting the selected elements, and undo points that roll a change
// of several elements back when it fails part-way.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "trv_records.h"

namespace core {

class Prompter;

// The element table in table order.
std::vector<TrvElemRecord> read_elements();

bool is_locked(const TrvElemRecord& element);
// The mix element of that index; the engine's text shown when there is none.
std::optional<TrvElemRecord> element_at(Prompter& prompter, std::int32_t index);
// A locked element refuses a tool with "Element is locked !": true then.
bool refused_as_locked(Prompter& prompter, const TrvElemRecord& element);
bool is_selected(const TrvElemRecord& element);
// On one of the grid's tracks, 0 to 127.
bool on_grid(const TrvElemRecord& element);

// A selected element of the grid's tracks and its index.
struct SelectedElement {
    std::int32_t index;
    TrvElemRecord record;
};
// In table order; without the locked ones when asked.
std::vector<SelectedElement> selected_elements(bool unlocked_only);

// New flags for every element of the grid's tracks, from its record, its
// index and its flags now; written in one pass over the table (flag by flag
// through the engine, each change would publish the whole table anew).
using FlagsOf = std::function<std::uint16_t(const TrvElemRecord& element, std::int32_t index, std::uint16_t flags)>;
void mark_elements(const FlagsOf& flags_of);

// Exactly the given table indexes carry the edit selection afterwards
// (elements off the grid keep theirs); the count of elements whose
// selection changed.
std::size_t select_exactly(std::span<const std::int32_t> indexes);

// How many elements of the grid's tracks carry the edit selection, and how
// many of those are locked.
struct SelectionCount {
    std::size_t selected = 0;
    std::size_t locked = 0;
    std::size_t unlocked() const { return selected - locked; }
};
SelectionCount count_selection();

// The selection commands: each marks (or, for clear_selection, unmarks) the
// elements of tracks 0 to 127 it takes and returns how many it touched. The
// others keep their selection.
std::size_t select_all();
// Elements that meet the range between the two locators, in either order.
std::size_t select_between(std::uint32_t one_locator, std::uint32_t other_locator);
std::size_t select_on_track(std::uint16_t track);
std::size_t clear_selection();

// Deletes the selected elements that are not locked, from the last index
// down so the indexes still to come stay valid. The engine's code of the
// first failure (the ones before are gone), else 0.
std::int32_t delete_selected();

// The undo point before a change. When the engine has no memory for it the
// user may carry on without one; an empty mix needs none (it is its own
// undo point: emptied again).
enum class UndoPoint { declined, taken, empty_mix, none };
UndoPoint take_undo_point(Prompter& prompter);

// Runs a change of several elements after its undo point. A change that
// fails part-way (a nonzero engine code) takes the mix back to that point and
// shows the engine's text, so nothing is left half done. False when the
// user declined or the change failed.
bool undoable_change(Prompter& prompter, const std::function<std::int32_t()>& change);

}  // namespace core
