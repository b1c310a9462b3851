#pragma once

// The program's own message box: the text and the program's button captions
// ("O K", "CANCEL", ...), Enter on the first button, Esc on CANCEL or NO.

#include <QDialog>

#include "core/prompts.h"

namespace ui {

class MessageBox : public QDialog {
    Q_OBJECT
public:
    MessageBox(const QString& text, core::Buttons buttons, QWidget* parent = nullptr);
    core::Button answer() const { return answer_; }

protected:
    void reject() override;

private:
    core::Button answer_;
    core::Button escape_;
};

}  // namespace ui
