#pragma once

// A marker's name, the Shift+F key that reaches it and its position, typed
// in the display format.

#include "core/project_file.h"
#include "core/time_text.h"
#include "ui/entry_dialog.h"

class QComboBox;

namespace ui {

class MarkerDialog : public EntryDialog {
    Q_OBJECT
public:
    MarkerDialog(core::Prompter& prompter, const core::Marker& initial, const core::TimeFormat& format,
                 QWidget* parent = nullptr);
    // What OK accepted.
    const core::Marker& marker() const { return marker_; }

protected:
    void apply() override;

private:
    core::Marker marker_;
    core::TimeFormat format_;
    QLineEdit* name_;
    QComboBox* key_;
    QLineEdit* position_;
};

}  // namespace ui
