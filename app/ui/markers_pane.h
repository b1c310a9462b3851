#pragma once

// The Markers lower pane: the project's markers sorted by position (name,
// Shift+F key, position), the comment of the current one, and the buttons
// that add, delete, edit them and set the locators from them. A click on a
// marker moves the current position to it.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QAbstractButton;
class QPlainTextEdit;
class QTableWidget;

namespace core {
class Prompter;
struct ProgramState;
}  // namespace core

namespace ui {

class ButtonGrid;
class HoverHelp;

class MarkersPane : public QWidget {
    Q_OBJECT
public:
    // The pane's controls; their help texts are 22100 + control.
    static constexpr int list = 100;
    static constexpr int add_at_zero = 200;
    static constexpr int remove = 201;
    static constexpr int add_here = 202;
    static constexpr int set_locators = 203;
    static constexpr int edit = 204;
    static constexpr int font = 205;
    static constexpr int validate = 206;
    static constexpr int pane_height = 200;
    enum Column { name_column, key_column, position_column };

    // `position` tells the current position the Add Here button adds at.
    MarkersPane(core::ProgramState& state, core::Prompter& prompter, std::function<std::uint32_t()> position,
                QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    QPlainTextEdit* commentField() const { return comment_; }
    QAbstractButton* button(int id) const;

public Q_SLOTS:
    // The project's markers as they are now, in the display format of the
    // moment.
    void showMarkers();

Q_SIGNALS:
    void positionChosen(quint32 ms);
    void locatorsChanged();
    void helpRequested(const QString& text);

private:
    std::vector<std::size_t> chosenPlaces() const;
    void addAt(std::uint32_t ms);
    void removeChosen();
    void locatorsFromChosen();
    void editCurrent();
    void validateComment();
    void onCurrentChanged(int row);
    void markChanged();

    core::ProgramState& state_;
    core::Prompter& prompter_;
    QTableWidget* table_;
    QPlainTextEdit* comment_;
    ButtonGrid* buttons_ = nullptr;
    HoverHelp* help_;
    std::function<std::uint32_t()> position_;
};

}  // namespace ui
