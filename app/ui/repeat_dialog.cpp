/*
 * Builds the multiple insert question as an entry dialog with a preset list and three bounded
 * number fields: count, attenuation and interval. Choosing a preset only rewrites the fields' text
 * through showPreset, so the user can still change the numbers before OK. apply then copies the
 * three field values into settings_, which the caller reads after the dialog closes.
 */
#include "ui/repeat_dialog.h"

#include <QComboBox>
#include <QFormLayout>

#include "core/strings.h"

namespace ui {
namespace {

constexpr core::NumberRange repeats_range{1, core::RepeatSettings::max_repeats};
constexpr core::NumberRange attenuation_range{0, core::RepeatSettings::max_attenuation};
// Milliseconds: 24 * 3600 * 1000 = 86,400,000, one day.
constexpr core::NumberRange interval_range{1, 24 * 3600 * 1000};  // ms: up to a day

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

RepeatDialog::RepeatDialog(core::Prompter& prompter, const core::RepeatSettings& initial,
                           std::uint32_t template_length, QWidget* parent)
        : EntryDialog(prompter, "repeatDialog", qt(core::text::multiple_insert_title), parent),
          settings_(initial),
          template_length_(template_length),
          preset_(new QComboBox) {
    QFormLayout* form = group(tr("Repeats"));
    preset_->setObjectName("repeatPreset");
    for (const core::RepeatPreset& preset : core::repeat_presets) preset_->addItem(qt(preset.name));
    form->addRow(tr("Preset"), preset_);
    repeats_ = numberField("repeatCount", repeats_range, initial.repeats);
    form->addRow(tr("Number of elements"), repeats_);
    attenuation_ = numberField("repeatAttenuation", attenuation_range, initial.attenuation);
    form->addRow(tr("Attenuation (%)"), attenuation_);
    interval_ = numberField("repeatInterval", interval_range, initial.interval);
    form->addRow(tr("Interval (ms)"), interval_);
    // activated is emitted on every user choice, even of the item already shown, so choosing the
    // same preset again restores its values after hand edits.
    connect(preset_, &QComboBox::activated, this, &RepeatDialog::showPreset);
}

void RepeatDialog::showPreset(int index) {
    // Items were added in repeat_presets order, so the combo index picks the same preset. Its
    // values are worked out against template_length_, the length passed in by the caller.
    const auto settings =
        core::preset_settings(core::repeat_presets[static_cast<std::size_t>(index)], template_length_);
    repeats_->setText(QString::number(settings.repeats));
    attenuation_->setText(QString::number(settings.attenuation));
    interval_->setText(QString::number(settings.interval));
}

void RepeatDialog::apply() {
    settings_.repeats = *repeats_->value();
    settings_.attenuation = *attenuation_->value();
    // The interval is narrowed to 32 bits; its range tops out at 86,400,000, which fits.
    settings_.interval = static_cast<std::uint32_t>(*interval_->value());
}

}  // namespace ui
