#pragma once

// Numbers typed into the program's number dialogs.

#include <cstdint>
#include <optional>
#include <string_view>

namespace core {

struct NumberRange {
    int low;
    int high;
};

inline constexpr NumberRange undo_levels_range{1, 20};
inline constexpr NumberRange update_frequency_range{100, 1000};  // milliseconds
inline constexpr NumberRange play_buffers_range{4, 30};  // the engine keeps 30 buffers a port
inline constexpr NumberRange file_buffer_range{1024, 16 * 1024 * 1024};  // bytes
inline constexpr NumberRange tempo_range{1, 999};                         // beats per minute
inline constexpr NumberRange beats_per_bar_range{1, 99};
inline constexpr NumberRange divisions_per_beat_range{1, 255};  // a MIDI time keeps its divisions in one byte
inline constexpr NumberRange lock_time_range{0, 600000};        // milliseconds
inline constexpr NumberRange drop_out_range{0, 600000};         // milliseconds; the engine wants at least 50
inline constexpr NumberRange timer_period_range{1, 1000};       // milliseconds
inline constexpr NumberRange auto_save_minutes_range{1, 1440};

// The number the text holds when it is a whole decimal number (blanks around
// it allowed) from low to high; empty otherwise.
std::optional<int> accept_number(std::string_view text, int low, int high);
std::optional<int> accept_number(std::string_view text, NumberRange range);
// Any whole decimal number from 0 to 4294967295.
std::optional<std::uint32_t> accept_unsigned(std::string_view text);

}  // namespace core
