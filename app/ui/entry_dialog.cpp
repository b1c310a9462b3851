/*
 * Builds dialogs whose OK runs a list of per-field checks before anything is taken. Subclasses add
 * their widgets while constructing, through group, choiceGroup, checkBox, numberField and
 * timeField. Number and time fields each register a check that parses their text again. accept
 * walks the checks in the order they were added, and the first one that fails shows a prompt,
 * focuses its field and keeps the dialog open. Only when every check passes does accept call the
 * subclass's apply and then close. showEvent gives every form label one width just before the
 * dialog appears.
 */
#include "ui/entry_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/prompts.h"
#include "core/strings.h"

namespace ui {

NumberField::NumberField(core::NumberRange range, long long value, QWidget* parent)
        : QLineEdit(QString::number(value), parent), range_(range) {
    constexpr int least_chars = 8;
    const int digits = static_cast<int>(QString::number(range.high).size());
    setMaxLength(digits + 2);  // room for blanks or a sign, which the check judges
    // The box is sized for at least eight characters, so a short range still gets a usable box.
    // For example, high = 1000 gives 4 digits, a maximum length of 6 and max(7, 8) = 8 characters;
    // high = 1000000 gives 7 digits and 10 characters.
    const int chars = std::max(digits + 3, least_chars);
    // The width is that of `chars` zeros plus a fixed 12 pixels.
    setMaximumWidth(fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('0'))) + 12);
}

// The text is parsed again on each call, so checks and apply always read what the field holds now,
// never a cached number.
std::optional<int> NumberField::value() const { return core::accept_number(text().toStdString(), range_); }

TimeEntry::TimeEntry(const core::TimeFormat& format, std::uint32_t ms, QWidget* parent)
        : QLineEdit(parent), format_(format) {
    setTime(ms);
    // The box is wide enough for the longest layout of digits and colons plus 16 pixels, whatever
    // the format.
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000:00:00:000")) + 16);
}

// The whole format_ is handed to the parser; an empty result is what makes the OK check fail.
std::optional<std::uint32_t> TimeEntry::value() const { return core::time_from_text(format_, text().toStdString()); }

void TimeEntry::setTime(std::uint32_t ms) { setText(QString::fromStdString(core::time_text(format_.code, ms))); }

QString TimeEntry::form() const {
    namespace f = core::format_code;
    // Every code not named here, including unknown ones, gets the hundredths form.
    switch (format_.code) {
        case f::milliseconds: return tr("milliseconds");
        case f::samples: return tr("samples");
        case f::bytes: return tr("bytes");
        case f::smpte: return tr("hh:mm:ss:frames");
        case f::midi: return tr("bars:beats:divisions");
        default: return tr("hh:mm:ss:hundredths");
    }
}

// content_ is placed in the outer layout before the buttons, so whatever subclasses add to it
// later still sits above OK and Cancel.
EntryDialog::EntryDialog(core::Prompter& prompter, const QString& name, const QString& title, QWidget* parent)
        : QDialog(parent), prompter_(prompter), content_(new QVBoxLayout) {
    setObjectName(name);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(content_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("okButton");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
    // OK goes to the overriding accept so the checks run first, while Cancel rejects without
    // checking anything.
    connect(buttons, &QDialogButtonBox::accepted, this, &EntryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QFormLayout* EntryDialog::group(const QString& title) {
    auto* box = new QGroupBox(title);
    auto* form = new QFormLayout(box);
    content_->addWidget(box);
    return form;
}

QButtonGroup* EntryDialog::choiceGroup(const QString& title, std::span<const Choice> choices, int checked) {
    auto* box = new QGroupBox(title);
    auto* column = new QVBoxLayout(box);
    // The button group is parented to the group box, so it is destroyed together with its buttons.
    auto* buttons = new QButtonGroup(box);
    for (const Choice& choice : choices) {
        auto* button = new QRadioButton(choice.label);
        button->setObjectName(choice.name);
        // Only the choice whose id equals `checked` starts on; if no id matches, the group opens
        // with nothing chosen.
        button->setChecked(choice.id == checked);
        buttons->addButton(button, choice.id);
        column->addWidget(button);
    }
    content_->addWidget(box);
    return buttons;
}

// The box is returned unplaced and registers no check; the caller puts it in a layout, for example
// as a form row.
QCheckBox* EntryDialog::checkBox(const QString& name, const QString& label, bool checked) {
    auto* box = new QCheckBox(label);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

NumberField* EntryDialog::numberField(const QString& name, core::NumberRange range, long long value) {
    auto* field = new NumberField(range, value);
    field->setObjectName(name);
    // The check holds the field's pointer and asks it to parse again at OK time.
    checkOnAccept(field, [field] { return field->value().has_value(); });
    return field;
}

TimeEntry* EntryDialog::timeField(const QString& name, const core::TimeFormat& format, std::uint32_t ms) {
    auto* field = new TimeEntry(format, ms);
    field->setObjectName(name);
    checkOnAccept(field, [field] { return field->value().has_value(); });
    return field;
}

// Checks are kept in the order they were registered, which decides which bad field gets the focus
// first.
void EntryDialog::checkOnAccept(QLineEdit* field, std::function<bool()> valid) {
    checks_.push_back({field, std::move(valid)});
}

void EntryDialog::showEvent(QShowEvent* event) {
    std::vector<QWidget*> labels;
    // findChildren searches all descendants, so labels from every group are collected, however
    // deeply they are nested.
    for (QFormLayout* form : findChildren<QFormLayout*>())
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole); label && label->widget())
                labels.push_back(label->widget());
    int width = 0;
    for (QWidget* label : labels) width = std::max(width, label->sizeHint().width());
    // For example, labels with hints of 80, 120 and 95 pixels all get 120, so the field columns
    // start at one x.
    for (QWidget* label : labels) label->setMinimumWidth(width);
    QDialog::showEvent(event);
}

void EntryDialog::accept() {
    for (const Check& check : checks_) {
        // The first failing check ends the loop, so only one prompt appears even when several
        // fields are wrong.
        if (check.valid()) continue;
        prompter_.ask(core::text::not_allowed_value, core::Buttons::ok);
        check.field->setFocus();
        // Selecting all the text lets the user type over the refused value at once.
        check.field->selectAll();
        return;
    }
    // apply runs only after every check has passed, and before the dialog closes, while its
    // widgets still hold the values.
    apply();
    QDialog::accept();
}

}  // namespace ui
