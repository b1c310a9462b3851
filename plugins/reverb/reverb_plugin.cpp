// The reverb plug-in module's entry points.

#include "reverb_plugin.h"
#include "fx_exports.h"

FX_DEFINE_PLUGIN(fx::reverb_plugin)
