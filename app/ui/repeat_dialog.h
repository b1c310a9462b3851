#pragma once

// The multiple insert tool's question: how many copies of the sound, how
// much each is attenuated against the one before, and how far apart they
// lie; a preset fills in all three.

#include <cstdint>

#include "core/grid_tools.h"
#include "ui/entry_dialog.h"

class QComboBox;

namespace ui {

class RepeatDialog : public EntryDialog {
    Q_OBJECT
public:
    RepeatDialog(core::Prompter& prompter, const core::RepeatSettings& initial, std::uint32_t template_length,
                 QWidget* parent = nullptr);
    // What OK accepted.
    const core::RepeatSettings& settings() const { return settings_; }

protected:
    void apply() override;

private:
    void showPreset(int index);

    core::RepeatSettings settings_;
    std::uint32_t template_length_;
    QComboBox* preset_;
    NumberField* repeats_;
    NumberField* attenuation_;
    NumberField* interval_;
};

}  // namespace ui
