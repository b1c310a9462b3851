/*
 * Describes the compressor to the shared plug-in code: four parameter descriptors with display
 * formats and dialog flags, and a definition tying them to the mark and effect factory, checked by
 * static_assert.
 */
#pragma once

// The compressor plug-in.

#include <array>

#include "compressor_dsp.h"
#include "fx_definition.h"

namespace fx {

inline constexpr std::array<ParamDescriptor, Compressor::param_count> compressor_parameters{{
    parameter<Compressor>(Compressor::threshold, "THRESHOLD", format(" %i DB"), list_dialog),
    parameter<Compressor>(Compressor::attack, "ATTACK", format(" %03i MS")),
    parameter<Compressor>(Compressor::release, "RELEASE", format(" %03i MS")),
    parameter<Compressor>(Compressor::ratio, "RATIO", tenths(" %i.%i:1"), list_dialog),
}};

// preset_number 3 makes preset_store_base_name give KFXP0003.
inline constexpr PluginDefinition compressor_plugin{
    .name = "Compressor",
    .help_file = "KCOM_E.HLP",
    .mark = "COMPRESSOR      ",
    .preset_number = 3,
    .version = "2.50",
    .tail = TailFlag::leave,
    .parameters = compressor_parameters,
    .create_effect = &make_effect<Compressor>,
};
static_assert(is_valid(compressor_plugin));

}  // namespace fx
