/*
 * Carries out the Edit menu's element commands. The constructor fills table_ with one handler per
 * command, and run hands a command number to that table. Most handlers first check the selection
 * with anySelected and lockedAccepted, then ask the prompter for values, then pass the resulting
 * work, table change or plan to change. change records the undo name in names_ and has showChange
 * redraw the grid, or emit mixReplaced when sounds are involved. Cut and copy fill clipboard_,
 * which paste and multiPaste read. While the Edit menu is open, Undo and Redo follow the engine's
 * undo status; when it closes, both are enabled again.
 */
#include "ui/edit_commands.h"

#include <QAction>
#include <QMenu>

#include "core/commands.h"
#include "core/element_edits.h"
#include "core/engine_setup.h"
#include "core/prompts.h"
#include "core/strings.h"
#include "trvmix32.h"
#include "ui/application.h"
#include "ui/grid_pane.h"
#include "ui/main_window.h"

namespace ui {
namespace {

using core::Button;
using core::Buttons;
namespace cmd = core::cmd;
namespace text = core::text;

// Bits tested against trvUndoRedoStatus in showUndoState.
constexpr std::uint32_t can_undo = 1;
constexpr std::uint32_t can_redo = 2;
// A code from names_.undo() or names_.redo() on which undoRedo does nothing at all: no error
// prompt and no redraw.
constexpr std::int32_t no_undo_store = -1;

// Asks trvGetWaveInfo for index 0, 1, 2 and so on until it returns 0, stopping at 256. paste
// compares the count before and after to tell whether pasting registered new sounds.
std::size_t sound_count() {
    std::size_t count = 0;
    while (count < 256 && trvGetWaveInfo(static_cast<std::uint32_t>(count)) != 0) ++count;
    return count;
}

}  // namespace

EditCommands::EditCommands(Application& app) : app_(app) {
    addCommands();
    watchEditMenu();
}

// Each handler captures this, so the table must not outlive the object. The locator and
// active-track selections read the program state when the command runs, not when it is registered.
void EditCommands::addCommands() {
    table_.add(cmd::undo, [this] { undoRedo(false); });
    table_.add(cmd::redo, [this] { undoRedo(true); });
    table_.add(cmd::cut, [this] { cut(); });
    table_.add(cmd::copy, [this] { copy(); });
    // The Paste item pastes one copy, with 0 as the second value; Multi Paste asks for its own
    // values.
    table_.add(cmd::paste, [this] { paste({1, 0}); });
    table_.add(cmd::erase, [this] { deleteSelected(); });
    table_.add(cmd::duplicate, [this] { duplicate(); });
    table_.add(cmd::move, [this] { move(); });
    table_.add(cmd::align, [this] { align(); });
    table_.add(cmd::transform, [this] { transform(); });
    table_.add(cmd::select_all, [this] { select(core::select_all); });
    table_.add(cmd::select_between_locators, [this] {
        select([this] { return core::select_between(app_.state().settings.leftloc, app_.state().settings.righloc); });
    });
    table_.add(cmd::select_on_active_track, [this] {
        select([this] { return core::select_on_track(app_.state().active_track); });
    });
    table_.add(cmd::deselect_all, [this] { select(core::clear_selection); });
    table_.add(cmd::levels_and_balances, [this] { levels(); });
    table_.add(cmd::tempo, [this] { tempo(); });
    table_.add(cmd::crossfade, [this] { crossfade(); });
    table_.add(cmd::locking, [this] { locking(); });
    table_.add(cmd::multi_paste, [this] { multiPaste(); });
    table_.add(cmd::split, [this] { split(); });
    table_.add(cmd::time_stretch, [this] { timeStretch(); });
}

void EditCommands::run(int command) { table_.run(command); }

// The keys reach Undo and Redo whenever the menu is closed; the command
// itself finds out whether there is anything to do.
void EditCommands::watchEditMenu() {
    // Without an undo action there is no menu to watch, and the Undo and Redo items are never
    // switched off.
    QAction* undo = app_.window().action(cmd::undo);
    if (!undo) return;
    // Every menu showing the undo action gets both connections.
    for (QObject* holder : undo->associatedObjects()) {
        auto* menu = qobject_cast<QMenu*>(holder);
        if (!menu) continue;
        connect(menu, &QMenu::aboutToShow, this, &EditCommands::showUndoState);
        // A disabled action would not fire its shortcut. Enabling both again on hide lets the keys
        // reach undoRedo, which then checks for itself.
        connect(menu, &QMenu::aboutToHide, this, [this] {
            app_.window().setCommandEnabled(cmd::undo, true);
            app_.window().setCommandEnabled(cmd::redo, true);
        });
    }
}

// Example: a status of 3 enables both items, a status of 1 only Undo. The item texts come from
// names_, whatever the status.
void EditCommands::showUndoState() {
    const std::uint32_t status = trvUndoRedoStatus();
    MainWindow& window = app_.window();
    window.setCommandEnabled(cmd::undo, (status & can_undo) != 0);
    window.setCommandEnabled(cmd::redo, (status & can_redo) != 0);
    window.setCommandText(cmd::undo, QString::fromStdString(names_.undo_item()));
    window.setCommandText(cmd::redo, QString::fromStdString(names_.redo_item()));
}

// Any other non-zero code is shown as an engine error, but the mix is still shown again
// afterwards. The current element is read before showChange(true) and handed to
// followCurrentElement after it.
void EditCommands::undoRedo(bool redo) {
    const std::int32_t code = redo ? names_.redo() : names_.undo();
    if (code == no_undo_store) return;
    if (code != 0) core::show_engine_error(app_.prompter(), code);
    const std::int32_t edited = app_.currentElement();
    showChange(true);
    app_.followCurrentElement(edited);
}

bool EditCommands::anySelected() {
    if (core::count_selection().selected != 0) return true;
    app_.prompter().ask(text::no_elements_selected, Buttons::ok);
    return false;
}

// With no unlocked element, the user is told and false comes back. With some locked elements, only
// a Yes goes on. With none locked, there is no question.
bool EditCommands::lockedAccepted() {
    const core::SelectionCount selection = core::count_selection();
    if (selection.unlocked() == 0) {
        app_.prompter().ask(text::element_locked, Buttons::ok);
        return false;
    }
    return selection.locked == 0 || app_.prompter().ask(text::selection_has_locked, Buttons::yes_no) == Button::yes;
}

// Both checks run before the dialog, so no dialog opens on an empty or wholly locked selection.
// last changes only when the dialog returns values, so a cancel leaves the next dialog starting
// from the previous values.
template <class Values, class Ask>
std::optional<Values> EditCommands::askAgain(Values& last, Ask ask) {
    if (!anySelected() || !lockedAccepted()) return std::nullopt;
    std::optional<Values> values = ask(last);
    if (values) last = *values;
    return values;
}

// The name is recorded for Undo and Redo only when undoable_change reports success, but the grid
// is redrawn either way.
void EditCommands::change(std::string_view name, const std::function<std::int32_t()>& work) {
    if (core::undoable_change(app_.prompter(), work)) names_.changed(name);
    showChange(false);
}

// table is captured by reference; this is fine because the lambda runs inside this call.
void EditCommands::change(std::string_view name, const core::TableChange& table) {
    change(name, [&table] { return core::apply(table); });
}

// An engine code wins over a refusal text. Only a plan with neither runs its change.
void EditCommands::change(std::string_view name, const core::Plan& plan) {
    if (plan.code != 0)
        core::show_engine_error(app_.prompter(), plan.code);
    else if (!plan.refusal.empty())
        app_.prompter().ask(plan.refusal, Buttons::ok);
    else
        change(name, plan.change);
}

// The user confirms before the locked check. The clipboard is taken from the selection before
// delete_selected removes it; the other order would copy nothing.
void EditCommands::cut() {
    if (!anySelected() || app_.prompter().ask(text::cut_selected, Buttons::yes_no) != Button::yes ||
        !lockedAccepted())
        return;
    clipboard_ = core::ElementClipboard::of_selection(app_.state().active_track);
    change(text::cut_title, core::delete_selected);
}

// Replaces the clipboard without asking and changes no elements, so no undo point is taken.
void EditCommands::copy() {
    if (anySelected()) clipboard_ = core::ElementClipboard::of_selection(app_.state().active_track);
}

// Sounds the clipboard could not place are reported, and the rest is still pasted. A change is
// made only when something is left. It is named Multi Paste when more than one copy is made. When
// the number of registered sounds changed, showChange(true) also shows the sound list again.
void EditCommands::paste(const core::MultiPasteValues& times) {
    if (clipboard_.empty()) {
        app_.prompter().ask(text::clipboard_empty, Buttons::ok);
        return;
    }
    const std::size_t sounds_before = sound_count();
    const core::ElementClipboard::Pasting pasting = clipboard_.paste(app_.position(), app_.state().active_track, times);
    if (!pasting.unregistered.empty()) app_.prompter().ask(text::sounds_not_pasted, Buttons::ok);
    if (!pasting.change.empty())
        change(times.copies > 1 ? text::multi_paste_title : text::paste_title, pasting.change);
    if (sound_count() != sounds_before) showChange(true);
}

void EditCommands::multiPaste() {
    if (clipboard_.empty()) {
        app_.prompter().ask(text::clipboard_empty, Buttons::ok);
        return;
    }
    // The dialog starts from two copies, with the clipboard's span as the second value.
    const auto times = app_.prompter().choose_multi_paste({2, clipboard_.span()}, core::time_format(app_.state().settings));
    if (times) paste(*times);
}

void EditCommands::deleteSelected() {
    if (!anySelected() || app_.prompter().ask(text::delete_selected, Buttons::yes_no) != Button::yes ||
        !lockedAccepted())
        return;
    change(text::delete_title, core::delete_selected);
}

// There is no locked check here. The target time starts at the current position.
void EditCommands::duplicate() {
    if (!anySelected()) return;
    const auto to = app_.prompter().choose_time(text::duplicate_title, core::time_format(app_.state().settings),
                                                app_.position());
    if (to) change(text::duplicate_title, core::duplicate_selection(*to));
}

// The time format is read once, outside the dialog lambda.
void EditCommands::move() {
    const core::TimeFormat format = core::time_format(app_.state().settings);
    if (auto values = askAgain(move_, [&](const auto& last) { return app_.prompter().choose_move(last, format); }))
        change(text::move_title, core::move_selection(*values));
}

void EditCommands::align() {
    if (auto mode = askAgain(align_, [this](auto last) { return app_.prompter().choose_align(last); }))
        change(text::align_title, core::align_selection(*mode));
}

// The sound check comes before the confirmation, so without a current sound the user is not asked
// to confirm first.
void EditCommands::transform() {
    if (!anySelected()) return;
    const std::uint32_t sound = app_.selectedSound();
    if (sound == 0) {
        app_.prompter().ask(text::no_sound_selected, Buttons::ok);
        return;
    }
    if (app_.prompter().ask(text::transform_selected, Buttons::yes_no) != Button::yes || !lockedAccepted()) return;
    change(text::transform_title, core::transform_selection(sound));
}

void EditCommands::levels() {
    if (auto values = askAgain(levels_, [this](const auto& last) { return app_.prompter().choose_levels(last); }))
        change(text::levels_title, core::change_levels(*values));
}

// Not routed through askAgain. The dialog starts each time from the mix tempo for both values,
// whatever was entered before.
void EditCommands::tempo() {
    if (!anySelected() || !lockedAccepted()) return;
    const int mix_tempo = app_.state().settings._tempo_;
    const auto values = app_.prompter().choose_tempo({mix_tempo, mix_tempo, true});
    if (values) change(text::tempo_title, core::retime_selection(*values));
}

// Exactly two selected elements are needed. The count includes locked ones, which lockedAccepted
// asks about afterwards.
void EditCommands::crossfade() {
    if (!anySelected()) return;
    if (core::count_selection().selected != 2) {
        app_.prompter().ask(text::two_elements_needed, Buttons::ok);
        return;
    }
    if (app_.prompter().ask(text::make_crossfade, Buttons::yes_no) != Button::yes || !lockedAccepted()) return;
    change(text::crossfade_title, core::crossfade_selection());
}

// Unlike the other changes, no question about locked elements is asked.
void EditCommands::locking() {
    if (anySelected()) change(text::locking_title, core::toggle_locks);
}

void EditCommands::split() {
    if (auto values = askAgain(split_, [this](const auto& last) { return app_.prompter().choose_split(last); }))
        change(text::split_title, core::split_selection(*values, true));
}

// The dialog starts from the first selected element's stretch ratio and mode, with its length end
// - start. front() is reached only after lockedAccepted found an unlocked element.
void EditCommands::timeStretch() {
    if (!anySelected() || !lockedAccepted()) return;
    const TrvElemRecord first = core::selected_elements(true).front().record;
    const core::TimeStretchValues initial{first.stretch_ratio, first.stretch_mode};
    const auto values = app_.prompter().choose_time_stretch(initial, first.end - first.start,
                                                            core::time_format(app_.state().settings));
    if (values) change(text::time_stretch_title, core::stretch_selection(*values));
}

// The rule's count is ignored. Selecting changes no sounds, so only the grid is redrawn.
void EditCommands::select(const std::function<std::size_t()>& rule) {
    rule();
    showChange(false);
}

void EditCommands::showChange(bool sounds_too) {
    if (sounds_too)
        Q_EMIT app_.mixReplaced();
    else
        app_.window().gridPane()->refresh();
}

// Track numbers outside the table are ignored without a message. Cancel leaves everything as it
// was. On OK the track table takes the values, apply passes them on, and the project is marked
// changed before the grid redraws.
void EditCommands::editTrack(int track) {
    if (track < 0 || track >= static_cast<int>(core::TrackSettings::count)) return;
    const auto t = static_cast<std::size_t>(track);
    core::ProgramState& state = app_.state();
    const auto chosen = app_.prompter().choose_track(t, state.tracks.track(t));
    if (!chosen) return;
    state.tracks.set_track(t, *chosen);
    state.tracks.apply();
    state.project_changed = true;
    app_.window().gridPane()->refresh();
}

}  // namespace ui
