#pragma once

// The parameter dialog of one instance: a caption to drag the window by, a
// label, a value display and a knob per parameter, and the buttons X, INIT,
// COMPARE, LOAD, SAVE, BYPASS and "?".

#include <QWidget>
#include <cstddef>
#include <vector>

#include "parameter_dialog_model.h"

namespace kcl {
class Knob;
}

namespace fx::qt {

class ValueDisplay;
class CaptionBar;
class PushButton;

class ParameterDialog final : public QWidget {
    Q_OBJECT
public:
    // Needs the knob class registered (kclInit).
    ParameterDialog(Plugin& plugin, int instance);
    ~ParameterDialog() override;

    // Shows every value and the caption again.
    void show_all();
    // The values were replaced by a load of the settings: show them and take
    // them as the compare stores.
    void reload();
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
    void build_parameter_rows();
    void build_buttons();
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
    CaptionBar* caption_ = nullptr;
    PushButton* bypass_ = nullptr;
    std::vector<ValueDisplay*> displays_;
    std::vector<kcl::Knob*> knobs_;
};

}  // namespace fx::qt
