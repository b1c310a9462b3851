/*
 * Describes the equaliser to the shared plug-in code: labels for SLOPE and TYPE, eleven parameter
 * descriptors built by a compile-time lambda, and a definition checked by static_assert.
 */
#pragma once

// The three-band equaliser plug-in.

#include <array>
#include <string_view>

#include "equalizer_dsp.h"
#include "fx_definition.h"

namespace fx {

// Indexed by SLOPE 0..7, in the same order as the slopes table the DSP uses.
inline constexpr std::array<std::string_view, 8> equalizer_slopes{" 1.0", " 0.9", " 0.8", " 0.7",
                                                                  " 0.6", " 0.5", " 0.4", " 0.3"};
inline constexpr std::array<std::string_view, 2> equalizer_types{"STEREO", "MONO"};

inline constexpr std::array<ParamDescriptor, Equalizer::param_count> equalizer_parameters = [] {
    using E = Equalizer;
    std::array<ParamDescriptor, E::param_count> all{};
    for (std::size_t band = 0; band < E::band_count; ++band) {
        const std::size_t first = band * E::params_per_band;
        // Since low_frequency is 0, first + low_frequency is the band's first index: band 1 fills
        // 3, 4 and 5, the MID parameters.
        all[first] = parameter<E>(first + E::low_frequency, "FREQUENCY", format(" %05iHZ"));
        all[first + 1] = parameter<E>(first + E::low_gain, "GAIN", format(" %3i DB"), list_dialog);
        all[first + 2] = parameter<E>(first + E::low_slope, "SLOPE", list(equalizer_slopes), list_dialog);
    }
    // TYPE is the only linked parameter; the definition's dialog.linked is nothing_depends_on.
    all[E::type] = parameter<E>(E::type, "TYPE", list(equalizer_types), list_dialog | linked);
    all[E::attenuation] = parameter<E>(E::attenuation, "ATTENUATION", format(" %3i DB"), list_dialog);
    return all;
}();

inline constexpr PluginDefinition equalizer_plugin{
    .name = "Equalizer",
    .help_file = "KEQ_E.HLP",
    .mark = "EQ NEW          ",
    .preset_number = 26,
    .version = "3.00",
    .tail = TailFlag::leave,
    .parameters = equalizer_parameters,
    .create_effect = &make_effect<Equalizer>,
    .dialog = {.linked = &nothing_depends_on},
};
static_assert(is_valid(equalizer_plugin));

}  // namespace fx
