/*
 * Checks the numbers typed into dialogs. whole_number trims blanks, drops one leading '+' and
 * parses with from_chars, demanding that the whole remaining text be used. accept_number adds a
 * range check, and accept_unsigned takes the full 32-bit range.
 */
#include "core/value_checks.h"

#include <charconv>

namespace core {
namespace {

// A whole decimal number with blanks around it and an optional '+'.
template <class Number>
std::optional<Number> whole_number(std::string_view text) {
    constexpr std::string_view blanks = " \t";
    auto first = text.find_first_not_of(blanks);
    // Empty or all-blank text is rejected here, so text.front() below always has a character.
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // A lone "+" leaves empty text, which from_chars rejects.
    if (text.front() == '+') text.remove_prefix(1);
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12a" fails because parsing stops before 'a', and "99999999999" fails on the range error.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> accept_number(std::string_view text, int low, int high) {
    auto value = whole_number<int>(text);
    // "  42 " parses to 42, but with range 1 to 20 it is rejected.
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

std::optional<int> accept_number(std::string_view text, NumberRange range) {
    return accept_number(text, range.low, range.high);
}

std::optional<std::uint32_t> accept_unsigned(std::string_view text) { return whole_number<std::uint32_t>(text); }

}  // namespace core
