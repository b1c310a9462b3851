/*
 * Modal dialogs that let the user pick a parameter's value from a list or type it in.
 * run_value_dialog asks the model which kind the parameter needs, runs that dialog, and hands the
 * result back to the model. Both kinds share a base whose OK and Cancel buttons send commands
 * through a MessageWindow. The base's message handler receives those commands: Cancel rejects, and
 * OK goes to the subclass's accept_value, which decides whether the dialog ends.
 */
#include "value_dialogs.h"

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>

#include "dialog_look.h"

namespace fx::qt {
namespace {

// A modal dialog in the plug-ins' look with OK and CANCEL at the bottom. Both
// buttons are commands to the dialog's window, so whoever holds its handle
// can answer the dialog as the user does.
class ValueDialogBase : public QDialog, public MessageTarget {
public:
    // Only the size of geometry is used: the buttons are laid out from its bottom and right edges.
    // window_ is built from the procedure and class name that the subclass passes, with this
    // dialog as its message target.
    ValueDialogBase(const std::string& caption, QRect geometry, QWidget& parent, DialogProcedure& procedure,
                    std::string class_name, win::Hwnd parent_window)
        : QDialog(&parent), window_(procedure, std::move(class_name), parent_window, *this) {
        setWindowTitle(QString::fromStdString(caption));
        apply_dialog_look(*this);
        setFixedSize(geometry.size());
        // The buttons sit 16 units above the bottom edge and are 12 units high, which leaves 4
        // units below them.
        const int buttons_top = geometry.height() - units_y(16);
        auto* ok = new PushButton(QStringLiteral("OK"), *this);
        ok->setGeometry(units_x(8), buttons_top, units_x(40), units_y(12));
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, [this] { window_.command(ok_command); });
        auto* cancel = new PushButton(QStringLiteral("Cancel"), *this);
        cancel->setGeometry(geometry.width() - units_x(48), buttons_top, units_x(40), units_y(12));
        connect(cancel, &QPushButton::clicked, this, [this] { window_.command(cancel_command); });
    }

    // Returns 1 for a handled OK or Cancel command and 0 for any other command or message; the
    // last parameter is not read.
    win::LParam message(std::uint32_t message, win::WParam first, win::LParam) override {
        if (message != win::msg_command) return 0;
        switch (command_control(first)) {
            // OK does not end the dialog by itself: the subclass may keep it open for a refused
            // value.
            case ok_command: accept_value(); return 1;
            case cancel_command: reject(); return 1;
            default: return 0;
        }
    }

protected:
    // OK: ends the dialog when the value is acceptable.
    virtual void accept_value() = 0;

    MessageWindow window_;
};

class ListDialog final : public ValueDialogBase {
public:
    ListDialog(const ListChoice& choice, QWidget& parent, win::Hwnd parent_window)
        : ValueDialogBase(choice.caption, units(0, 0, 100, 120), parent, ValDlgProc, "fxvaluelist", parent_window) {
        list_ = new QListWidget(this);
        list_->setObjectName(QStringLiteral("values"));
        list_->setGeometry(units(8, 6, 84, 92));
        // The model builds one text per value from the minimum upward, so row i stands for minimum
        // + i.
        for (const std::string& text : choice.texts) list_->addItem(QString::fromStdString(text).trimmed());
        // selected is the knob position, that is, the current value's offset from the minimum.
        list_->setCurrentRow(static_cast<int>(choice.selected));
        // A double-click takes the same command path as OK.
        connect(list_, &QListWidget::itemDoubleClicked, this, [this] { window_.command(ok_command); });
    }
    // -1 when no row is current.
    int chosen() const { return list_->currentRow(); }

private:
    // Any listed row is acceptable, so OK always ends the dialog.
    void accept_value() override { accept(); }

    QListWidget* list_;
};

class TypeInDialog final : public ValueDialogBase {
public:
    TypeInDialog(const TypeIn& type_in, ParameterDialogModel& model, std::size_t index,
                 const PluginDefinition& definition, QWidget& parent, win::Hwnd parent_window)
        : ValueDialogBase(type_in.caption, units(0, 0, 120, 44), parent, ValTypeInProc, "fxtypein", parent_window),
          model_(model), index_(index), definition_(definition) {
        // The box opens with the model's text for the current value, fully selected, so typing
        // replaces it.
        edit_ = new QLineEdit(QString::fromStdString(type_in.value), this);
        edit_->setObjectName(QStringLiteral("value"));
        edit_->setGeometry(units(8, 6, 104, 12));
        edit_->selectAll();
    }

private:
    // A refused value is answered with a message and the old value back in
    // the box.
    void accept_value() override {
        // An empty Message means the model has already stored and applied the value.
        const Message refusal = model_.type_in(index_, edit_->text().toStdString());
        if (!refusal) return accept();
        show_message(this, definition_, refusal);
        // The box gets the stored value back, not the refused text.
        edit_->setText(QString::fromStdString(model_.type_in_text(index_)));
        edit_->selectAll();
    }

    ParameterDialogModel& model_;
    std::size_t index_;
    const PluginDefinition& definition_;
    QLineEdit* edit_;
};

}  // namespace

bool run_value_dialog(ParameterDialogModel& model, std::size_t index, const PluginDefinition& definition,
                      QWidget& parent, win::Hwnd parent_window) {
    const ValueDialog request = model.open_value_dialog(index);
    if (const auto* choice = std::get_if<ListChoice>(&request)) {
        ListDialog dialog(*choice, parent, parent_window);
        // A cancel, or an OK with no current row, returns false and leaves the model untouched.
        if (dialog.exec() != QDialog::Accepted || dialog.chosen() < 0) return false;
        // The row number is passed as a list position, which the model turns back into minimum +
        // row.
        model.choose_listed(index, static_cast<std::size_t>(dialog.chosen()));
        return true;
    }
    // Any request that is not a list choice is run as a type-in.
    TypeInDialog dialog(std::get<TypeIn>(request), model, index, definition, parent, parent_window);
    // The type-in dialog stores the value through the model before it accepts, so only the result
    // is reported here.
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace fx::qt
