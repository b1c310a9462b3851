#pragma once

// A time typed in the display format the user chose, with the form the
// format's text takes; the answer is in milliseconds.

#include "core/time_text.h"
#include "ui/entry_dialog.h"

namespace ui {

class TimeInputDialog : public EntryDialog {
    Q_OBJECT
public:
    TimeInputDialog(core::Prompter& prompter, const QString& title, const core::TimeFormat& format, std::uint32_t ms,
                    QWidget* parent);
    std::uint32_t milliseconds() const { return ms_; }

private:
    void apply() override;

    TimeEntry* field_;
    std::uint32_t ms_;
};

}  // namespace ui
