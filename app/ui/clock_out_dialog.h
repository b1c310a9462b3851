#pragma once

// MIDI Out Clock: what the program sends on the MIDI output while it is the
// master clock.

#include <array>

#include "ui/settings_dialog.h"

class QCheckBox;

namespace ui {

class ClockOutDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit ClockOutDialog(Application& app);

private:
    void apply() override;

    std::array<QCheckBox*, 5> flags_{};  // bit i of the clock-out flags
};

}  // namespace ui
