#pragma once

// The value dialog a click on a value display opens: a list of every value,
// or a box to type the value in.

#include <QWidget>
#include <cstddef>

#include "message_window.h"
#include "parameter_dialog_model.h"

namespace fx::qt {

// Runs the dialog for the parameter modally, its window under the parameter
// dialog's; true when a value was accepted (the model has then stored and
// applied it).
bool run_value_dialog(ParameterDialogModel& model, std::size_t index, const PluginDefinition& definition,
                      QWidget& parent, win::Hwnd parent_window);

}  // namespace fx::qt
