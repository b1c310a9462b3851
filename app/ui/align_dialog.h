#pragma once

// How the selected elements line up: on the selection's start, on its end,
// or spread evenly between the first and the last.

#include "core/element_commands.h"
#include "ui/entry_dialog.h"

class QButtonGroup;

namespace ui {

class AlignDialog : public EntryDialog {
    Q_OBJECT
public:
    AlignDialog(core::Prompter& prompter, core::AlignMode initial, QWidget* parent = nullptr);
    core::AlignMode mode() const { return mode_; }

protected:
    void apply() override;

private:
    core::AlignMode mode_;
    QButtonGroup* modes_;
};

}  // namespace ui
