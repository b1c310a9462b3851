#pragma once

// The main window's client area: the lower pane, the toolbar pane and the
// grid pane one under the other. Below 712 x 416 pixels scroll bars appear and
// move all panes together; the offsets are kept for the settings file.

#include <QScrollArea>

class QVBoxLayout;

namespace ui {

class PaneArea : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int minimum_width = 712;
    static constexpr int minimum_height = 416;

    PaneArea(QWidget* lower, QWidget* toolbar, QWidget* grid, QWidget* parent = nullptr);
    QPoint offsets() const;
    void setOffsets(QPoint offsets);
};

}  // namespace ui
