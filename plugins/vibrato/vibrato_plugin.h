/*
 * Describes the Vibrato to the host: three parameter descriptors, with MODE a two-entry list shown
 * in a list dialog, and the plug-in definition with its Vibrato factory and dialog hooks, checked
 * by a static assertion while compiling.
 */
#pragma once

// The vibrato plug-in.

#include <array>
#include <string_view>

#include "fx_definition.h"
#include "vibrato_dsp.h"

namespace fx {

inline constexpr std::array<std::string_view, 2> vibrato_modes{"MONO", "STEREO"};

inline constexpr std::array<ParamDescriptor, Vibrato::param_count> vibrato_parameters{{
    parameter<Vibrato>(Vibrato::speed, "SPEED", format(" %02i HZ")),
    parameter<Vibrato>(Vibrato::depth, "DEPTH", format(" %03i")),
    parameter<Vibrato>(Vibrato::mode, "MODE", list(vibrato_modes), list_dialog | linked),
}};

// Only MODE is shown as buttons.
constexpr bool vibrato_mode_buttons(std::size_t index) { return index == Vibrato::mode; }

inline constexpr PluginDefinition vibrato_plugin{
    .name = "Vibrato",
    .help_file = "KVIB_E.HLP",
    .mark = "VIBRATO         ",
    .preset_number = 7,
    .version = "2.50",
    .tail = TailFlag::clear,
    .parameters = vibrato_parameters,
    .create_effect = &make_effect<Vibrato>,
    .dialog = {.linked = &nothing_depends_on, .buttons = &vibrato_mode_buttons},
};
static_assert(is_valid(vibrato_plugin));

}  // namespace fx
