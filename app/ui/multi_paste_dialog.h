#pragma once

// How many times the element clipboard is pasted, and the time from one
// copy to the next.

#include "core/element_clipboard.h"
#include "ui/entry_dialog.h"

namespace ui {

class MultiPasteDialog : public EntryDialog {
    Q_OBJECT
public:
    MultiPasteDialog(core::Prompter& prompter, const core::MultiPasteValues& initial, const core::TimeFormat& format,
                     QWidget* parent = nullptr);
    const core::MultiPasteValues& values() const { return values_; }

protected:
    void apply() override;

private:
    core::MultiPasteValues values_;
    NumberField* copies_;
    TimeEntry* interval_;
};

}  // namespace ui
