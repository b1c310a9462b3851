#pragma once

// Internal Clock: the period of the timer that drives playback positions and
// the outgoing MIDI clock.

#include "ui/settings_dialog.h"

namespace ui {

class InternalClockDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit InternalClockDialog(Application& app);

private:
    void apply() override;

    NumberField* period_;
};

}  // namespace ui
