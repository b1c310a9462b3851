/*
 * Parses and formats the comma-separated decimal byte lists the settings file stores. Parsing and
 * assigning are split so that bad items keep their place without overwriting defaults.
 */
#include "core/profile_lists.h"

#include <algorithm>

#include "core/value_checks.h"

namespace core {
namespace {

bool blank(std::string_view item) { return item.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

std::vector<std::optional<std::uint8_t>> parse_byte_list(std::string_view text, std::size_t limit) {
    std::vector<std::optional<std::uint8_t>> values;
    // The limit counts kept values, invalid ones too, but not blank items: "1,,300,7" gives 1, an
    // empty value for 300, and 7.
    while (!text.empty() && values.size() < limit) {
        auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (blank(item)) continue;
        auto value = accept_number(item, 0, 255);
        values.push_back(value ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*value)) : std::nullopt);
    }
    return values;
}

void assign_parsed(std::span<const std::optional<std::uint8_t>> parsed, std::span<std::uint8_t> target) {
    for (std::size_t i = 0; i < std::min(parsed.size(), target.size()); ++i)
        if (parsed[i]) target[i] = *parsed[i];
}

std::string format_byte_list(std::span<const std::uint8_t> values) {
    std::string text;
    for (std::uint8_t value : values) {
        // No trailing comma is written: {1,2,3} gives "1,2,3", and an empty list gives an empty
        // string.
        if (!text.empty()) text.push_back(',');
        text += std::to_string(value);
    }
    return text;
}

}  // namespace core
