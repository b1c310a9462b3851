/*
 * Builds at compile time everything the host needs to show the Multi Echo: the texts of the tap
 * selector and of the 129 pan positions, one descriptor per parameter, and the two dialog
 * predicates. The selector's value picks which tap's five parameters the dialog shows, while the
 * selector, DIRECT and EFFECT are always shown, and a change of the selector is the only one
 * reported as linked. tapeecho_plugin gathers these with the TapeEcho factory, and a static
 * assertion checks it while compiling.
 */
#pragma once

// The multi echo plug-in: four echoes, of which the dialog shows the one the
// selector picks, and the dry and wet levels.

#include <array>
#include <string_view>

#include "fx_definition.h"
#include "tapeecho_dsp.h"

namespace fx {

// Indexed by the selector's value, whose range is 0 to 3.
inline constexpr std::array<std::string_view, TapeEcho::tap_count> tapeecho_taps{" D 1", " D 2", " D 3", " D 4"};

// " -L-", " -63" .. " -01", " <|>", " +01" .. " +63", " -R-".
inline constexpr std::size_t pan_position_count = 129;
// Five chars per position keep a terminator after the four shown, and index 64 is the centre: e.g.
// 10 gives offset 54 and " -54", and 100 gives " +36".
inline constexpr std::array<std::array<char, 5>, pan_position_count> tapeecho_pan_chars = [] {
    constexpr int centre = 64;
    std::array<std::array<char, 5>, pan_position_count> texts{};
    for (int i = 0; i < static_cast<int>(pan_position_count); ++i) {
        const int offset = i < centre ? centre - i : i - centre;
        const char sign = i < centre ? '-' : '+';
        texts[i] = {' ', sign, static_cast<char>('0' + offset / 10), static_cast<char>('0' + offset % 10), '\0'};
    }
    // The loop would give " -64", " +00" and " +64" at these places, so the two ends and the
    // centre are overwritten.
    texts.front() = {' ', '-', 'L', '-', '\0'};
    texts[centre] = {' ', '<', '|', '>', '\0'};
    texts.back() = {' ', '-', 'R', '-', '\0'};
    return texts;
}();
inline constexpr std::array<std::string_view, pan_position_count> tapeecho_pans = [] {
    std::array<std::string_view, pan_position_count> texts{};
    // Each view covers the four visible chars of its entry in tapeecho_pan_chars and leaves the
    // terminator out.
    for (std::size_t i = 0; i < pan_position_count; ++i) texts[i] = std::string_view(tapeecho_pan_chars[i].data(), 4);
    return texts;
}();

inline constexpr std::array<ParamDescriptor, TapeEcho::param_count> tapeecho_parameters = [] {
    using T = TapeEcho;
    constexpr std::array<std::string_view, T::params_per_tap> labels{"DELAY", "FEEDBACK", "TONE", "PAN", "VOLUME"};
    constexpr std::array<Texts, T::params_per_tap> texts{format(" %04i MS"), format(" %03i %%"), format(" %03i"),
                                                         list(tapeecho_pans), format(" %03i")};
    std::array<ParamDescriptor, T::param_count> all{};
    all[T::selected_tap] = parameter<T>(T::selected_tap, "SELECT", list(tapeecho_taps), list_dialog | linked);
    for (std::size_t i = 0; i < T::tap_count * T::params_per_tap; ++i) {
        const std::size_t k = i % T::params_per_tap;
        // Parameter first_tap_param + i takes its label and texts from k = i % 5, e.g. i = 7 is
        // parameter 8, TONE of tap 1; only PAN gets a list dialog.
        all[T::first_tap_param + i] = parameter<T>(T::first_tap_param + i, labels[k], texts[k],
                                                   k == T::pan ? list_dialog : std::uint16_t{0});
    }
    all[T::direct] = parameter<T>(T::direct, "DIRECT", format(" %03i"));
    all[T::effect] = parameter<T>(T::effect, "EFFECT", format(" %03i"));
    return all;
}();

// The dialog shows the echo the selector picks, with the dry and wet levels.
constexpr bool tapeecho_shows(std::size_t index, std::span<const std::int16_t> values) {
    using T = TapeEcho;
    // The selector, DIRECT and EFFECT fall outside the tap block and always show; a tap parameter
    // shows when its tap, (index − 1) / 5, equals the selector, e.g. index 13 with selector 2.
    if (index < T::first_tap_param || index >= T::first_tap_param + T::tap_count * T::params_per_tap) return true;
    return (index - T::first_tap_param) / T::params_per_tap == static_cast<std::size_t>(values[T::selected_tap]);
}

// A new selection shows another echo's values.
constexpr bool tapeecho_selection_changed(std::size_t index) { return index == TapeEcho::selected_tap; }

inline constexpr PluginDefinition tapeecho_plugin{
    .name = "Multi Echo",
    .help_file = "KTAPE_E.HLP",
    .mark = "TAPEECHO        ",
    .preset_number = 21,
    .version = "3.00",
    .tail = TailFlag::set,
    .defaults_at_init = true,
    .parameters = tapeecho_parameters,
    .create_effect = &make_effect<TapeEcho>,
    .dialog = {.linked = &tapeecho_selection_changed, .shown = &tapeecho_shows},
};
static_assert(is_valid(tapeecho_plugin));

}  // namespace fx
