#pragma once

// The tempo the selected elements were played at and the one they take,
// and whether their time stretch follows.

#include "core/element_commands.h"
#include "ui/entry_dialog.h"

class QCheckBox;

namespace ui {

class TempoDialog : public EntryDialog {
    Q_OBJECT
public:
    TempoDialog(core::Prompter& prompter, const core::TempoValues& initial, QWidget* parent = nullptr);
    const core::TempoValues& values() const { return values_; }

protected:
    void apply() override;

private:
    core::TempoValues values_;
    NumberField* from_;
    NumberField* to_;
    QCheckBox* stretch_;
};

}  // namespace ui
