#pragma once

// The Edit Elements pane's typed limits: the left or right limit as a time
// in the display format, and the fine offsets that place them to the
// sample, applied to the current mix element by the editing rules and
// written back after an undo point.

#include <QObject>

#include <optional>

namespace core {
class ElementEditing;
}

namespace ui {

class Application;

class ElementEditorCommands : public QObject {
    Q_OBJECT
public:
    explicit ElementEditorCommands(Application& app);

public Q_SLOTS:
    void typeLimit(bool right);
    // Asked again, with the range it takes, until the value fits or the user
    // cancels.
    void typeFineOffset(bool end);

private:
    // The rules on the current mix element; nothing when the pane shows the
    // current sound's own element.
    std::optional<core::ElementEditing> currentEditing() const;
    void write(const core::ElementEditing& editing);

    Application& app_;
};

}  // namespace ui
