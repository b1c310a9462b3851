// The panmover plug-in module's entry points.

#include "panmover_plugin.h"
#include "fx_exports.h"

FX_DEFINE_PLUGIN(fx::panmover_plugin)
