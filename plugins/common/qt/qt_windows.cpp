/*
 * Keeps at most one parameter dialog per instance for the Qt build of the plug-in's windows, and
 * runs the preset dialog modally under it. A dialog is created on the first show and destroyed
 * when it asks to close, and that request arrives queued through a private context object. The
 * knob control library is set up on the first show and torn down in the destructor only if that
 * setup succeeded. The position of the last closed dialog is kept and reused for the next one.
 * install_windows hands a new window set to the plug-in.
 */
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <array>
#include <memory>
#include <optional>

#include "fx_qt_windows.h"
#include "kcl32.h"
#include "parameter_dialog.h"
#include "preset_dialog.h"

namespace fx {
namespace {

class QtPluginWindows final : public PluginWindows {
public:
    explicit QtPluginWindows(Plugin& plugin) : plugin_(plugin) {}

    ~QtPluginWindows() override {
        // The dialogs go before the control library is exited, because their knobs use its class
        // and drawing objects.
        for (auto& dialog : dialogs_) dialog.reset();
        if (controls_ready_) kclExit();
    }

    bool parameters_open(int instance) const override { return dialog(instance) != nullptr; }

    bool show_parameters(int instance) override {
        // When the control setup fails, no dialog is made and the next call tries again.
        if (!valid(instance) || !controls_ready()) return false;
        auto& dialog = dialogs_[static_cast<std::size_t>(instance)];
        if (!dialog) {
            dialog = std::make_unique<qt::ParameterDialog>(plugin_, instance);
            // The request is queued, so the dialog is not destroyed while it is still emitting its
            // own signal.
            QObject::connect(dialog.get(), &qt::ParameterDialog::close_requested, &context_,
                             [this, instance] { destroy_parameters(instance); }, Qt::QueuedConnection);
            // Only a new dialog is placed; an existing one stays where the user left it.
            place(*dialog);
        }
        // Showing an open dialog again brings it to the front.
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        return true;
    }

    // The placement stays for the next dialog of this plug-in.
    void destroy_parameters(int instance) override {
        if (!parameters_open(instance)) return;
        auto& dialog = dialogs_[static_cast<std::size_t>(instance)];
        last_position_ = dialog->pos();
        dialog.reset();
    }

    void run_presets(int instance, PresetMode mode) override {
        // Without a running Qt application nothing happens. Without an open parameter dialog, the
        // preset dialog gets a null QWidget parent and goes under the plug-in's parent window.
        if (!valid(instance) || !QGuiApplication::instance()) return;
        qt::ParameterDialog* parameters = dialog(instance);
        qt::run_preset_dialog(plugin_, instance, mode, parameters,
                              parameters ? parameters->handle() : qt::parent_window_of(plugin_));
    }

    // Posted: the settings may have been loaded while the dialog is busy.
    void post_reload(int instance) override {
        if (qt::ParameterDialog* target = dialog(instance)) target->post_reload();
    }

    void show_values(int instance) override {
        if (qt::ParameterDialog* target = dialog(instance)) target->values_replaced();
    }

private:
    static bool valid(int instance) { return instance >= 0 && instance < instance_count; }

    qt::ParameterDialog* dialog(int instance) const {
        return valid(instance) ? dialogs_[static_cast<std::size_t>(instance)].get() : nullptr;
    }

    // The knob class and the drawing objects the knobs share.
    bool controls_ready() {
        // kclInit is called again until it succeeds once; the class check is repeated on every
        // call.
        if (!controls_ready_) controls_ready_ = kclInit() != 0;
        return controls_ready_ && kcl::isClassRegistered(kcl::knob_class);
    }

    // Where the last dialog was closed, else centred on the screen.
    void place(QWidget& dialog) const {
        // move returns void, so this return ends the method after moving.
        if (last_position_) return dialog.move(*last_position_);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // The frame geometry includes the window frame, so the whole window is centred on the
            // screen's available area.
            QRect frame = dialog.frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            dialog.move(frame.topLeft());
        }
    }

    Plugin& plugin_;
    // Indexed by instance; a null entry means that instance's dialog is closed.
    std::array<std::unique_ptr<qt::ParameterDialog>, instance_count> dialogs_;
    // Empty until the first dialog closes.
    std::optional<QPoint> last_position_;
    bool controls_ready_ = false;
    // Queued close requests die with the windows.
    QObject context_;
};

}  // namespace

void install_windows(Plugin& plugin) { plugin.install_windows(std::make_unique<QtPluginWindows>(plugin)); }

}  // namespace fx
