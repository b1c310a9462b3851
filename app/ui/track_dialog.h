#pragma once

// The settings of one track: its name, the output port it plays on, its
// level and balance, and whether it plays at all.

#include "core/track_settings.h"
#include "ui/entry_dialog.h"

class QButtonGroup;
class QCheckBox;
class QFormLayout;
class QSlider;

namespace ui {

class TrackDialog : public EntryDialog {
    Q_OBJECT
public:
    TrackDialog(core::Prompter& prompter, std::size_t track, const core::TrackValues& initial,
                QWidget* parent = nullptr);
    // What OK accepted.
    const core::TrackValues& values() const { return values_; }

protected:
    void apply() override;

private:
    // A number field with a slider beside it, each following the other.
    NumberField* levelRow(QFormLayout* form, const QString& name, const QString& label, int value);

    core::TrackValues values_;
    QLineEdit* name_;
    QButtonGroup* port_;
    NumberField* volume_;
    NumberField* balance_;
    QCheckBox* enabled_;
};

}  // namespace ui
