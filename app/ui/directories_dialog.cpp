/*
 * Builds rows of a path field and a Browse button for four working folders and for each external
 * program. On apply it copies every field into the settings, counts the program rows, pushes the
 * folders to the engine and writes the directory rows. Browsing remembers the last folder chosen
 * for folder rows and for program rows, and apply stores both in the settings.
 */
#include "ui/directories_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>

#include "core/engine_setup.h"
#include "core/prompts.h"
#include "core/settings.h"
#include "trvmix32.h"

namespace ui {
namespace {

constexpr int path_limit = 255;  // what a path row of the settings file keeps
constexpr int path_width_chars = 40;

// Qt's toStdString gives the field's text as UTF-8.
std::string path_of(const QLineEdit* field) { return field->text().toStdString(); }

}  // namespace

// The two last-used folders start from the settings and are written back only in apply.
DirectoriesDialog::DirectoriesDialog(Application& app)
        : SettingsDialog(app, "directoriesDialog", tr("Directories")),
          last_folder_(settings().dirpath),
          last_program_folder_(settings().exepath) {
    const core::Settings& s = settings();
    // All four folder rows share this browse action; the program rows use another.
    auto folder = [this](QLineEdit* field) { browseFolder(field); };
    QFormLayout* folders = group(tr("Folders"));
    temporary_ = pathRow(folders, tr("Temporary"), "temporaryFolder", s.tmppath, folder);
    record_ = pathRow(folders, tr("Record"), "recordFolder", s.recpath, folder);
    record_temporary_ = pathRow(folders, tr("Record temporary"), "recordTemporaryFolder", s.rectemp, folder);
    auto_record_ = pathRow(folders, tr("Auto record"), "autoRecordFolder", s.autpath, folder);

    QFormLayout* programs = group(tr("External programs"));
    for (std::size_t i = 0; i < programs_.size(); ++i)
        programs_[i] = pathRow(programs, tr("Program %1").arg(i + 1), QStringLiteral("program%1").arg(i),
                               s.exepth[i], [this](QLineEdit* field) { browseProgram(field); });
}

QLineEdit* DirectoriesDialog::pathRow(QFormLayout* form, const QString& label, const QString& name,
                                      const std::string& path, std::function<void(QLineEdit*)> browse) {
    auto* field = new QLineEdit(QString::fromStdString(path));
    field->setObjectName(name);
    field->setMaxLength(path_limit);
    // The width is 40 average characters of the field's own font, so it grows with the font size.
    field->setMinimumWidth(field->fontMetrics().averageCharWidth() * path_width_chars);
    auto* button = new QPushButton(tr("Browse..."));
    button->setObjectName(name + "Browse");
    button->setAutoDefault(false);
    // The lambda captures this row's field and a copy of browse, so each button opens the chooser
    // for its own row.
    connect(button, &QPushButton::clicked, this, [field, browse] { browse(field); });
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(button);
    form->addRow(label, row);
    return field;
}

void DirectoriesDialog::browseFolder(QLineEdit* field) {
    // An empty field starts the chooser in the last chosen folder; otherwise it starts at the path
    // already typed.
    const std::string start = field->text().isEmpty() ? last_folder_ : path_of(field);
    if (auto chosen = prompter().choose_folder("Choose a Folder", start)) {
        field->setText(QString::fromStdString(chosen->string()));
        last_folder_ = chosen->string();
    }
}

void DirectoriesDialog::browseProgram(QLineEdit* field) {
    if (auto chosen = prompter().choose_file(false, "External Program", "Programs (*)", last_program_folder_)) {
        field->setText(QString::fromStdString(chosen->string()));
        // For programs the folder kept is the chosen file's parent, not the file itself.
        last_program_folder_ = chosen->parent_path().string();
    }
}

void DirectoriesDialog::apply() {
    core::Settings& s = settings();
    s.tmppath = path_of(temporary_);
    s.recpath = path_of(record_);
    s.rectemp = path_of(record_temporary_);
    s.autpath = path_of(auto_record_);
    // The count ends as one past the last non-empty program row, so gaps are counted: with only
    // rows 0 and 2 filled it becomes 3.
    s.exepthn = 0;
    for (std::size_t i = 0; i < programs_.size(); ++i) {
        s.exepth[i] = path_of(programs_[i]);
        if (!s.exepth[i].empty()) s.exepthn = static_cast<std::int16_t>(i + 1);
    }
    s.dirpath = last_folder_;
    s.exepath = last_program_folder_;
    // These two folders are handed to the engine even when empty, unlike the auto-record folder
    // below.
    core::push_folder(s.tmppath, trvSetTempPath, prompter());
    core::push_folder(s.rectemp, trvSetRecTempPath, prompter());
    // The engine keeps its auto-record folder until it is given another.
    if (!s.autpath.empty()) core::push_folder(s.autpath, trvSetAutoRecPath, prompter());
    // The settings rows are written last, after the engine has been given the folders.
    write_settings_rows(app(), core::rows_directories);
}

}  // namespace ui
