/*
 * Ties BandPass to the plug-in framework: a parameter table whose ranges and load values come from
 * BandPass's own tables, and the definition from which the framework builds the module, checked
 * for validity at compile time.
 */
#pragma once

// The band pass filter plug-in.

#include <array>

#include "bandpass_dsp.h"
#include "fx_definition.h"

namespace fx {

inline constexpr std::array<ParamDescriptor, BandPass::param_count> bandpass_parameters{{
    parameter<BandPass>(BandPass::frequency, "FREQUENCY", format(" %-5iHZ")),
    parameter<BandPass>(BandPass::width, "WIDTH", format(" %-5iHZ")),
    parameter<BandPass>(BandPass::gain, "GAIN", format(" %i DB"), list_dialog),
}};

inline constexpr PluginDefinition bandpass_plugin{
    .name = "Band Pass Filter",
    .help_file = "KBAND_E.HLP",
    .mark = "BAND FILTER     ",
    .preset_number = 5,
    .version = "2.50",
    .tail = TailFlag::leave,
    .parameters = bandpass_parameters,
    .create_effect = &make_effect<BandPass>,
};
static_assert(is_valid(bandpass_plugin));

}  // namespace fx
