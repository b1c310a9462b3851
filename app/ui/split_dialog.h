#pragma once

// What counts as a gap where the selected elements are split: the level
// below which the sound is quiet, and how long it must stay quiet.

#include "core/element_commands.h"
#include "ui/entry_dialog.h"

namespace ui {

class SplitDialog : public EntryDialog {
    Q_OBJECT
public:
    SplitDialog(core::Prompter& prompter, const core::SplitValues& initial, QWidget* parent = nullptr);
    const core::SplitValues& values() const { return values_; }

protected:
    void apply() override;

private:
    core::SplitValues values_;
    NumberField* threshold_;
    NumberField* gap_;
};

}  // namespace ui
