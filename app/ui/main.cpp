// The desktop program: one per user; a second start hands its file to the
// first and ends.

#include <QApplication>
#include <QStringList>

#include <cfenv>
#include <filesystem>

#include "ui/application.h"
#include "ui/qt_prompter.h"
#include "ui/single_instance.h"
#include "ui/text_field_keys.h"

namespace {

// Converts Qt's executable directory into a filesystem path for the application options.
std::filesystem::path program_dir() {
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
}

// Tests shorten the auto-save minute.
std::chrono::milliseconds auto_save_minute() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("KVP32E_MINUTE_MS", &ok);
    // An unset, non-numeric, zero or negative value falls back to 60000 ms; for example
    // KVP32E_MINUTE_MS=500 makes each auto-save minute half a second.
    return std::chrono::milliseconds(ok && ms > 0 ? ms : 60000);
}

}  // namespace

int main(int argc, char** argv) {
    fedisableexcept(FE_ALL_EXCEPT);
    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kvp32e"));
    const QStringList arguments = QApplication::arguments().mid(1);
    // Only the first argument is taken as the file to open; any others are ignored.
    const QString command_line = arguments.isEmpty() ? QString() : arguments.first();

    ui::SingleInstance instance;
    // When another instance is running, it receives this command line and this process ends with
    // status 0 before any window exists. Otherwise this one listens for later instances.
    if (instance.handOver(command_line)) return 0;
    instance.listen();

    ui::TextFieldKeys text_fields;
    qt.installEventFilter(&text_fields);

    ui::ApplicationOptions options;
    options.program_dir = program_dir();
    options.settings_file = qEnvironmentVariable("KVP32E_SETTINGS").toStdString();
    options.minute = auto_save_minute();
    ui::Application app(options, std::make_unique<ui::QtPrompter>());
    if (!app.start()) return 0;
    // Connected only after a successful start, so command lines from later instances reach a
    // running application.
    QObject::connect(&instance, &ui::SingleInstance::commandLineReceived, &app, &ui::Application::openHandedOver);
    app.openCommandLine(command_line);
    return QApplication::exec();
}
