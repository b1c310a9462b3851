#pragma once

// Directories: the working folders (temporary files, recordings and their
// temporary files, automatic recordings) and the eight external programs of
// the Options menu.

#include <array>
#include <string>

#include "ui/settings_dialog.h"

namespace ui {

class DirectoriesDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit DirectoriesDialog(Application& app);

private:
    void apply() override;
    // A path field with its Browse button, as one row of `form`.
    QLineEdit* pathRow(QFormLayout* form, const QString& label, const QString& name, const std::string& path,
                       std::function<void(QLineEdit*)> browse);
    void browseFolder(QLineEdit* field);
    void browseProgram(QLineEdit* field);

    QLineEdit* temporary_;
    QLineEdit* record_;
    QLineEdit* record_temporary_;
    QLineEdit* auto_record_;
    std::array<QLineEdit*, 8> programs_{};
    // The folders the choosers last opened, kept on OK.
    std::string last_folder_;
    std::string last_program_folder_;
};

}  // namespace ui
