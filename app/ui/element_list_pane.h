#pragma once

// The Element List lower pane: every element of the mix as a row (position,
// sound, track, length, levels, flags), sorted by positions, sources or
// tracks. The rows picked here are the edit selection the grid shows and
// the grid's selection is picked here; a double click edits an element.

#include <QWidget>

#include <vector>

#include "core/element_list.h"

class QAbstractButton;
class QButtonGroup;
class QTableWidget;

namespace core {
struct ProgramState;
}

namespace ui {

class HoverHelp;

class ElementListPane : public QWidget {
    Q_OBJECT
public:
    // The pane's controls; their help texts are 23100 + control.
    static constexpr int list = 100;
    static constexpr int edit_button = 200;
    static constexpr int by_positions = 201;
    static constexpr int by_sources = 202;
    static constexpr int by_tracks = 203;
    enum Column { position_column, sound_column, track_column, length_column, levels_column, flags_column };

    static constexpr int pane_height = 200;

    explicit ElementListPane(const core::ProgramState& state, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    QAbstractButton* button(int id) const;
    core::ElementOrder order() const { return order_; }
    // The element table index of a row.
    int elementAt(int row) const;
    // The row of an element table index, -1 when it is not listed.
    int rowOf(int element) const;

public Q_SLOTS:
    // The element table as it is now; the rows the user is working on stay
    // where they are when only flags changed.
    void showElements();
    void sortBy(core::ElementOrder order);

Q_SIGNALS:
    // The user changed the edit selection here.
    void selectionEdited();
    void editRequested(int element);
    void helpRequested(const QString& text);

private:
    void fillRow(int row, const core::ElementRow& element);
    void showSelection();
    void onSelectionChanged();
    void editCurrent();
    void watchHelp(QWidget* widget, int control);

    const core::ProgramState& state_;
    QTableWidget* table_;
    QButtonGroup* sort_;
    QAbstractButton* edit_;
    core::ElementOrder order_ = core::ElementOrder::position;
    std::vector<core::ElementRow> rows_;
    HoverHelp* help_;
};

}  // namespace ui
