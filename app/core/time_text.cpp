/*
 * Reads and writes times in the user's display format. time_format picks the format and its field
 * ranges from the settings. parse_time_text turns typed text into the format's own value: a plain
 * number, or colon-separated fields packed one byte or more apiece. time_from_text and
 * displayed_time then turn such a value into milliseconds through the engine, rounding up to the
 * first millisecond that shows as that value. time_text goes the other way, and
 * unreadable_time_message names the form the format expects.
 */
#include "core/time_text.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "core/engine_setup.h"
#include "core/value_checks.h"
#include "trvmix32.h"

namespace core {
namespace {

constexpr int max_hours = 255;  // the packed hours take a byte
constexpr std::uint16_t exact_grid = 1;

// Splits at every colon and keeps empty fields, so "1::2" gives "1", "", "2" and "" gives one
// empty field. A missing field then fails in accept_number instead of shifting the fields after
// it.
std::vector<std::string_view> fields_of(std::string_view text) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t colon = text.find(':', start);
        // On the last field colon is npos, so colon - start wraps to a huge count and substr takes
        // the rest of the text.
        fields.push_back(text.substr(start, colon - start));
        if (colon == std::string_view::npos) return fields;
        start = colon + 1;
    }
}

// Each field within [low, high], packed into the bytes given by `shifts`.
template <std::size_t N>
std::optional<std::uint32_t> packed_fields(std::string_view text, const std::array<NumberRange, N>& ranges,
                                           const std::array<int, N>& shifts, const std::array<int, N>& bases) {
    const auto fields = fields_of(text);
    // A wrong count of fields rejects the text, so "1:2:3" is no SMPTE time.
    if (fields.size() != N) return std::nullopt;
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < N; ++i) {
        auto value = accept_number(fields[i], ranges[i]);
        if (!value) return std::nullopt;
        // Subtracting the base packs fields counted from 1 as if from 0. For example, MIDI "2:3:1"
        // gives (1 << 16) | (2 << 8) | 1 = 0x10201.
        packed |= static_cast<std::uint32_t>(*value - bases[i]) << shifts[i];
    }
    return packed;
}

std::optional<std::uint32_t> hours_minutes_seconds(std::string_view text, int parts_per_second) {
    // Hours go in byte 0, minutes in byte 1, seconds in byte 2 and the parts in byte 3, so
    // "01:02:03:04" packs to 0x04030201. At 25 frames the last field runs from 0 to 24.
    return packed_fields<4>(text, {{{0, max_hours}, {0, 59}, {0, 59}, {0, parts_per_second - 1}}}, {0, 8, 16, 24},
                            {0, 0, 0, 0});
}

// The first whole millisecond at or after a value of the format. The
// engine drops the fraction of a millisecond, so that the time it gives can
// show as the value before (a frame or samples less), and the shown text
// read back would walk the time backwards: then the next millisecond is it.
std::uint32_t milliseconds_of(std::uint32_t code, std::uint32_t value) {
    if (code == format_code::milliseconds) return value;
    const std::uint32_t ms = trvGetTime(0, code, format_code::milliseconds, value, exact_grid);
    // Converting back and comparing shows whether the engine's truncation landed before the value.
    const bool short_of_it = trvGetTime(0, format_code::milliseconds, code, ms, exact_grid) != value;
    // The max check keeps ms + 1 from wrapping to 0 at the top of the range.
    return short_of_it && ms < std::numeric_limits<std::uint32_t>::max() ? ms + 1 : ms;
}

}  // namespace

TimeFormat time_format(const Settings& s) {
    constexpr std::array known{format_code::milliseconds, format_code::samples, format_code::bytes,
                               format_code::smpte,        format_code::midi,    format_code::clock};
    const auto code = static_cast<std::uint32_t>(s.disform);
    // Tempo and divisions are raised to at least 1, so a zero setting cannot give a MIDI field
    // range such as {1, 0} or {0, -1} that accepts nothing.
    return {std::ranges::find(known, code) != known.end() ? code : format_code::clock, time_code_frames(s.mtcform),
            static_cast<unsigned>(std::max<int>(s._bpm___, 1)), static_cast<unsigned>(std::max<int>(s._bpmdiv, 1))};
}

std::optional<std::uint32_t> parse_time_text(const TimeFormat& format, std::string_view text) {
    switch (format.code) {
        case format_code::milliseconds:
        case format_code::samples:
        // Plain counts accept any 32-bit unsigned number, with no further range.
        case format_code::bytes: return accept_unsigned(text);
        case format_code::smpte: return hours_minutes_seconds(text, static_cast<int>(format.frames_per_second));
        // The clock form counts hundredths, so its last field runs from 0 to 99.
        case format_code::clock: return hours_minutes_seconds(text, 100);
        case format_code::midi:
            // Bars take the top two bytes (1 to 65536 stored as 0 to 65535), beats byte 1 and
            // divisions byte 0.
            return packed_fields<3>(text,
                                    {{{1, 65536},
                                      {1, static_cast<int>(format.beats_per_bar)},
                                      {0, static_cast<int>(format.divisions_per_beat) - 1}}},
                                    {16, 8, 0}, {1, 1, 0});
        // time_format never yields another code, but a TimeFormat built by hand can.
        default: return std::nullopt;
    }
}

std::string time_text(std::uint32_t code, std::uint32_t ms) {
    // Code 1 is format_code::milliseconds, so the engine converts from milliseconds into the
    // chosen format.
    const std::uint32_t value = code == format_code::milliseconds ? ms : trvGetTime(0, 1, code, ms, 0);
    // The buffer starts zeroed, so the string is empty if trvGetTimeText writes nothing into it.
    std::array<char, 32> text{};
    trvGetTimeText(code, value, text.data(), 0);
    return text.data();
}

std::optional<std::uint32_t> time_from_text(const TimeFormat& format, std::string_view text) {
    auto value = parse_time_text(format, text);
    if (!value) return value;
    return milliseconds_of(format.code, *value);
}

std::string unreadable_time_message(const TimeFormat& format, std::string_view text) {
    std::string form;
    switch (format.code) {
        case format_code::milliseconds: form = "a number of milliseconds"; break;
        case format_code::samples: form = "a number of samples"; break;
        case format_code::bytes: form = "a number of bytes"; break;
        case format_code::smpte:
            form = "hours:minutes:seconds:frames (" + std::to_string(format.frames_per_second) + " frames)";
            break;
        case format_code::midi:
            form = "bars:beats:divisions (" + std::to_string(format.beats_per_bar) + " beats, " +
                   std::to_string(format.divisions_per_beat) + " divisions)";
            break;
        // Clock and any unknown code both get the hundredths form.
        default: form = "hours:minutes:seconds:hundredths"; break;
    }
    // For example: "\"12:x\" is not a time: type hours:minutes:seconds:hundredths !".
    return "\"" + std::string(text) + "\" is not a time: type " + form + " !";
}

std::uint32_t displayed_time(std::uint32_t code, std::uint32_t ms) {
    if (code == format_code::milliseconds) return ms;
    // Going to the format and back through milliseconds_of gives the first millisecond that shows
    // the same text, so a shown time read back lands on itself.
    return milliseconds_of(code, trvGetTime(0, format_code::milliseconds, code, ms, exact_grid));
}

}  // namespace core
