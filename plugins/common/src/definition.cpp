/*
 * Builds a plug-in definition's value sets and the text shown for a parameter value. Each set
 * holds one entry per parameter, taken from that parameter's load or reset value, and a clamped
 * copy keeps every entry within the parameter's range. display_text picks the text by the display
 * kind: a list entry, the value run through a printf format, or a format given the whole and
 * fractional parts.
 */
#include <algorithm>
#include <cstdio>

#include "fx_definition.h"

namespace fx {
namespace {

// Only spaces are stripped, not tabs; empty or all-space text gives an empty string. Example: "
// 12 " gives "12".
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The format texts are the plug-ins' own constants.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class... Values>
std::string formatted(std::string_view format, Values... values) {
    // Output longer than 63 characters is cut by snprintf.
    char text[64];
    std::snprintf(text, sizeof text, std::string(format).c_str(), values...);
    return text;
}
#pragma GCC diagnostic pop

// Only the fixed-point kinds divide; format and list use 1.
int divisor_of(DisplayKind kind) {
    switch (kind) {
        case DisplayKind::tenths: return 10;
        case DisplayKind::hundredths: return 100;
        case DisplayKind::thousandths: return 1000;
        case DisplayKind::format:
        case DisplayKind::list: break;
    }
    return 1;
}

}  // namespace

std::string_view PluginDefinition::text(StringId id) const {
    switch (id) {
        case StringId::plugin_name: return name;
        case StringId::help_file: return help_file;
        // All other ids come from the shared texts.
        default: return shared_text(id);
    }
}

ParamSet PluginDefinition::load_values() const {
    ParamSet values;
    for (const ParamDescriptor& p : parameters) values.push_back(p.load_value);
    return values;
}

ParamSet PluginDefinition::reset_values() const {
    ParamSet values;
    for (const ParamDescriptor& p : parameters) values.push_back(p.reset_value);
    return values;
}

ParamSet PluginDefinition::clamped(std::span<const std::int16_t> values) const {
    // Starting from the load values means that a shorter input leaves its missing entries at their
    // load values; extra input entries are ignored.
    ParamSet result = load_values();
    for (std::size_t i = 0; i < result.size() && i < values.size(); ++i)
        result[i] = std::clamp(values[i], parameters[i].minimum, parameters[i].maximum);
    return result;
}

std::string display_text(const ParamDescriptor& p, int value) {
    if (p.texts.kind == DisplayKind::list) {
        // The value is taken as an offset from the minimum and clamped into the list; an empty
        // list gives empty text. Example: minimum -2 and value 0 give entry 2.
        const auto last = static_cast<int>(p.texts.list.size()) - 1;
        return last < 0 ? std::string() : trimmed(p.texts.list[std::clamp(value - p.minimum, 0, last)]);
    }
    if (p.texts.kind == DisplayKind::format) return trimmed(formatted(p.texts.format, value));
    const int divisor = divisor_of(p.texts.kind);
    // Example: hundredths and value 1234 pass 12 and 34. Division truncates toward zero, so -5
    // passes 0 and -5.
    return trimmed(formatted(p.texts.format, value / divisor, value % divisor));
}

}  // namespace fx
