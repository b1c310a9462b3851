// The ensemble plug-in module's entry points.

#include "ensemble_plugin.h"
#include "fx_exports.h"

FX_DEFINE_PLUGIN(fx::ensemble_plugin)
