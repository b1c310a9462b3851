// The compressor plug-in module's entry points.

#include "compressor_plugin.h"
#include "fx_exports.h"

FX_DEFINE_PLUGIN(fx::compressor_plugin)
