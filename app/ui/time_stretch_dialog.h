#pragma once

// The time stretch of the selected elements, typed as a percentage of their
// natural length or as the length one element takes, and the stretch mode.

#include "core/element_commands.h"
#include "ui/entry_dialog.h"

class QComboBox;

namespace ui {

class TimeStretchDialog : public EntryDialog {
    Q_OBJECT
public:
    // `length`: the natural length (ms) of the element the length field
    // shows; 0 leaves that field out of use.
    TimeStretchDialog(core::Prompter& prompter, const core::TimeStretchValues& initial, std::uint32_t length,
                      const core::TimeFormat& format, QWidget* parent = nullptr);
    const core::TimeStretchValues& values() const { return values_; }

protected:
    void apply() override;

private:
    // The ratio each field stands for; empty when it stands for none in range.
    std::optional<std::uint16_t> percentRatio() const;
    std::optional<std::uint16_t> lengthRatio() const;

    core::TimeStretchValues values_;
    std::uint32_t natural_;
    QLineEdit* percent_;
    TimeEntry* length_;
    QComboBox* mode_;
};

}  // namespace ui
