#pragma once

// What the Edit Elements pane does to its current element: a mix element
// picked in the grid, written back after an undo point, or the current
// sound's own element, kept by the program. Typed limits and fine offsets,
// clicks in the picture, the held limit and envelope buttons, and playing
// the element alone from its sync point; a playing element starts again
// after each change.

#include <QObject>

#include <functional>
#include <optional>

#include "core/element_editing.h"

namespace ui {

class Application;

class ElementEditorCommands : public QObject {
    Q_OBJECT
public:
    explicit ElementEditorCommands(Application& app);

    // Whether a change continues the one before it (a held button) and so
    // shares its undo point.
    enum class Step { first, repeat };

public Q_SLOTS:
    void typeLimit(bool right);
    // Asked again, with the range it takes, until the value fits or the user
    // cancels.
    void typeFineOffset(bool end);
    void click(const core::EditorClick& click);
    // A held limit button: the limit 10 ms later (1) or earlier (-1).
    void moveLimit(bool right, int direction, Step step);
    // A held envelope button: the value of point 0 .. 3 of the shown
    // envelope up (1) or down (-1).
    void changeValue(int point, int direction, Step step);
    // Stops what plays, switches an external clock back to the internal one
    // and plays the element from its sync point, once or again and again.
    void play(bool loop);
    void stop();

private:
    void edit(const std::function<void(core::ElementEditing&)>& change, Step step = Step::first);
    bool write(const core::ElementEditing& editing, Step step);

    Application& app_;
    bool looping_ = false;
};

}  // namespace ui
