#pragma once

// Time Code: the frame rate of the SMPTE time code the program reads, sends
// and shows.

#include "ui/settings_dialog.h"

namespace ui {

class TimeCodeDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit TimeCodeDialog(Application& app);

private:
    void apply() override;

    QButtonGroup* rates_;  // ids: the index kept in the settings
};

}  // namespace ui
