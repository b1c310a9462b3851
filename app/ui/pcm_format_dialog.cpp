/*
 * Shows channels, rate and bits as three combo boxes, each preselected from the offered PcmChoice.
 * format() reads the current items' data back. Values not in the fixed lists are appended, so the
 * offer is always kept. OK and Cancel only accept or reject. The caller reads format() after an
 * accept.
 */
#include "ui/pcm_format_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>

namespace ui {
namespace {

// Looks up the item whose data equals value. If there is none, an item for that number is appended
// and selected. For example, an offered rate of 96000 shows "96000" at the end of the list.
void choose(QComboBox* box, unsigned value) {
    int index = box->findData(value);
    if (index < 0) {
        box->addItem(QString::number(value), value);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

}  // namespace

PcmFormatDialog::PcmFormatDialog(const QString& title, const platform::ui::PcmChoice& offered, QWidget* parent)
    : QDialog(parent), channels_(new QComboBox), rate_(new QComboBox), bits_(new QComboBox) {
    setObjectName("pcmFormatDialog");
    setWindowTitle(title);
    // Items carry unsigned data, so findData in choose() matches the unsigned values from the
    // PcmChoice.
    channels_->addItem(tr("Mono"), 1u);
    channels_->addItem(tr("Stereo"), 2u);
    for (unsigned rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u}) rate_->addItem(QString::number(rate), rate);
    for (unsigned bits : {8u, 16u, 24u}) bits_->addItem(QString::number(bits), bits);
    choose(channels_, offered.channels);
    choose(rate_, offered.samples_per_second);
    choose(bits_, offered.bits_per_sample);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow(tr("Channels"), channels_);
    form->addRow(tr("Samples per second"), rate_);
    form->addRow(tr("Bits per sample"), bits_);
    form->addRow(buttons);
}

platform::ui::PcmChoice PcmFormatDialog::format() const {
    // Channels and bits are narrowed to 16 bits. The rate keeps its full unsigned value.
    return {static_cast<std::uint16_t>(channels_->currentData().toUInt()), rate_->currentData().toUInt(),
            static_cast<std::uint16_t>(bits_->currentData().toUInt())};
}

}  // namespace ui
