/*
 * Offers the export sample format as three exclusive radio buttons plus a normalise box,
 * preselected from the options passed in, and reads the choice back through options(). The buttons
 * are exclusive because Qt makes sibling radio buttons exclusive automatically. followFormat runs
 * on each toggle and once at the end of construction, and it keeps normalise disabled while ADPCM
 * is chosen.
 */
#include "ui/export_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/prompts.h"
#include "core/strings.h"

namespace ui {
namespace {

// Building the string from the view's length means the text need not be null-terminated.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

ExportDialog::ExportDialog(const QString& title, const core::ExportOptions& initial, bool offer_adpcm, QWidget* parent)
    : QDialog(parent),
      pcm16_(new QRadioButton(qt(core::text::export_pcm16))),
      pcm24_(new QRadioButton(qt(core::text::export_pcm24))),
      adpcm_(new QRadioButton(qt(core::text::export_adpcm))),
      normalise_(new QCheckBox(qt(core::text::export_normalise))) {
    setObjectName("exportDialog");
    setWindowTitle(title);
    pcm16_->setObjectName("pcm16");
    pcm24_->setObjectName("pcm24");
    adpcm_->setObjectName("adpcm");
    normalise_->setObjectName("normalise");
    auto* layout = new QVBoxLayout(this);
    for (QRadioButton* button : {pcm16_, pcm24_, adpcm_}) {
        layout->addWidget(button);
        connect(button, &QRadioButton::toggled, this, &ExportDialog::followFormat);
    }
    layout->addWidget(normalise_);
    adpcm_->setVisible(offer_adpcm);
    // When ADPCM is not offered, an initial ADPCM format matches neither test below, so 16-bit PCM
    // is checked instead.
    const bool adpcm = offer_adpcm && initial.format == core::ExportFormat::adpcm;
    (adpcm ? adpcm_ : initial.format == core::ExportFormat::pcm24 ? pcm24_ : pcm16_)->setChecked(true);
    normalise_->setChecked(initial.normalise);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(qt(core::caption(core::Button::ok)));
    buttons->button(QDialogButtonBox::Cancel)->setText(qt(core::caption(core::Button::cancel)));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The enabled state of normalise is set once more here, after every widget exists.
    followFormat();
}

void ExportDialog::followFormat() { normalise_->setEnabled(!adpcm_->isChecked()); }

core::ExportOptions ExportDialog::options() const {
    // ADPCM always reports normalise as false, whatever the disabled box still shows.
    if (adpcm_->isChecked()) return {core::ExportFormat::adpcm, false};
    return {pcm24_->isChecked() ? core::ExportFormat::pcm24 : core::ExportFormat::pcm16, normalise_->isChecked()};
}

}  // namespace ui
