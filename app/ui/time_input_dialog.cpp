/*
 * A one-field entry dialog for a time in the user's display format. ms_ keeps the starting time
 * until apply copies in the milliseconds the field reads.
 */
#include "ui/time_input_dialog.h"

#include <QFormLayout>

namespace ui {

TimeInputDialog::TimeInputDialog(core::Prompter& prompter, const QString& title, const core::TimeFormat& format,
                                 std::uint32_t ms, QWidget* parent)
        : EntryDialog(prompter, "timeInputDialog", title, parent), ms_(ms) {
    field_ = timeField("timeField", format, ms);
    QFormLayout* form = group(tr("Time"));
    // The format's text form serves as the row label, showing the user how to type the time.
    form->addRow(field_->form(), field_);
}

void TimeInputDialog::apply() { ms_ = *field_->value(); }

}  // namespace ui
