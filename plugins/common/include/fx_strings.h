#pragma once

// The texts a plug-in shows, by their string numbers. The framework returns
// these numbers; the windows show the texts.

#include <cstdint>
#include <optional>
#include <string_view>

namespace fx {

enum class StringId : std::uint16_t {
    plugin_name = 16,
    no_name = 17,
    help_file = 18,
    open_effect = 32,
    open_effect_filter = 33,
    save_effect = 34,
    save_effect_filter = 35,
    read_error = 48,
    write_error = 49,
    bad_format = 50,
    value_out_of_range = 51,
    load_from_presets = 52,
    save_to_presets = 53,
    not_enough_memory = 54,
    no_preset_selected = 55,
    give_preset_name = 56,
    preset_exists = 57,
    too_much_presets = 58,
};

// What an operation asks the windows to show; nothing when it went well.
using Message = std::optional<StringId>;

// The texts every plug-in shares (17 and 32 to 58); empty for the numbers
// whose text belongs to the plug-in (16, 18).
constexpr std::string_view shared_text(StringId id) {
    switch (id) {
        case StringId::no_name: return "No Name";
        case StringId::open_effect: return "Open effect...";
        case StringId::open_effect_filter: return "Effects/*.KFX/";
        case StringId::save_effect: return "Save Effect As...";
        case StringId::save_effect_filter: return "Effects/*.KFX/";
        case StringId::read_error: return "Read Error !";
        case StringId::write_error: return "Write Error !";
        case StringId::bad_format: return "Bad Format !";
        case StringId::value_out_of_range: return "Value out of range !";
        case StringId::load_from_presets: return "Load From Presets ?";
        case StringId::save_to_presets: return "Save To Presets ?";
        case StringId::not_enough_memory: return "Not Enough Memory !";
        case StringId::no_preset_selected: return "No Preset selected !";
        case StringId::give_preset_name: return "Give Preset a name !";
        case StringId::preset_exists: return "A Preset already exist with this name !";
        case StringId::too_much_presets: return "Too Much Presets !";
        case StringId::plugin_name:
        case StringId::help_file: break;
    }
    return {};
}

}  // namespace fx
