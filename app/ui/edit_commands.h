#pragma once

// The Edit menu's commands on the elements of the mix (undo and redo, the
// element clipboard, delete, duplicate, the selection commands and the
// commands that change the selected elements) and the track dialog of the
// grid's headers. Each change takes its undo point first, is named for the
// Edit menu's Undo and Redo items, and the panes show the mix again
// afterwards.

#include <QObject>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "core/element_clipboard.h"
#include "core/element_commands.h"
#include "core/undo_names.h"
#include "ui/command_table.h"

namespace ui {

class Application;

class EditCommands : public QObject {
    Q_OBJECT
public:
    explicit EditCommands(Application& app);

    bool handles(int command) const { return table_.contains(command); }
    void run(int command);
    // The dialog of one track (0 .. 127); OK hands its values to the engine.
    void editTrack(int track);
    // Undo and Redo are offered only when the engine can undo or redo, named
    // for the change they take back or bring again.
    void showUndoState();

private:
    void addCommands();
    void undoRedo(bool redo);
    void cut();
    void copy();
    void paste(const core::MultiPasteValues& times);
    void multiPaste();
    void deleteSelected();
    void duplicate();
    void move();
    void align();
    void transform();
    void levels();
    void tempo();
    void crossfade();
    void locking();
    void split();
    void timeStretch();
    void select(const std::function<std::size_t()>& rule);

    // False, after telling the user, when nothing is selected.
    bool anySelected();
    // For a command that leaves locked elements alone: false when all
    // selected ones are locked (the user is told) or the user does not want
    // to go on without the locked ones.
    bool lockedAccepted();
    // For a command on the unlocked selection, the values of its dialog,
    // which starts from the last ones and keeps the new ones; empty when the
    // selection does not do or the dialog was cancelled.
    template <class Values, class Ask>
    std::optional<Values> askAgain(Values& last, Ask ask);
    // Runs a change after its undo point, names it, and shows the mix.
    void change(std::string_view name, const std::function<std::int32_t()>& work);
    void change(std::string_view name, const core::TableChange& table);
    // The same for a change that may have been refused while worked out.
    void change(std::string_view name, const core::Plan& plan);
    // After a change of the elements: the grid, and the sound list too when
    // a whole table came back or sounds were added.
    void showChange(bool sounds_too);
    void watchEditMenu();

    Application& app_;
    CommandTable table_;
    core::UndoNames names_;
    core::ElementClipboard clipboard_;
    // The dialogs start from what they were last given.
    core::MoveValues move_;
    core::AlignMode align_ = core::AlignMode::left;
    core::LevelsValues levels_;
    core::SplitValues split_;
};

}  // namespace ui
