#pragma once

// How far the selected elements move: a time earlier or later, and a
// number of tracks up or down.

#include "core/element_commands.h"
#include "ui/entry_dialog.h"

class QButtonGroup;

namespace ui {

class MoveDialog : public EntryDialog {
    Q_OBJECT
public:
    MoveDialog(core::Prompter& prompter, const core::MoveValues& initial, const core::TimeFormat& format,
               QWidget* parent = nullptr);
    const core::MoveValues& values() const { return values_; }

protected:
    void apply() override;

private:
    core::MoveValues values_;
    TimeEntry* time_;
    QButtonGroup* direction_;
    NumberField* tracks_;
};

}  // namespace ui
