#pragma once

// An option dialog: on OK it changes the program's settings, hands the new
// values to the engine and writes its own rows of the settings file.

#include <span>

#include "ui/entry_dialog.h"

namespace core {
struct Settings;
}

namespace ui {

class Application;

// Writes these rows of the settings into the settings file; a file that
// cannot be written is reported.
void write_settings_rows(Application& app, std::span<const int> rows);

class SettingsDialog : public EntryDialog {
    Q_OBJECT
protected:
    SettingsDialog(Application& app, const QString& name, const QString& title);

    Application& app() { return app_; }
    core::Settings& settings();

private:
    Application& app_;
};

}  // namespace ui
