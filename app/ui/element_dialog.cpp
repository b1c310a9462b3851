/*
 * Fills an entry dialog with a name field, start and end number fields for level and balance, and
 * Previous and Next buttons. OK or a step button accepts the dialog; apply then reads every field
 * into values_, together with the step chosen. OK is refused while the name holds a character that
 * nameBytes cannot turn into one byte.
 */
#include "ui/element_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

ElementDialog::ElementDialog(core::Prompter& prompter, const QString& title, const core::ElementValues& initial,
                             bool hasPrevious, bool hasNext, QWidget* parent)
        : EntryDialog(prompter, "elementDialog", title, parent), values_(initial) {
    // The stored bytes are read as Latin-1, so each byte becomes the character of the same code;
    // nameBytes reverses this.
    name_ = new QLineEdit(QString::fromLatin1(initial.name.data(), static_cast<qsizetype>(initial.name.size())));
    name_->setObjectName("elementName");
    // A character limit equals the byte limit here, because nameBytes accepts only one-byte
    // characters.
    name_->setMaxLength(static_cast<int>(core::element_name_length));
    checkOnAccept(name_, [this] { return nameBytes().has_value(); });
    group(tr("Element"))->addRow(tr("Name"), name_);

    QFormLayout* levels = group(tr("Level"));
    startLevel_ = numberField("startLevel", core::envelope_value_range, initial.start_level);
    endLevel_ = numberField("endLevel", core::envelope_value_range, initial.end_level);
    levels->addRow(tr("Start"), startLevel_);
    levels->addRow(tr("End"), endLevel_);
    QFormLayout* balances = group(tr("Balance"));
    startBalance_ = numberField("startBalance", core::envelope_value_range, initial.start_balance);
    endBalance_ = numberField("endBalance", core::envelope_value_range, initial.end_balance);
    balances->addRow(tr("Start"), startBalance_);
    balances->addRow(tr("End"), endBalance_);

    auto* steps = new QHBoxLayout;
    steps->addWidget(stepButton("previousElement", tr("<< Previous"), core::ElementValues::Step::previous, hasPrevious));
    steps->addWidget(stepButton("nextElement", tr("Next >>"), core::ElementValues::Step::next, hasNext));
    content()->addLayout(steps);
}

QPushButton* ElementDialog::stepButton(const QString& name, const QString& label, core::ElementValues::Step step,
                                       bool offered) {
    auto* button = new QPushButton(label);
    button->setObjectName(name);
    // Not auto-default, so Enter in a field does not press a step button.
    button->setAutoDefault(false);
    button->setEnabled(offered);
    // step_ is set before accept() so that apply stores it in values_.
    connect(button, &QPushButton::clicked, this, [this, step] {
        step_ = step;
        accept();
        step_ = core::ElementValues::Step::none;  // refused: OK closes without a step
    });
    return button;
}

std::optional<std::string> ElementDialog::nameBytes() const {
    const QString name = name_->text();
    std::string bytes;
    for (QChar c : name) {
        // Example: é (U+00E9) becomes byte 0xE9. A character above U+00FF, or a NUL, makes the
        // whole name invalid.
        if (c.unicode() == 0 || c.unicode() > 0xFF) return std::nullopt;
        bytes.push_back(static_cast<char>(c.unicode()));
    }
    return bytes;
}

void ElementDialog::apply() {
    // The name is dereferenced without a test. It relies on the accept check registered in the
    // constructor.
    values_ = {*nameBytes(),          *startLevel_->value(), *endLevel_->value(), *startBalance_->value(),
               *endBalance_->value(), step_};
}

}  // namespace ui
