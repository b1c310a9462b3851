/*
 * Builds two identical groups of controls, one for level and one for balance, each named from its
 * own prefix. Each group has a Change box, a pair of radio buttons choosing an absolute value or a
 * percentage, and start and end number fields. The start and end fields are checked on accept
 * against the range of whichever kind is checked at that moment. apply then reads both groups back
 * into values_.
 */
#include "ui/levels_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include <tuple>

#include "core/strings.h"

namespace ui {
namespace {

enum Kind { absolute, relative };
// Absolute values run from zero to the envelope top; percentages have their own low and high
// bounds.
constexpr core::NumberRange value_range{0, core::envelope_top};
constexpr core::NumberRange percent_range{core::percent_low, core::percent_high};

}  // namespace

LevelsDialog::LevelsDialog(core::Prompter& prompter, const core::LevelsValues& initial, QWidget* parent)
        : EntryDialog(prompter, "levelsDialog", QString::fromUtf8(core::text::levels_title.data()), parent),
          values_(initial) {
    level_ = rampFields("level", tr("Level (0 - 128)"), initial.level);
    balance_ = rampFields("balance", tr("Balance (0 left, 64 centre, 128 right)"), initial.balance);
}

LevelsDialog::RampFields LevelsDialog::rampFields(const QString& name, const QString& title,
                                                  const core::EnvelopeRamp& initial) {
    QFormLayout* form = group(title);
    RampFields fields{};
    fields.change = checkBox(name + "Change", tr("Change"), initial.change);
    form->addRow(QString(), fields.change);
    fields.kind = new QButtonGroup(this);
    auto* kinds = new QHBoxLayout;
    for (auto [id, suffix, label] : {std::tuple{absolute, "Set", tr("Set to")}, {relative, "Percent", tr("Change by %")}}) {
        auto* button = new QRadioButton(label);
        button->setObjectName(name + suffix);
        // One button starts checked: Percent when the initial ramp is relative, Set otherwise.
        button->setChecked(initial.relative == (id == relative));
        fields.kind->addButton(button, id);
        kinds->addWidget(button);
    }
    form->addRow(QString(), kinds);
    // Each field is checked against the range of the kind chosen.
    auto number = [&](const QString& field_name, int value) {
        auto* field = new NumberField(percent_range, value);
        field->setObjectName(field_name);
        const QButtonGroup* kind = fields.kind;
        // The check captures the field and button group pointers by value, not the local struct,
        // so it still works after rampFields returns.
        checkOnAccept(field, [field, kind] {
            return core::accept_number(field->text().toStdString(),
                                       kind->checkedId() == relative ? percent_range : value_range)
                .has_value();
        });
        return field;
    };
    fields.start = number(name + "Start", initial.start);
    fields.end = number(name + "End", initial.end);
    form->addRow(tr("At the selection's start"), fields.start);
    form->addRow(tr("At the selection's end"), fields.end);
    return fields;
}

core::EnvelopeRamp LevelsDialog::RampFields::ramp() const {
    // The order of the braced values follows the EnvelopeRamp fields: change, relative, start,
    // end.
    return {change->isChecked(), kind->checkedId() == relative, *start->value(), *end->value()};
}

// Both envelopes are rebuilt from the controls as they stand when apply runs.
void LevelsDialog::apply() { values_ = {level_.ramp(), balance_.ramp()}; }

}  // namespace ui
