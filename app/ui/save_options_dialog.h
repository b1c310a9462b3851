#pragma once

// How each stream of a video file about to be saved is written: a video
// stream may be coded again with a compressor, every other stream is copied.

#include <QDialog>

#include <vector>

#include "platform/ui_bridge.h"

class QComboBox;
class QSpinBox;

namespace ui {

class SaveOptionsDialog : public QDialog {
    Q_OBJECT
public:
    SaveOptionsDialog(const std::vector<platform::ui::SaveStreamOptions>& streams,
                      const std::vector<platform::ui::Compressor>& compressors, QWidget* parent = nullptr);
    std::vector<platform::ui::SaveStreamOptions> options() const;

private:
    struct VideoFields {
        std::size_t stream;
        QComboBox* compressor;
        QSpinBox* key_frames;
        QSpinBox* quality;
        QSpinBox* rate;
    };
    std::vector<platform::ui::SaveStreamOptions> streams_;
    std::vector<VideoFields> fields_;
};

}  // namespace ui
