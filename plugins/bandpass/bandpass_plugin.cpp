// The bandpass plug-in module's entry points.

#include "bandpass_plugin.h"
#include "fx_exports.h"

FX_DEFINE_PLUGIN(fx::bandpass_plugin)
