#pragma once

// The parameter dialog of one instance: a caption to drag the window by, a
// label and either a value display with a knob or one button per value for
// each parameter the plug-in shows, and the buttons X, INIT, COMPARE, LOAD,
// SAVE, BYPASS and "?".
//
// Its window (procedure TRVFXWD, under the info block's parent window) takes
// message 1280, which shows the values again, and commands by control
// number: the buttons and the value displays are pressed that way, by the
// user's clicks as by whoever holds the handle.

#include <QLabel>
#include <QWidget>
#include <cstddef>
#include <vector>

#include "message_window.h"
#include "parameter_dialog_model.h"

namespace kcl {
class Knob;
}

namespace fx::qt {

class ValueDisplay;
class CaptionBar;
class PushButton;

class ParameterDialog final : public QWidget, public MessageTarget {
    Q_OBJECT
public:
    // Needs the knob class registered (kclInit).
    ParameterDialog(Plugin& plugin, int instance);
    ~ParameterDialog() override;

    win::Hwnd handle() const { return window_.handle(); }
    win::LParam message(std::uint32_t message, win::WParam first, win::LParam second) override;

    // Shows every value and the caption again.
    void show_all();
    // Posts message 1280: the values were replaced by a load of the
    // settings; the dialog shows them and takes them as the compare stores.
    void post_reload();
    // Values or name changed outside the dialog.
    void values_replaced();

    // The dialog's size for a number of parameters, in dialog units.
    static QSize size_in_units(std::size_t parameter_count);

signals:
    // X or the window's close: the owner destroys the dialog.
    void close_requested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The widgets of one parameter.
    struct Row {
        QLabel* label = nullptr;
        ValueDisplay* display = nullptr;
        kcl::Knob* knob = nullptr;
        std::vector<PushButton*> choices;  // instead of display and knob
    };

    bool shown(std::size_t index) const;
    std::size_t shown_count() const;
    void build_parameter_rows();
    void add_knob(std::size_t index, Row& row);
    void add_choices(std::size_t index, Row& row);
    // Puts the shown rows one below the other and hides the others; the
    // dialog's height follows the number of rows shown when it opened.
    void place_rows();
    void build_buttons();
    // A button that sends its control number as a command.
    PushButton* command_button(const QString& text, int control);
    // False for a number that is no control of the dialog.
    bool run_command(int control);
    void reload();
    void knob_notified(std::size_t index, int code);
    void open_value_dialog(std::size_t index);
    void show_value(std::size_t index);
    void show_caption();
    void toggle_bypass();
    void load_or_save(bool save);
    void show_help_menu();
    void open_help_file();
    // Sends the host's move notification: 0 when a move starts, 1 at its end.
    void notify_move(bool ended) const;

    Plugin& plugin_;
    int instance_;
    ParameterDialogModel model_;
    MessageWindow window_;
    CaptionBar* caption_ = nullptr;
    PushButton* bypass_ = nullptr;
    std::vector<Row> rows_;
    int row_height_ = 0;
};

}  // namespace fx::qt
