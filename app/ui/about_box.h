#pragma once

// The about box, shown on top of everything at start and from the Help menu;
// the main window waits while it is up.

#include <QDialog>

namespace ui {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);
};

}  // namespace ui
