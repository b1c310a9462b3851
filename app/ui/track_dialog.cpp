/*
 * Edits one track's name, enabled flag, output port, level and balance. The constructor builds the
 * controls from the given values, and apply copies them back into the values that values()
 * returns.
 */
#include "ui/track_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QSlider>

#include <array>

namespace ui {
namespace {

// Both level fields and their sliders share this range.
constexpr core::NumberRange level_range{0, core::TrackValues::unity};

}  // namespace

TrackDialog::TrackDialog(core::Prompter& prompter, std::size_t track, const core::TrackValues& initial,
                         QWidget* parent)
        : EntryDialog(prompter, "trackDialog", tr("Track %1").arg(track + 1), parent), values_(initial) {
    QFormLayout* form = group(tr("Track"));
    name_ = new QLineEdit(QString::fromStdString(initial.name));
    name_->setObjectName("trackName");
    name_->setMaxLength(static_cast<int>(core::TrackValues::name_length));
    form->addRow(tr("Name"), name_);
    enabled_ = checkBox("trackEnabled", tr("Enabled"), initial.enabled);
    form->addRow(QString(), enabled_);

    const std::array<Choice, core::TrackValues::ports> ports{{{"portA", tr("Output A"), 0},
                                                              {"portB", tr("Output B"), 1},
                                                              {"portC", tr("Output C"), 2},
                                                              {"portD", tr("Output D"), 3}}};
    port_ = choiceGroup(tr("Output port"), ports, initial.port);

    QFormLayout* levels = group(tr("Level and balance"));
    volume_ = levelRow(levels, "trackLevel", tr("Level (0 - 128)"), initial.volume);
    balance_ = levelRow(levels, "trackBalance", tr("Balance (0 left, 64 centre, 128 right)"), initial.balance);
}

// The slider and the field follow each other. setText does not emit textEdited, so the two
// connections do not call each other in a loop. Text the field cannot read leaves the slider where
// it is.
NumberField* TrackDialog::levelRow(QFormLayout* form, const QString& name, const QString& label, int value) {
    NumberField* field = numberField(name, level_range, value);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(name + "Slider");
    slider->setRange(level_range.low, level_range.high);
    slider->setValue(value);
    connect(slider, &QSlider::valueChanged, field, [field](int v) { field->setText(QString::number(v)); });
    connect(field, &QLineEdit::textEdited, slider, [field, slider] {
        if (auto v = field->value()) slider->setValue(*v);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(slider, 1);
    row->addWidget(field);
    form->addRow(label, row);
    return field;
}

void TrackDialog::apply() {
    values_.name = name_->text().toStdString();
    // checkedId is -1 when no port is checked; the max turns that into port 0.
    values_.port = static_cast<std::uint8_t>(std::max(port_->checkedId(), 0));
    values_.volume = static_cast<std::uint8_t>(*volume_->value());
    values_.balance = static_cast<std::uint8_t>(*balance_->value());
    values_.enabled = enabled_->isChecked();
}

}  // namespace ui
