#pragma once

// New levels and balances of the selected elements: for each, whether it
// changes, to values or by percentages, from the selection's start to its
// end.

#include "core/element_commands.h"
#include "ui/entry_dialog.h"

class QButtonGroup;
class QCheckBox;

namespace ui {

class LevelsDialog : public EntryDialog {
    Q_OBJECT
public:
    LevelsDialog(core::Prompter& prompter, const core::LevelsValues& initial, QWidget* parent = nullptr);
    const core::LevelsValues& values() const { return values_; }

protected:
    void apply() override;

private:
    // The fields of one envelope, named from `name` ("level": levelChange,
    // levelSet, levelPercent, levelStart, levelEnd).
    struct RampFields {
        QCheckBox* change;
        QButtonGroup* kind;
        NumberField* start;
        NumberField* end;
        core::EnvelopeRamp ramp() const;
    };
    RampFields rampFields(const QString& name, const QString& title, const core::EnvelopeRamp& initial);

    core::LevelsValues values_;
    RampFields level_;
    RampFields balance_;
};

}  // namespace ui
