// The noisegate plug-in module's entry points.

#include "noisegate_plugin.h"
#include "fx_exports.h"

FX_DEFINE_PLUGIN(fx::noisegate_plugin)
