/*
 * Shows one group of controls for each video stream of the file being saved, and builds the answer
 * from them. The constructor keeps a copy of all streams and records each video stream's index
 * with its four widgets in fields_. options() starts from that copy, so streams without controls
 * come back unchanged. It then overwrites only the video entries from their widgets.
 */
#include "ui/save_options_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSpinBox>
#include <QVBoxLayout>

namespace ui {

SaveOptionsDialog::SaveOptionsDialog(const std::vector<platform::ui::SaveStreamOptions>& streams,
                                     const std::vector<platform::ui::Compressor>& compressors, QWidget* parent)
    : QDialog(parent), streams_(streams) {
    setObjectName("saveOptionsDialog");
    setWindowTitle(tr("Save Options"));
    auto* layout = new QVBoxLayout(this);
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        const auto& s = streams_[i];
        // Non-video streams get no group and no entry in fields_.
        if (!s.video) continue;
        auto* group = new QGroupBox(QString::fromStdString(s.name));
        auto* form = new QFormLayout(group);
        // f.stream keeps the index into streams_, so options() writes back to the right entry even
        // though skipped streams leave gaps between the video ones.
        VideoFields f{i, new QComboBox, new QSpinBox, new QSpinBox, new QSpinBox};
        // The first item carries an empty name as its data, so choosing it gives the stream an
        // empty compressor name.
        f.compressor->addItem(tr("Copy as it is"), QString());
        for (const auto& c : compressors)
            f.compressor->addItem(QString::fromStdString(c.description), QString::fromStdString(c.name));
        // findData returns -1 when the stream's compressor is not among those offered; std::max
        // turns that into 0, the copy item.
        f.compressor->setCurrentIndex(std::max(0, f.compressor->findData(QString::fromStdString(s.compressor))));
        f.key_frames->setRange(0, 1000);
        f.key_frames->setValue(s.key_frame_every);
        f.quality->setRange(-1, 10000);
        f.quality->setValue(s.quality);
        f.rate->setRange(0, 100000000);
        // setValue clamps to the range, so a stored rate above 100,000,000 is shown, and later
        // written back, as 100,000,000.
        f.rate->setValue(static_cast<int>(s.bytes_per_second));
        form->addRow(tr("Compressor"), f.compressor);
        form->addRow(tr("Key frame every"), f.key_frames);
        form->addRow(tr("Quality"), f.quality);
        form->addRow(tr("Bytes per second"), f.rate);
        fields_.push_back(f);
        layout->addWidget(group);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::vector<platform::ui::SaveStreamOptions> SaveOptionsDialog::options() const {
    auto options = streams_;
    for (const auto& f : fields_) {
        auto& s = options[f.stream];
        // For the copy item the data is an empty QString, which becomes an empty std::string.
        s.compressor = f.compressor->currentData().toString().toStdString();
        s.key_frame_every = f.key_frames->value();
        s.quality = f.quality->value();
        s.bytes_per_second = static_cast<std::uint32_t>(f.rate->value());
    }
    return options;
}

}  // namespace ui
