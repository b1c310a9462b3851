#pragma once

// The window of a long operation of the engine or the effects host: its
// caption, a line of text, the bar and, where allowed, Cancel.

#include <QDialog>

#include "platform/ui_bridge.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent = nullptr);
    void showState(const platform::ui::ProgressState& state);
    // True once when Cancel was pressed since the last call.
    bool takeCancel();

protected:
    void reject() override;

private:
    QLabel* text_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    bool cancelled_ = false;
};

}  // namespace ui
