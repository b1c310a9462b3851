#include "preset_dialog.h"

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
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

class PresetDialog final : public QDialog {
public:
    PresetDialog(Plugin& plugin, int instance, PresetMode mode, QWidget* parent)
        : QDialog(parent), definition_(plugin.definition()), model_(plugin, instance, mode) {
        setWindowTitle(QStringLiteral("Presets"));
        setObjectName(QStringLiteral("presets"));
        apply_dialog_look(*this);
        setFixedSize(units(0, 0, 164, 124).size());
        (new GroupFrame(QStringLiteral("PRESETS"), *this))->setGeometry(units(4, 2, 84, 118));
        list_ = new QListWidget(this);
        list_->setObjectName(QStringLiteral("names"));
        list_->setGeometry(units(10, 12, 72, 84));
        name_box_ = new QLineEdit(this);
        name_box_->setObjectName(QStringLiteral("name"));
        name_box_->setMaxLength(14);
        name_box_->setGeometry(units(10, 101, 72, 12));
        for (const ButtonSpec& spec : button_specs) add_button(spec);
        connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
            if (row < 0) return;
            model_.select(static_cast<std::size_t>(row));
            name_box_->setText(QString::fromStdString(model_.name_box()));
        });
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

private:
    void add_button(const ButtonSpec& spec) {
        if (!model_.shown(spec.button)) return;
        auto* button = new PushButton(QString::fromLatin1(spec.text), *this);
        button->setGeometry(units(94, spec.top, 64, 12));
        button->setEnabled(model_.enabled(spec.button));
        if (!spec.action) {
            connect(button, &QPushButton::clicked, this, &QDialog::reject);
            return;
        }
        connect(button, &QPushButton::clicked, this, [this, action = spec.action] {
            show_message(this, definition_, (model_.*action)());
            fill_list();
        });
    }

    void fill_list() {
        const QSignalBlocker quiet(list_);
        list_->clear();
        for (const std::string& name : model_.names()) list_->addItem(QString::fromStdString(name));
        if (const auto selection = model_.selection()) list_->setCurrentRow(static_cast<int>(*selection));
        name_box_->setText(QString::fromStdString(model_.name_box()));
    }

    const PluginDefinition& definition_;
    PresetDialogModel model_;
    QListWidget* list_;
    QLineEdit* name_box_;
};

}  // namespace

void run_preset_dialog(Plugin& plugin, int instance, PresetMode mode, QWidget* parent) {
    if (!plugin.instance(instance)) return;
    PresetDialog(plugin, instance, mode, parent).run();
}

}  // namespace fx::qt
