#pragma once

// File Backups: backup copies made before saving, and the automatic saving
// of the project and the mix.

#include <array>

#include "ui/settings_dialog.h"

class QCheckBox;

namespace ui {

class FileBackupsDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit FileBackupsDialog(Application& app);

private:
    void apply() override;

    // Backup of the project, of the mix; auto-save of the project, of the mix.
    std::array<QCheckBox*, 4> options_{};
    NumberField* minutes_;
};

}  // namespace ui
