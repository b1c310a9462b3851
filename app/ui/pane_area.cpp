/*
 * Stacks the lower, toolbar and grid panes in one inner widget inside a frameless scroll area. The
 * inner widget has a minimum size and follows the viewport when larger. offsets() and setOffsets()
 * read and set both scroll bars at once.
 */
#include "ui/pane_area.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace ui {

PaneArea::PaneArea(QWidget* lower, QWidget* toolbar, QWidget* grid, QWidget* parent) : QScrollArea(parent) {
    auto* panes = new QWidget;
    panes->setObjectName("panes");
    panes->setMinimumSize(minimum_width, minimum_height);
    auto* layout = new QVBoxLayout(panes);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(lower);
    layout->addWidget(toolbar);
    // Stretch 1 gives all extra height to the grid pane. The other two keep their own heights.
    layout->addWidget(grid, 1);
    setWidget(panes);
    // The panes grow with the viewport but never shrink below the minimum. Below it, the scroll
    // bars take over.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}

QPoint PaneArea::offsets() const { return {horizontalScrollBar()->value(), verticalScrollBar()->value()}; }

void PaneArea::setOffsets(QPoint offsets) {
    horizontalScrollBar()->setValue(offsets.x());
    verticalScrollBar()->setValue(offsets.y());
}

}  // namespace ui
