#pragma once

// The PCM format sound is converted to: channels, rate and bits.

#include <QDialog>

#include "platform/ui_bridge.h"

class QComboBox;

namespace ui {

class PcmFormatDialog : public QDialog {
    Q_OBJECT
public:
    PcmFormatDialog(const QString& title, const platform::ui::PcmChoice& offered, QWidget* parent = nullptr);
    platform::ui::PcmChoice format() const;

private:
    QComboBox* channels_;
    QComboBox* rate_;
    QComboBox* bits_;
};

}  // namespace ui
