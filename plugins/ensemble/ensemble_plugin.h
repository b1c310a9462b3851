/*
 * Describes the stereo chorus to the shared plug-in code: six parameter descriptors with their
 * display formats, and a definition tying them to the mark and effect factory, checked by
 * static_assert.
 */
#pragma once

// The stereo chorus plug-in.

#include <array>

#include "ensemble_dsp.h"
#include "fx_definition.h"

namespace fx {

inline constexpr std::array<ParamDescriptor, Ensemble::param_count> ensemble_parameters{{
    parameter<Ensemble>(Ensemble::direct, "DIRECT", format(" %03i")),
    parameter<Ensemble>(Ensemble::effect, "EFFECT", format(" %03i")),
    parameter<Ensemble>(Ensemble::feedback, "FEEDBACK", format(" %i")),
    parameter<Ensemble>(Ensemble::rate, "RATE", format(" %03i")),
    parameter<Ensemble>(Ensemble::depth, "DEPTH", format(" %02i")),
    parameter<Ensemble>(Ensemble::delay, "DELAY", format(" %03i MS")),
}};

// preset_number 0 gives the store base name KFXP0000; the mark is what settings blocks and effect
// files are matched on.
inline constexpr PluginDefinition ensemble_plugin{
    .name = "Stereo Chorus",
    .help_file = "KCHO_E.HLP",
    .mark = "STEREO CHORUS   ",
    .preset_number = 0,
    .version = "3.00",
    .tail = TailFlag::leave,
    .parameters = ensemble_parameters,
    .create_effect = &make_effect<Ensemble>,
};
static_assert(is_valid(ensemble_plugin));

}  // namespace fx
