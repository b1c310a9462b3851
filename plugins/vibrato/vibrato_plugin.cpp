// The vibrato plug-in module's entry points.

#include "vibrato_plugin.h"
#include "fx_exports.h"

FX_DEFINE_PLUGIN(fx::vibrato_plugin)
