/*
 * Runs the modal preset dialog on top of PresetDialogModel, which keeps the preset names, the
 * selection, the name box and the store. Each button is a command to the dialog's MessageWindow,
 * found through button_specs, whose table maps control numbers to texts, positions and model
 * actions. After each action the model's message is shown and the list is rebuilt from the model.
 * Every exit goes through done(), which lets the model close the store.
 */
#include "preset_dialog.h"

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>
#include <array>

#include "dialog_look.h"
#include "preset_dialog_model.h"

namespace fx::qt {
namespace {

using Button = PresetDialogModel::Button;

struct ButtonSpec {
    Button button;
    const char* text;
    int top;  // dialog units
    // A null action marks the close button, which rejects the dialog instead of calling the model.
    Message (PresetDialogModel::*action)();
};

constexpr std::array<ButtonSpec, 6> button_specs{{
    {Button::load, "LOAD", 10, &PresetDialogModel::load},
    {Button::add, "ADD", 25, &PresetDialogModel::add},
    {Button::change_name, "CHANGE NAME", 40, &PresetDialogModel::change_name},
    {Button::change_parameters, "CHANGE PARAM.", 55, &PresetDialogModel::change_parameters},
    {Button::remove, "DELETE", 70, &PresetDialogModel::remove},
    {Button::close, "CLOSE", 100, nullptr},
}};

// The buttons are commands to the dialog's window by their control numbers,
// so whoever holds its handle can press them; a button the mode removes or
// disables refuses the command too.
class PresetDialog final : public QDialog, public MessageTarget {
public:
    PresetDialog(Plugin& plugin, int instance, PresetMode mode, QWidget* parent, win::Hwnd parent_window)
        : QDialog(parent), definition_(plugin.definition()), model_(plugin, instance, mode),
          window_(PstDlgProc, "fxpresets", parent_window, *this) {
        setWindowTitle(QStringLiteral("Presets"));
        setObjectName(QStringLiteral("presets"));
        apply_dialog_look(*this);
        setFixedSize(units(0, 0, 164, 124).size());
        (new GroupFrame(QStringLiteral("PRESETS"), *this, window_.handle()))->setGeometry(units(4, 2, 84, 118));
        list_ = new QListWidget(this);
        list_->setObjectName(QStringLiteral("names"));
        list_->setGeometry(units(10, 12, 72, 84));
        name_box_ = new QLineEdit(this);
        name_box_->setObjectName(QStringLiteral("name"));
        // The name box takes at most 14 characters.
        name_box_->setMaxLength(14);
        name_box_->setGeometry(units(10, 101, 72, 12));
        for (const ButtonSpec& spec : button_specs) add_button(spec);
        connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
            // A cleared list reports row −1, which is ignored.
            if (row < 0) return;
            model_.select(static_cast<std::size_t>(row));
            name_box_->setText(QString::fromStdString(model_.name_box()));
        });
        // textEdited fires only on user edits, so fill_list's setText does not feed back into the
        // model.
        connect(name_box_, &QLineEdit::textEdited, this,
                [this](const QString& text) { model_.set_name_box(text.toStdString()); });
        fill_list();
    }

    int run() {
        show_message(this, definition_, model_.opening_message());
        return exec();
    }

    // Every way out (CLOSE, the cancel key) writes the store back first.
    void done(int result) override {
        show_message(this, definition_, model_.close());
        QDialog::done(result);
    }

    win::LParam message(std::uint32_t message, win::WParam first, win::LParam) override {
        if (message != win::msg_command) return 0;
        const auto spec = std::ranges::find(button_specs, command_control(first),
                                            [](const ButtonSpec& s) { return static_cast<int>(s.button); });
        // Shown and enabled are checked again at every command, not only when the buttons are
        // made, so commands from the handle follow the same rules.
        if (spec == button_specs.end() || !model_.shown(spec->button) || !model_.enabled(spec->button)) return 0;
        if (!spec->action) {
            reject();
        } else {
            show_message(this, definition_, (model_.*spec->action)());
            fill_list();
        }
        return 1;
    }

private:
    void add_button(const ButtonSpec& spec) {
        if (!model_.shown(spec.button)) return;
        auto* button = new PushButton(QString::fromLatin1(spec.text), *this);
        button->setGeometry(units(94, spec.top, 64, 12));
        button->setEnabled(model_.enabled(spec.button));
        connect(button, &QPushButton::clicked, this,
                [this, control = static_cast<int>(spec.button)] { window_.command(control); });
    }

    void fill_list() {
        // Signals are blocked, so clearing and reselecting the list does not call model_.select.
        const QSignalBlocker quiet(list_);
        list_->clear();
        for (const std::string& name : model_.names()) list_->addItem(QString::fromStdString(name));
        if (const auto selection = model_.selection()) list_->setCurrentRow(static_cast<int>(*selection));
        name_box_->setText(QString::fromStdString(model_.name_box()));
    }

    const PluginDefinition& definition_;
    PresetDialogModel model_;
    MessageWindow window_;
    QListWidget* list_;
    QLineEdit* name_box_;
};

}  // namespace

void run_preset_dialog(Plugin& plugin, int instance, PresetMode mode, QWidget* parent, win::Hwnd parent_window) {
    // Nothing opens for an instance the plug-in does not have.
    if (!plugin.instance(instance)) return;
    PresetDialog(plugin, instance, mode, parent, parent_window).run();
}

}  // namespace fx::qt
