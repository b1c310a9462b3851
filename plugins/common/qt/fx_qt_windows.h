#pragma once

// The plug-ins' windows on Qt Widgets: linking this library makes
// install_windows (fx_windows.h) give a plug-in its parameter, value and
// preset dialogs. The dialogs need a running QApplication when they open.

#include "fx_plugin.h"
#include "fx_windows.h"
