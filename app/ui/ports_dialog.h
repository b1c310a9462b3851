#pragma once

// Inputs / Outputs: the MIDI and wave devices of the engine's seven ports,
// the number of play buffers and the buffer of files opened for playback.

#include <array>

#include "ui/settings_dialog.h"

class QComboBox;

namespace ui {

class PortsDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit PortsDialog(Application& app);

private:
    void apply() override;

    std::array<QComboBox*, 7> ports_{};  // in the engine's port order
    NumberField* play_buffers_;
    NumberField* file_buffer_;
};

}  // namespace ui
