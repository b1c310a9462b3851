/*
 * Describes the auto pan to the host framework: display entries for the four PanMover parameters,
 * the mode labels, which parameter the dialog shows as buttons, and the definition that creates
 * PanMover instances, checked at compile time by is_valid.
 */
#pragma once

// The auto-pan plug-in. Its dialog chooses the mode with three buttons; INIT
// sets short sweeps and holds.

#include <array>
#include <string_view>

#include "fx_definition.h"
#include "panmover_dsp.h"

namespace fx {

// Labels in Mode order (back and forth, left to right, right to left), so a MODE value indexes
// them directly.
inline constexpr std::array<std::string_view, 3> panmover_modes{"L<->R", "L->R", "R->L"};

inline constexpr std::array<ParamDescriptor, PanMover::param_count> panmover_parameters{{
    parameter<PanMover>(PanMover::speed, "SPEED", format(" %04i MS"), 0, 500),
    parameter<PanMover>(PanMover::mode, "MODE", list(panmover_modes), list_dialog | linked),
    parameter<PanMover>(PanMover::depth, "DEPTH", format(" %03i")),
    parameter<PanMover>(PanMover::hold, "HOLD", format(" %04i MS"), 0, 500),
}};

// Only the MODE parameter is given buttons.
constexpr bool panmover_mode_buttons(std::size_t index) { return index == PanMover::mode; }

inline constexpr PluginDefinition panmover_plugin{
    .name = "Auto Pan",
    .help_file = "KAUTO_E.HLP",
    .mark = "AUTOPAN         ",
    .preset_number = 4,
    .version = "2.50",
    .tail = TailFlag::clear,
    .start_needs_lock = true,
    .parameters = panmover_parameters,
    .create_effect = &make_effect<PanMover>,
    .dialog = {.linked = &nothing_depends_on, .buttons = &panmover_mode_buttons},
};
static_assert(is_valid(panmover_plugin));

}  // namespace fx
