/*
 * Lays out a pane's buttons row by row in a grid, wires each to its action and hover help, and
 * keeps it by id for later lookup; a free function arranges a list pane around such a grid.
 */
#include "ui/button_grid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/hover_help.h"

namespace ui {

ButtonGrid::ButtonGrid(const QString& prefix, std::span<const Button> buttons, int columns, HoverHelp& help,
                       QWidget* parent)
        : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    int place = 0;
    // Buttons fill rows left to right: with 3 columns the fifth button (place 4) lands in row 1,
    // column 1.
    for (const Button& b : buttons) {
        auto* button = new QPushButton(b.text);
        button->setObjectName(prefix + QString::number(b.id));
        connect(button, &QPushButton::clicked, this, b.action);
        help.watch(button, b.help);
        // A duplicate id keeps only the last button in the map, though the earlier one still shows
        // in the grid.
        buttons_[b.id] = button;
        grid->addWidget(button, place / columns, place % columns);
        ++place;
    }
}

QAbstractButton* ButtonGrid::button(int id) const {
    const auto found = buttons_.find(id);
    // An unknown id gives nullptr.
    return found == buttons_.end() ? nullptr : found->second;
}

void lay_out_list_pane(QWidget& pane, QWidget* list, ButtonGrid* buttons, QWidget* comment) {
    auto* side = new QVBoxLayout;
    side->addWidget(buttons);
    side->addWidget(comment, 1);
    auto* layout = new QHBoxLayout(&pane);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(list, 3);
    layout->addLayout(side, 2);
}

}  // namespace ui
