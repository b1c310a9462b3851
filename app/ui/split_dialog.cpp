/*
 * Asks for the quiet threshold and minimum gap length used to split elements, as two bounded
 * number fields. apply stores both in values_, which the caller reads after OK.
 */
#include "ui/split_dialog.h"

#include <QFormLayout>

#include "core/strings.h"

namespace ui {
namespace {

// The threshold runs from split_threshold_low up to 0 dB, the highest level allowed.
constexpr core::NumberRange threshold_range{core::split_threshold_low, 0};
constexpr core::NumberRange gap_range{10, core::split_gap_high};

}  // namespace

SplitDialog::SplitDialog(core::Prompter& prompter, const core::SplitValues& initial, QWidget* parent)
        : EntryDialog(prompter, "splitDialog", QString::fromUtf8(core::text::split_title.data()), parent),
          values_(initial) {
    QFormLayout* form = group(tr("Gaps"));
    threshold_ = numberField("splitThreshold", threshold_range, initial.threshold_db);
    // The labels print the same bounds the fields enforce, so the user sees the allowed span.
    form->addRow(tr("Quiet below (dB, %1 - 0)").arg(core::split_threshold_low), threshold_);
    gap_ = numberField("splitGap", gap_range, initial.min_gap);
    form->addRow(tr("For at least (ms, %1 - %2)").arg(gap_range.low).arg(gap_range.high), gap_);
}

// The gap is narrowed to 32 bits; its range starts at 10, so it is never negative.
void SplitDialog::apply() { values_ = {*threshold_->value(), static_cast<std::uint32_t>(*gap_->value())}; }

}  // namespace ui
