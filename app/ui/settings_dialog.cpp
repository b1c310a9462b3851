/*
 * Base for option dialogs: it parents each one to the main window and hands out the application's
 * live settings. write_settings_rows saves the given rows and shows an OK prompt when the file
 * cannot be written.
 */
#include "ui/settings_dialog.h"

#include "core/prompts.h"
#include "core/settings.h"
#include "core/strings.h"
#include "ui/application.h"
#include "ui/main_window.h"

namespace ui {

void write_settings_rows(Application& app, std::span<const int> rows) {
    if (!core::write_settings_rows(app.state().settings_file, app.state().settings, rows))
        app.prompter().ask(core::text::disk_write_error, core::Buttons::ok);
}

SettingsDialog::SettingsDialog(Application& app, const QString& name, const QString& title)
        : EntryDialog(app.prompter(), name, title, &app.window()), app_(app) {}

// Returns the application state's own settings, so assignments made in apply change them directly.
core::Settings& SettingsDialog::settings() { return app_.state().settings; }

}  // namespace ui
