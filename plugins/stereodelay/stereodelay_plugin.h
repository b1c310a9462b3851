/*
 * Describes the stereo delay to the host framework: its parameter names, display formats and mode
 * list, and the definition linking them to StereoDelay, checked at compile time by is_valid.
 */
#pragma once

// The stereo delay plug-in.

#include <array>
#include <string_view>

#include "fx_definition.h"
#include "stereodelay_dsp.h"

namespace fx {

// Labels in Mode order, so a MODE value indexes them directly.
inline constexpr std::array<std::string_view, 3> stereodelay_modes{" NORMAL", " STEREO", " <PAN>"};

// Entries follow the order of the Param enum.
inline constexpr std::array<ParamDescriptor, StereoDelay::param_count> stereodelay_parameters{{
    parameter<StereoDelay>(StereoDelay::time, "TIME", format(" %04i MS")),
    parameter<StereoDelay>(StereoDelay::feedback, "FEEDBACK", format(" %03i %%")),
    parameter<StereoDelay>(StereoDelay::mode, "MODE", list(stereodelay_modes), list_dialog),
    parameter<StereoDelay>(StereoDelay::effect, "EFFECT", format(" %03i")),
    parameter<StereoDelay>(StereoDelay::direct, "DIRECT", format(" %03i")),
}};

inline constexpr PluginDefinition stereodelay_plugin{
    .name = "Stereo Delay",
    .help_file = "KDEL_E.HLP",
    .mark = "STEREO DELAY    ",
    .preset_number = 1,
    .version = "2.52",
    .tail = TailFlag::set,
    .parameters = stereodelay_parameters,
    .create_effect = &make_effect<StereoDelay>,
};
static_assert(is_valid(stereodelay_plugin));

}  // namespace fx
