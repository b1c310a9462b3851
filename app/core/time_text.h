#pragma once

// Times as the user reads and types them, in the display format the user
// chose: milliseconds, samples, bytes, SMPTE time code, hours-minutes-
// seconds-hundredths or MIDI bars-beats-divisions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"

namespace core {

namespace format_code {
inline constexpr std::uint32_t milliseconds = 1;
inline constexpr std::uint32_t samples = 2;
inline constexpr std::uint32_t bytes = 4;
inline constexpr std::uint32_t smpte = 8;
inline constexpr std::uint32_t midi = 16;
inline constexpr std::uint32_t clock = 256;
}  // namespace format_code

// A display format with what the ranges of its fields depend on.
struct TimeFormat {
    std::uint32_t code = format_code::clock;
    unsigned frames_per_second = 25;
    unsigned beats_per_bar = 4;
    unsigned divisions_per_beat = 4;
};

// The display format the settings choose (an unknown code shows as clock).
TimeFormat time_format(const Settings& settings);

// The value a text of the format's text form stands for: a plain number for
// milliseconds, samples and bytes; "hh:mm:ss:ff" (frames or hundredths) and
// "bars:beats:divisions" (bars and beats counted from 1) packed as the
// engine packs them. Empty when the text has another form or a field is
// beyond its range.
std::optional<std::uint32_t> parse_time_text(const TimeFormat& format, std::string_view text);

// The text of a time in milliseconds, and a typed text back in milliseconds,
// converted by the engine with the frame rate, tempo and metre it was given.
std::string time_text(std::uint32_t code, std::uint32_t ms);
std::optional<std::uint32_t> time_from_text(const TimeFormat& format, std::string_view text);

// The message for a text the format cannot read, naming the form it takes.
std::string unreadable_time_message(const TimeFormat& format, std::string_view text);

// A time as the display format can name it: converted to the format and back
// (milliseconds stay as they are).
std::uint32_t displayed_time(std::uint32_t code, std::uint32_t ms);

}  // namespace core
