#pragma once

// The modal preset dialog: the plug-in's named parameter sets.

#include <QWidget>

#include "fx_plugin.h"
#include "message_window.h"

namespace fx::qt {

// Runs the dialog for the instance in the given mode, its window under the
// parent window; parent may be null.
void run_preset_dialog(Plugin& plugin, int instance, PresetMode mode, QWidget* parent, win::Hwnd parent_window);

}  // namespace fx::qt
