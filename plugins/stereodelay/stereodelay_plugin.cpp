// The stereodelay plug-in module's entry points.

#include "stereodelay_plugin.h"
#include "fx_exports.h"

FX_DEFINE_PLUGIN(fx::stereodelay_plugin)
