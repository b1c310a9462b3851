#pragma once

// The MIDI remote's rules: which incoming MIDI event drives which general
// command and which track control.

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::profile {
class Document;
}

namespace core {

enum class RemoteEvent : std::uint8_t { controller = 0, note = 1, start = 2, stop = 3, resume = 4 };

// A rule as the settings file stores it: eight bytes in this order.
struct RemoteRule {
    std::uint8_t event = 0;  // a RemoteEvent
    std::uint8_t channel = 0;
    std::uint8_t number = 0;  // controller or note
    std::uint8_t enabled = 0;
    std::uint8_t low = 0;  // accepted controller values
    std::uint8_t high = 127;
    std::uint8_t divider = 0;  // fires on the first of every divider + 1 matching events
    std::uint8_t counter = 0;  // run-time count for the divider; never stored

    bool operator==(const RemoteRule&) const = default;
};

// General commands in table order (Play .. Shuttle/Jog +), and the four
// rules of each track.
enum class TrackControl : std::size_t { level = 0, balance = 1, mute = 2, solo = 3 };

struct RemoteTable {
    static constexpr std::size_t general_count = 26;
    static constexpr std::size_t track_count = 128;
    static constexpr std::size_t rules_per_track = 4;
    using TrackRules = std::array<RemoteRule, rules_per_track>;

    static std::array<RemoteRule, general_count> default_general_rules();
    static std::array<TrackRules, track_count> default_track_rules();

    std::int32_t in_port = -1;  // MIDI in device; -1 none
    bool hexadecimal = false;   // the dialog shows values in hexadecimal
    std::array<RemoteRule, general_count> general = default_general_rules();
    std::array<TrackRules, track_count> tracks = default_track_rules();

    bool operator==(const RemoteTable&) const = default;
};

// Section REMOTE: midiout (the in port), Hexa, genCmd0 .. genCmd25 (all eight
// bytes of each general rule), trkCmd0 .. trkCmd127 (bytes 0-3 of the four
// rules of a track), trkmm0 .. trkmm127 (bytes 4-7 of the level and balance
// rules). Missing keys and items that are not numbers keep the defaults.
RemoteTable read_remote_table(const platform::profile::Document& document);
void write_remote_table(platform::profile::Document& document, const RemoteTable& table);

}  // namespace core
