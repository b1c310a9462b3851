#pragma once

// One mix element's name and the values at the start and end of its level
// and balance envelopes. OK takes them; Previous and Next take them too and
// ask for the element before or after it on its track.

#include "core/element_editing.h"
#include "ui/entry_dialog.h"

class QPushButton;

namespace ui {

class ElementDialog : public EntryDialog {
    Q_OBJECT
public:
    ElementDialog(core::Prompter& prompter, const QString& title, const core::ElementValues& initial,
                  bool hasPrevious, bool hasNext, QWidget* parent = nullptr);
    const core::ElementValues& values() const { return values_; }

protected:
    void apply() override;

private:
    QPushButton* stepButton(const QString& name, const QString& label, core::ElementValues::Step step, bool offered);
    // The name as the element's bytes hold it; empty when a character has no
    // byte of its own.
    std::optional<std::string> nameBytes() const;

    core::ElementValues values_;
    core::ElementValues::Step step_ = core::ElementValues::Step::none;
    QLineEdit* name_;
    NumberField* startLevel_;
    NumberField* endLevel_;
    NumberField* startBalance_;
    NumberField* endBalance_;
};

}  // namespace ui
