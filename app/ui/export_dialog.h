#pragma once

// The sample format of a mix or selection written to a sound file: 16 or
// 24-bit PCM or ADPCM, and whether the loudest sample is brought to full
// scale.

#include <QDialog>

#include "core/mix_export.h"

class QCheckBox;
class QRadioButton;

namespace ui {

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    ExportDialog(const QString& title, const core::ExportOptions& initial, bool offer_adpcm, QWidget* parent = nullptr);
    core::ExportOptions options() const;

private:
    void followFormat();

    QRadioButton* pcm16_;
    QRadioButton* pcm24_;
    QRadioButton* adpcm_;
    QCheckBox* normalise_;
};

}  // namespace ui
