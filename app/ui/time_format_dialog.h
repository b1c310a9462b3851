#pragma once

// Format: how times are shown and typed, and the tempo and metre of the MIDI
// format.

#include "ui/settings_dialog.h"

namespace ui {

class TimeFormatDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit TimeFormatDialog(Application& app);

private:
    void apply() override;

    QButtonGroup* formats_;  // ids: the format codes
    NumberField* tempo_;
    NumberField* beats_per_bar_;
    NumberField* divisions_per_beat_;
};

}  // namespace ui
