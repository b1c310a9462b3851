/*
 * Asks for a time stretch both as a percent and as a resulting length, and keeps the two in step.
 * Editing either one recomputes the other from the natural length. Ratios are held in tenths of a
 * percent, where 1000 means unchanged, and both fields are checked on accept against the same
 * bounds. A combo box picks the engine's stretch mode, each item labelled from the modes table.
 * apply stores the ratio and the mode in values_.
 */
#include "ui/time_stretch_dialog.h"

#include <QComboBox>
#include <QFormLayout>

#include <array>
#include <cmath>

#include "core/strings.h"

namespace ui {
namespace {

// One entry per stretcher mode; it is used only to write that mode's label.
struct Mode {
    int grain_ms;
    int overlap;
    bool searched;
};
// What each mode of the engine's stretcher does.
constexpr std::array<Mode, core::stretch_modes> modes{
    {{20, 80, true}, {24, 80, true}, {40, 70, true}, {20, 70, true}, {15, 70, true}, {40, 80, false},
     {50, 50, false}, {60, 10, false}}};

// Rounds a ratio given in tenths of a percent and keeps it only within stretch_low to
// stretch_high. A NaN or infinite ratio gives nullopt. Example: 125.04 % becomes 1250.4, which
// rounds to 1250.
std::optional<std::uint16_t> in_range(double ratio) {
    const long rounded = std::lround(ratio);
    if (!std::isfinite(ratio) || rounded < core::stretch_low || rounded > core::stretch_high) return std::nullopt;
    return static_cast<std::uint16_t>(rounded);
}

// Shows tenths of a percent as a percent with one decimal, e.g. 1250 becomes "125.0".
QString percent_text(std::uint16_t ratio) { return QString::number(ratio / 10.0, 'f', 1); }

}  // namespace

TimeStretchDialog::TimeStretchDialog(core::Prompter& prompter, const core::TimeStretchValues& initial,
                                     std::uint32_t length, const core::TimeFormat& format, QWidget* parent)
        : EntryDialog(prompter, "timeStretchDialog", QString::fromUtf8(core::text::time_stretch_title.data()),
                      parent),
          values_(initial),
          natural_(length) {
    QFormLayout* form = group(tr("Stretch"));
    percent_ = new QLineEdit(percent_text(initial.ratio));
    percent_->setObjectName("stretchPercent");
    checkOnAccept(percent_, [this] { return percentRatio().has_value(); });
    form->addRow(tr("Percent of the length (10 - 400)"), percent_);

    // The product length * ratio is taken in 64 bits so a long sound cannot overflow it. For
    // example, 8000 ms at 1250 gives 10000 ms.
    length_ = timeField("stretchLength", format, static_cast<std::uint32_t>(std::uint64_t{length} * initial.ratio / 1000));
    // With a natural length of 0, no ratio can be derived from a typed length, so the field is
    // disabled and its check always passes.
    length_->setEnabled(length > 0);
    checkOnAccept(length_, [this] { return natural_ == 0 || lengthRatio().has_value(); });
    form->addRow(tr("Length (%1)").arg(length_->form()), length_);

    connect(percent_, &QLineEdit::textEdited, this, [this] {
        // textEdited is emitted only for typing, not for setTime or setText, so the two handlers
        // do not trigger each other in a loop.
        if (auto ratio = percentRatio()) length_->setTime(static_cast<std::uint32_t>(std::uint64_t{natural_} * *ratio / 1000));
    });
    connect(length_, &QLineEdit::textEdited, this, [this] {
        if (auto ratio = lengthRatio()) percent_->setText(percent_text(*ratio));
    });

    mode_ = new QComboBox;
    mode_->setObjectName("stretchMode");
    for (std::size_t m = 0; m < modes.size(); ++m) {
        const Mode& mode = modes[m];
        mode_->addItem(tr("%1: %2 ms grains, %3 % overlap%4")
                           .arg(m)
                           .arg(mode.grain_ms)
                           .arg(mode.overlap)
                           .arg(mode.searched ? tr(", best splice") : QString()));
    }
    // A stored mode beyond the table falls back to mode 0.
    mode_->setCurrentIndex(initial.mode < core::stretch_modes ? initial.mode : 0);
    form->addRow(tr("Mode"), mode_);
}

std::optional<std::uint16_t> TimeStretchDialog::percentRatio() const {
    bool number = false;
    const double percent = percent_->text().trimmed().toDouble(&number);
    // The percent times ten gives the ratio, e.g. "50" gives 500; text that is not a number gives
    // nullopt.
    return number ? in_range(percent * 10) : std::nullopt;
}

std::optional<std::uint16_t> TimeStretchDialog::lengthRatio() const {
    const auto ms = length_->value();
    if (!ms || natural_ == 0) return std::nullopt;
    // The ratio is the typed length over the natural length, times 1000; e.g. 10000 ms over 8000
    // ms gives 1250.
    return in_range(*ms * 1000.0 / natural_);
}

void TimeStretchDialog::apply() {
    // The saved ratio always comes from the percent field, which the length field keeps updated. A
    // currentIndex of -1 becomes mode 0.
    values_ = {*percentRatio(), static_cast<std::uint8_t>(std::max(mode_->currentIndex(), 0))};
}

}  // namespace ui
