#pragma once

// The buttons of a lower pane in a grid, each with its help text and its
// action, found again by its control number; and the layout the list panes
// share: the list on the left, the buttons and the comment on the right.

#include <QWidget>

#include <functional>
#include <map>
#include <span>

class QAbstractButton;

namespace ui {

class HoverHelp;

class ButtonGrid : public QWidget {
    Q_OBJECT
public:
    struct Button {
        int id;
        QString text;
        QString help;
        std::function<void()> action;
    };
    // Each button's object name is `prefix` followed by its number.
    ButtonGrid(const QString& prefix, std::span<const Button> buttons, int columns, HoverHelp& help,
               QWidget* parent = nullptr);
    QAbstractButton* button(int id) const;

private:
    std::map<int, QAbstractButton*> buttons_;
};

// The list takes three fifths of the pane's width; the buttons sit above
// the comment in the rest.
void lay_out_list_pane(QWidget& pane, QWidget* list, ButtonGrid* buttons, QWidget* comment);

}  // namespace ui
