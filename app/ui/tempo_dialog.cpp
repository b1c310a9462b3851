/*
 * Asks for the tempo the elements were played at, the new tempo, and whether to stretch them too.
 * Both tempos share core::tempo_range, and apply stores all three values in values_ for the
 * caller.
 */
#include "ui/tempo_dialog.h"

#include <QCheckBox>
#include <QFormLayout>

#include "core/strings.h"

namespace ui {

TempoDialog::TempoDialog(core::Prompter& prompter, const core::TempoValues& initial, QWidget* parent)
        : EntryDialog(prompter, "tempoDialog", QString::fromUtf8(core::text::tempo_title.data()), parent),
          values_(initial) {
    QFormLayout* form = group(tr("Tempo (beats per minute)"));
    from_ = numberField("tempoFrom", core::tempo_range, initial.from);
    to_ = numberField("tempoTo", core::tempo_range, initial.to);
    form->addRow(tr("Played at"), from_);
    form->addRow(tr("New tempo"), to_);
    stretch_ = checkBox("tempoStretch", tr("Stretch the elements too"), initial.stretch);
    // The empty label puts the check box in the value column under the two tempo fields.
    form->addRow(QString(), stretch_);
}

void TempoDialog::apply() { values_ = {*from_->value(), *to_->value(), stretch_->isChecked()}; }

}  // namespace ui
