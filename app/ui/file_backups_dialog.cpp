/*
 * Shows four backup and auto-save switches as check boxes, plus the auto-save interval as a
 * checked number field. The dialog loads these from core::Settings when built and stores them back
 * in apply. option_members matches each box index to a settings member, so a single loop both
 * loads and stores the four switches.
 */
#include "ui/file_backups_dialog.h"

#include <QCheckBox>
#include <QFormLayout>

#include "core/settings.h"

namespace ui {
namespace {

// The settings of the four options, in the order of the dialog's boxes.
constexpr std::array<std::int16_t core::Settings::*, 4> option_members{
    &core::Settings::so_bak0, &core::Settings::so_bak1, &core::Settings::so_sau0, &core::Settings::so_sau1};

}  // namespace

FileBackupsDialog::FileBackupsDialog(Application& app) : SettingsDialog(app, "fileBackupsDialog", tr("File Backups")) {
    const core::Settings& s = settings();
    const std::array<std::pair<QString, QString>, 4> boxes{{
        {"backupProject", tr("Keep a backup copy of the project")},
        {"backupMix", tr("Keep a backup copy of the mix")},
        {"autoSaveProject", tr("Save the project automatically")},
        {"autoSaveMix", tr("Save the mix automatically")},
    }};
    QFormLayout* form = group(tr("When saving"));
    for (std::size_t i = 0; i < options_.size(); ++i) {
        // Any nonzero setting counts as checked.
        options_[i] = checkBox(boxes[i].first, boxes[i].second, s.*option_members[i] != 0);
        form->addRow(options_[i]);
    }
    minutes_ = numberField("autoSaveMinutes", core::auto_save_minutes_range, s.so_stim);
    form->addRow(tr("Save automatically every (minutes)"), minutes_);
}

void FileBackupsDialog::apply() {
    core::Settings& s = settings();
    for (std::size_t i = 0; i < options_.size(); ++i) s.*option_members[i] = options_[i]->isChecked() ? 1 : 0;
    // The value cannot be empty here, because accept calls apply only after the minutes field's
    // check has passed.
    s.so_stim = static_cast<std::int16_t>(*minutes_->value());
    // Only the rows for this dialog's settings are written out.
    write_settings_rows(app(), core::rows_file_backups);
}

}  // namespace ui
