#pragma once

// Numbers typed into the program's number dialogs.

#include <optional>
#include <string_view>

namespace core {

struct NumberRange {
    int low;
    int high;
};

inline constexpr NumberRange undo_levels_range{1, 20};
inline constexpr NumberRange update_frequency_range{100, 1000};  // milliseconds

// The number the text holds when it is a whole decimal number (blanks around
// it allowed) from low to high; empty otherwise.
std::optional<int> accept_number(std::string_view text, int low, int high);
std::optional<int> accept_number(std::string_view text, NumberRange range);

}  // namespace core
