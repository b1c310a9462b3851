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

constexpr std::uint32_t can_undo = 1;
constexpr std::uint32_t can_redo = 2;
constexpr std::int32_t no_undo_store = -1;

}  // namespace

EditCommands::EditCommands(Application& app) : app_(app) {
    table_.add(cmd::undo, [this] { undoRedo(false); });
    table_.add(cmd::redo, [this] { undoRedo(true); });
    table_.add(cmd::erase, [this] { deleteSelected(); });
    table_.add(cmd::select_all, [this] { select(core::select_all); });
    table_.add(cmd::select_between_locators, [this] {
        select([this] { return core::select_between(app_.state().settings.leftloc, app_.state().settings.righloc); });
    });
    table_.add(cmd::select_on_active_track, [this] {
        select([this] { return core::select_on_track(app_.state().active_track); });
    });
    table_.add(cmd::deselect_all, [this] { select(core::clear_selection); });
    watchEditMenu();
}

void EditCommands::run(int command) { table_.run(command); }

// The keys reach Undo and Redo whenever the menu is closed; the command
// itself finds out whether there is anything to do.
void EditCommands::watchEditMenu() {
    QAction* undo = app_.window().action(cmd::undo);
    if (!undo) return;
    for (QObject* holder : undo->associatedObjects()) {
        auto* menu = qobject_cast<QMenu*>(holder);
        if (!menu) continue;
        connect(menu, &QMenu::aboutToShow, this, &EditCommands::showUndoState);
        connect(menu, &QMenu::aboutToHide, this, [this] {
            app_.window().setCommandEnabled(cmd::undo, true);
            app_.window().setCommandEnabled(cmd::redo, true);
        });
    }
}

void EditCommands::showUndoState() {
    const std::uint32_t status = trvUndoRedoStatus();
    app_.window().setCommandEnabled(cmd::undo, (status & can_undo) != 0);
    app_.window().setCommandEnabled(cmd::redo, (status & can_redo) != 0);
}

void EditCommands::undoRedo(bool redo) {
    const std::int32_t code = trvUndoRedo(redo ? 1 : 0);
    if (code == no_undo_store) return;
    if (code != 0) core::show_engine_error(app_.prompter(), code);
    showChange(true);
}

void EditCommands::deleteSelected() {
    core::Prompter& prompter = app_.prompter();
    const core::SelectionCount selection = core::count_selection();
    if (selection.selected == 0) {
        prompter.ask(core::text::no_elements_selected, Buttons::ok);
        return;
    }
    if (prompter.ask(core::text::delete_selected, Buttons::yes_no) != Button::yes) return;
    if (selection.unlocked() == 0) {
        prompter.ask(core::text::element_locked, Buttons::ok);
        return;
    }
    if (selection.locked != 0 && prompter.ask(core::text::selection_has_locked, Buttons::yes_no) != Button::yes)
        return;
    core::undoable_change(prompter, core::delete_selected);
    showChange(false);
}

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
