#pragma once

// The noise gate plug-in. INIT opens the gate fully: threshold 0 dB, the
// longest attack and no release.

#include <array>

#include "fx_definition.h"
#include "noisegate_dsp.h"

namespace fx {

inline constexpr std::array<ParamDescriptor, NoiseGate::param_count> noisegate_parameters{{
    parameter<NoiseGate>(NoiseGate::threshold, "THRESHOLD", format(" %i DB"), list_dialog, 0),
    parameter<NoiseGate>(NoiseGate::attack, "ATTACK", format(" %03i MS"), 0, 100),
    parameter<NoiseGate>(NoiseGate::release, "RELEASE", format(" %03i MS"), 0, 0),
}};

inline constexpr PluginDefinition noisegate_plugin{
    .name = "Noise Gate",
    .help_file = "KGAT_E.HLP",
    .mark = "NOISE GATE      ",
    .preset_number = 2,
    .version = "2.50",
    .tail = TailFlag::leave,
    .parameters = noisegate_parameters,
    .create_effect = &make_effect<NoiseGate>,
};
static_assert(is_valid(noisegate_plugin));

}  // namespace fx
