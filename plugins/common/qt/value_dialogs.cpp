#include "value_dialogs.h"

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>

#include "dialog_look.h"

namespace fx::qt {
namespace {

// A modal dialog in the plug-ins' look with OK and CANCEL at the bottom.
class ValueDialogBase : public QDialog {
public:
    ValueDialogBase(const std::string& caption, QRect geometry, QWidget& parent) : QDialog(&parent) {
        setWindowTitle(QString::fromStdString(caption));
        apply_dialog_look(*this);
        setFixedSize(geometry.size());
        const int buttons_top = geometry.height() - units_y(16);
        ok_ = new PushButton(QStringLiteral("OK"), *this);
        ok_->setGeometry(units_x(8), buttons_top, units_x(40), units_y(12));
        ok_->setDefault(true);
        auto* cancel = new PushButton(QStringLiteral("Cancel"), *this);
        cancel->setGeometry(geometry.width() - units_x(48), buttons_top, units_x(40), units_y(12));
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }

protected:
    PushButton* ok_;
};

class ListDialog final : public ValueDialogBase {
public:
    ListDialog(const ListChoice& choice, QWidget& parent) : ValueDialogBase(choice.caption, units(0, 0, 100, 120), parent) {
        list_ = new QListWidget(this);
        list_->setObjectName(QStringLiteral("values"));
        list_->setGeometry(units(8, 6, 84, 92));
        for (const std::string& text : choice.texts) list_->addItem(QString::fromStdString(text).trimmed());
        list_->setCurrentRow(static_cast<int>(choice.selected));
        connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
        connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    }
    int chosen() const { return list_->currentRow(); }

private:
    QListWidget* list_;
};

class TypeInDialog final : public ValueDialogBase {
public:
    TypeInDialog(const TypeIn& type_in, ParameterDialogModel& model, std::size_t index,
                 const PluginDefinition& definition, QWidget& parent)
        : ValueDialogBase(type_in.caption, units(0, 0, 120, 44), parent) {
        edit_ = new QLineEdit(QString::fromStdString(type_in.value), this);
        edit_->setObjectName(QStringLiteral("value"));
        edit_->setGeometry(units(8, 6, 104, 12));
        edit_->selectAll();
        connect(ok_, &QPushButton::clicked, this, [this, &model, index, &definition] {
            const Message refusal = model.type_in(index, edit_->text().toStdString());
            if (!refusal) return accept();
            show_message(this, definition, refusal);
            edit_->setText(QString::fromStdString(model.type_in_text(index)));
            edit_->selectAll();
        });
    }

private:
    QLineEdit* edit_;
};

}  // namespace

bool run_value_dialog(ParameterDialogModel& model, std::size_t index, const PluginDefinition& definition,
                      QWidget& parent) {
    const ValueDialog request = model.open_value_dialog(index);
    if (const auto* choice = std::get_if<ListChoice>(&request)) {
        ListDialog dialog(*choice, parent);
        if (dialog.exec() != QDialog::Accepted || dialog.chosen() < 0) return false;
        model.choose_listed(index, static_cast<std::size_t>(dialog.chosen()));
        return true;
    }
    TypeInDialog dialog(std::get<TypeIn>(request), model, index, definition, parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace fx::qt
