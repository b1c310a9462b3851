/*
 * Reads and changes the engine's element table: single records or the whole table, the selection
 * and lock flags, deletion and undo points. Flag changes go through mark_elements, which walks the
 * table with trvEnumElem and offers only on-grid elements (track below GridGeometry::tracks) to a
 * callback that returns the new flags. undoable_change takes an undo point before running a
 * change, and on a failing code rolls back according to how that point was taken before showing
 * the error.
 */
#include "core/element_edits.h"

#include <algorithm>
#include <unordered_set>

#include "core/engine_setup.h"
#include "core/grid_geometry.h"
#include "core/prompts.h"
#include "core/strings.h"
#include "trv_errors.h"
#include "trvmix32.h"

namespace core {
namespace {

// Sets or clears the selection bit of every element of the grid that `takes`
// accepts; the count of those.
std::size_t mark(const std::function<bool(const TrvElemRecord&)>& takes, bool selected) {
    // Every accepted element is counted, even one whose bit already had the wanted value;
    // select_exactly counts only real changes.
    std::size_t touched = 0;
    mark_elements([&](const TrvElemRecord& e, std::int32_t, std::uint16_t flags) {
        if (!takes(e)) return flags;
        ++touched;
        return static_cast<std::uint16_t>(selected ? flags | trv_flag_selected : flags & ~trv_flag_selected);
    });
    return touched;
}

// Back to the state before a failed change.
void roll_back(UndoPoint point) {
    if (point == UndoPoint::taken) {
        // The engine's undo store holds the state from before the change.
        trvUndoRedo(0);
    }
    else if (point == UndoPoint::empty_mix) {
        // The mix had no elements when the point was taken, so everything is deleted, from the top
        // down so that the remaining indexes stay valid.
        for (std::int32_t i = trvGetElemNumb() - 1; i >= 0; --i) trvDelElem(i);
    }
}

}  // namespace

std::optional<TrvElemRecord> element_at(Prompter& prompter, std::int32_t index) {
    TrvElemRecord e{};
    if (std::int32_t code = trvGetElemInfo(&e, index); code != 0) {
        show_engine_error(prompter, code);
        return std::nullopt;
    }
    return e;
}

bool refused_as_locked(Prompter& prompter, const TrvElemRecord& e) {
    if (!is_locked(e)) return false;
    prompter.ask(text::element_locked, Buttons::ok);
    return true;
}

bool on_grid(const TrvElemRecord& e) { return e.track < GridGeometry::tracks; }
bool is_selected(const TrvElemRecord& e) { return (e.flags & trv_flag_selected) != 0; }

void mark_elements(const FlagsOf& flags_of) {
    // The lambda captures nothing, so it converts to the function pointer trvEnumElem takes; the
    // FlagsOf travels through the intptr_t user value.
    const auto walk = [](TrvElemRecord* e, std::int32_t index, std::intptr_t user) -> std::int32_t {
        if (on_grid(*e)) e->flags = (*reinterpret_cast<const FlagsOf*>(user))(*e, index, e->flags);
        return 1;
    };
    trvEnumElem(walk, reinterpret_cast<std::intptr_t>(&flags_of));
}

std::size_t select_exactly(std::span<const std::int32_t> indexes) {
    // Duplicate indexes collapse, and indexes of elements off the grid are never offered, so they
    // stay as they are.
    const std::unordered_set<std::int32_t> chosen(indexes.begin(), indexes.end());
    std::size_t changed = 0;
    mark_elements([&](const TrvElemRecord&, std::int32_t index, std::uint16_t flags) {
        const auto wanted = static_cast<std::uint16_t>(chosen.contains(index) ? flags | trv_flag_selected
                                                                               : flags & ~trv_flag_selected);
        if (wanted != flags) ++changed;
        return wanted;
    });
    return changed;
}

std::vector<TrvElemRecord> read_elements() {
    // A negative element count gives an empty table.
    std::vector<TrvElemRecord> elements(static_cast<std::size_t>(std::max(trvGetElemNumb(), 0)));
    for (std::size_t i = 0; i < elements.size(); ++i) trvGetElemInfo(&elements[i], static_cast<std::int32_t>(i));
    return elements;
}

bool is_locked(const TrvElemRecord& element) { return (element.flags & trv_flag_locked) != 0; }

// Entries come in ascending table index, which delete_selected depends on.
std::vector<SelectedElement> selected_elements(bool unlocked_only) {
    const std::vector<TrvElemRecord> elements = read_elements();
    std::vector<SelectedElement> selected;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const TrvElemRecord& e = elements[i];
        if (on_grid(e) && is_selected(e) && !(unlocked_only && is_locked(e)))
            selected.push_back({static_cast<std::int32_t>(i), e});
    }
    return selected;
}

SelectionCount count_selection() {
    SelectionCount count;
    for (const SelectedElement& s : selected_elements(false)) {
        ++count.selected;
        if (is_locked(s.record)) ++count.locked;
    }
    return count;
}

std::size_t select_all() {
    return mark([](const TrvElemRecord&) { return true; }, true);
}

std::size_t select_between(std::uint32_t one_locator, std::uint32_t other_locator) {
    const std::uint32_t left = std::min(one_locator, other_locator);
    const std::uint32_t right = std::max(one_locator, other_locator);
    // Elements touching the span are taken, both ends included. Locators 5000 and 2000 give 2000
    // .. 5000, which takes an element running from 4000 to 6000.
    return mark([&](const TrvElemRecord& e) { return e.start <= right && timeline_end(e) >= left; }, true);
}

std::size_t select_on_track(std::uint16_t track) {
    return mark([track](const TrvElemRecord& e) { return e.track == track; }, true);
}

std::size_t clear_selection() {
    return mark([](const TrvElemRecord& e) { return is_selected(e); }, false);
}

std::int32_t delete_selected() {
    // Locked elements are excluded and stay on the grid.
    const std::vector<SelectedElement> doomed = selected_elements(true);
    // Deleting from the highest index down keeps the indexes still to be deleted valid; the first
    // failing code stops the loop.
    for (auto s = doomed.rbegin(); s != doomed.rend(); ++s)
        if (std::int32_t code = trvDelElem(s->index); code != 0) return code;
    return 0;
}

UndoPoint take_undo_point(Prompter& prompter) {
    switch (trvPrepareUndo()) {
        case trv::ok: return UndoPoint::taken;
        case trv::err_no_element: return UndoPoint::empty_mix;
        case trv::err_memory:
            // Yes goes on without an undo point, while No declines the whole change.
            return prompter.ask(text::not_enough_undo_memory, Buttons::yes_no) == Button::yes ? UndoPoint::none
                                                                                              : UndoPoint::declined;
        default: return UndoPoint::none;  // no undo store: nothing to keep
    }
}

bool undoable_change(Prompter& prompter, const std::function<std::int32_t()>& change) {
    const UndoPoint point = take_undo_point(prompter);
    // Declining leaves the table untouched.
    if (point == UndoPoint::declined) return false;
    const std::int32_t code = change();
    if (code == 0) return true;
    roll_back(point);
    show_engine_error(prompter, code);
    return false;
}

}  // namespace core
