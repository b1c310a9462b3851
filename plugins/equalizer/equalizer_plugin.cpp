// The equalizer plug-in module's entry points.

#include "equalizer_plugin.h"
#include "fx_exports.h"

FX_DEFINE_PLUGIN(fx::equalizer_plugin)
