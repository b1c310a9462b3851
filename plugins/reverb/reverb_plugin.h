/*
 * Describes the reverberator to the host framework: one display entry for each Reverb parameter
 * and the plug-in definition that creates Reverb instances, checked at compile time by is_valid.
 */
#pragma once

// The reverberator plug-in.

#include <array>

#include "fx_definition.h"
#include "reverb_dsp.h"

namespace fx {

// Entries follow the order of the Param enum; DIFFUSION shows its line count of 1..8 after an X.
inline constexpr std::array<ParamDescriptor, Reverb::param_count> reverb_parameters{{
    parameter<Reverb>(Reverb::direct, "DIRECT", format(" %03i")),
    parameter<Reverb>(Reverb::effect, "EFFECT", format(" %03i")),
    parameter<Reverb>(Reverb::early_reflections, "E-REFs", format(" %03i")),
    parameter<Reverb>(Reverb::decay, "DECAY", format(" %04i MS")),
    parameter<Reverb>(Reverb::brightness, "BRIGHTNESS", format(" %03i %%")),
    parameter<Reverb>(Reverb::pre_delay, "PRE-DELAY", format(" %03i MS")),
    parameter<Reverb>(Reverb::diffusion, "DIFFUSION", format(" X %02i")),
    parameter<Reverb>(Reverb::feedback, "FEEDBACK", format(" %03i")),
}};

inline constexpr PluginDefinition reverb_plugin{
    .name = "Reverberator",
    .help_file = "KREV_E.HLP",
    .mark = "REVERBERATOR    ",
    .preset_number = 14,
    .version = "3.00",
    .tail = TailFlag::set,
    .defaults_at_init = true,
    .start_needs_lock = true,
    .parameters = reverb_parameters,
    .create_effect = &make_effect<Reverb>,
};
static_assert(is_valid(reverb_plugin));

}  // namespace fx
