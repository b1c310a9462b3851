// The tapeecho plug-in module's entry points.

#include "tapeecho_plugin.h"
#include "fx_exports.h"

FX_DEFINE_PLUGIN(fx::tapeecho_plugin)
