#pragma once

// The Edit menu's commands on the elements of the mix (undo and redo,
// delete, the selection commands) and the track dialog of the grid's
// headers. Each change takes its undo point first and the panes show the
// mix again afterwards.

#include <QObject>

#include <cstddef>
#include <functional>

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
    // Undo and Redo are offered only when the engine can undo or redo.
    void showUndoState();

private:
    void undoRedo(bool redo);
    void deleteSelected();
    void select(const std::function<std::size_t()>& rule);
    // After a change of the elements: the grid, and the sound list too when
    // a whole table came back.
    void showChange(bool sounds_too);
    void watchEditMenu();

    Application& app_;
    CommandTable table_;
};

}  // namespace ui
