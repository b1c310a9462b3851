/*
 * Fills the name, key and position controls from the given marker and, on accept, writes them back
 * into a copy of it. The accept check and apply parse the same text with the same stored time
 * format.
 */
#include "ui/marker_dialog.h"

#include <QComboBox>
#include <QFormLayout>

namespace ui {

MarkerDialog::MarkerDialog(core::Prompter& prompter, const core::Marker& initial, const core::TimeFormat& format,
                           QWidget* parent)
        : EntryDialog(prompter, "markerDialog", tr("Marker"), parent), marker_(initial), format_(format) {
    QFormLayout* form = group(tr("Marker"));
    name_ = new QLineEdit(QString::fromStdString(initial.name));
    name_->setObjectName("markerName");
    name_->setMaxLength(static_cast<int>(core::Marker::name_bytes));
    form->addRow(tr("Name"), name_);

    key_ = new QComboBox;
    key_->setObjectName("markerKey");
    key_->addItem(tr("None"));
    for (int key = 1; key <= 12; ++key) key_->addItem(QStringLiteral("Shift + F%1").arg(key));
    // Index 0 is None and index n is Shift+F n, so a stored key above 12 shows as None and apply
    // then stores 0.
    key_->setCurrentIndex(initial.key <= 12 ? initial.key : 0);
    form->addRow(tr("Key"), key_);

    // A marker marked unused shows position 0 in the display format.
    const std::uint32_t position = initial.position == core::Marker::unused ? 0 : initial.position;
    position_ = new QLineEdit(QString::fromStdString(core::time_text(format.code, position)));
    position_->setObjectName("markerPosition");
    checkOnAccept(position_,
                  [this] { return core::time_from_text(format_, position_->text().toStdString()).has_value(); });
    form->addRow(tr("Position"), position_);
}

void MarkerDialog::apply() {
    marker_.name = name_->text().toStdString();
    // The combo index is the key number itself.
    marker_.key = static_cast<std::uint16_t>(key_->currentIndex());
    marker_.position = *core::time_from_text(format_, position_->text().toStdString());
}

}  // namespace ui
