#pragma once

// Locking Time: how long incoming time code runs before playback follows it,
// and how long it may fall silent before playback stops.

#include "ui/settings_dialog.h"

namespace ui {

class LockingTimeDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit LockingTimeDialog(Application& app);

private:
    void apply() override;

    NumberField* lock_time_;
    NumberField* drop_out_;
};

}  // namespace ui
