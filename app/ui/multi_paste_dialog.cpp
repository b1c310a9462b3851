/*
 * Lays out the multi-paste dialog: the number of copies and the interval between them. apply()
 * reads both fields back into values_.
 */
#include "ui/multi_paste_dialog.h"

#include <QFormLayout>

#include "core/strings.h"

namespace ui {

MultiPasteDialog::MultiPasteDialog(core::Prompter& prompter, const core::MultiPasteValues& initial,
                                   const core::TimeFormat& format, QWidget* parent)
        : EntryDialog(prompter, "multiPasteDialog", QString::fromUtf8(core::text::multi_paste_title.data()), parent),
          values_(initial) {
    QFormLayout* form = group(tr("Paste"));
    // At least one copy, at most core::multi_paste_most. The row label shows the same upper bound.
    copies_ = numberField("pasteCopies", {1, static_cast<int>(core::multi_paste_most)}, initial.copies);
    form->addRow(tr("Times (1 - %1)").arg(core::multi_paste_most), copies_);
    interval_ = timeField("pasteInterval", format, initial.interval);
    form->addRow(tr("Interval (%1)").arg(interval_->form()), interval_);
}

void MultiPasteDialog::apply() {
    // The copy count is never below 1 by its range, so casting it to unsigned keeps the value.
    values_ = {static_cast<std::uint32_t>(*copies_->value()), *interval_->value()};
}

}  // namespace ui
