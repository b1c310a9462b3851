#pragma once

// Lists of small numbers as the settings file keeps them: decimal numbers
// separated by commas.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// At most `limit` items, in order. Empty items are skipped, like the commas
// around them; an item that is not a decimal number from 0 to 255 keeps its
// place as an empty value.
std::vector<std::optional<std::uint8_t>> parse_byte_list(std::string_view text, std::size_t limit);

// Puts each parsed value into its place; empty values and places beyond the
// list leave the target as it was.
void assign_parsed(std::span<const std::optional<std::uint8_t>> parsed, std::span<std::uint8_t> target);

std::string format_byte_list(std::span<const std::uint8_t> values);

}  // namespace core
