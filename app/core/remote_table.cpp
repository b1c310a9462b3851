/*
 * Stores the MIDI remote table in the REMOTE section as lists of byte values. Each general rule is
 * stored as all eight bytes under its own key. Each track's four rules are split into a head list
 * (bytes 0-3 of every rule) and a tail list (bytes 4-7 of only the level and balance rules).
 * Reading starts from a default table. For each key it gathers the bytes the rules currently hold
 * at the chosen places and passes them as the starting values for the parsed list, then scatters
 * the result back into the rules. Writing uses the same keys and places.
 */
#include "core/remote_table.h"

#include <algorithm>
#include <string>

#include "core/profile_lists.h"
#include "platform/profile.h"

namespace core {
namespace {

constexpr std::string_view section = "REMOTE";
constexpr std::string_view port_key = "midiout";
constexpr std::string_view hexadecimal_key = "Hexa";
// Matches RemoteRule's eight fields in declaration order.
constexpr std::size_t rule_bytes = 8;
// Controls whose value range and divider are stored (level and balance).
constexpr std::size_t ranged_controls = 2;

using RuleBytes = std::array<std::uint8_t, rule_bytes>;

// The stored form of a rule: its run-time counter is always stored as 0 and
// starts at 0 when read.
RuleBytes bytes_of(const RemoteRule& r) {
    // The eighth byte is written as 0 whatever the counter holds, so a live count never reaches a
    // stored list.
    return {r.event, r.channel, r.number, r.enabled, r.low, r.high, r.divider, 0};
}

// Byte 7 is ignored on the way back in for the same reason.
RemoteRule rule_of(const RuleBytes& b) { return {b[0], b[1], b[2], b[3], b[4], b[5], b[6], 0}; }

// Only the four head fields are set; the range and divider keep their member defaults (0 .. 127,
// divider 0).
RemoteRule enabled_rule(RemoteEvent event, std::uint8_t channel, std::uint8_t number, bool enabled) {
    return {.event = static_cast<std::uint8_t>(event),
            .channel = channel,
            .number = number,
            .enabled = static_cast<std::uint8_t>(enabled)};
}

// Example: key_of("trkCmd", 5) gives "trkCmd5".
std::string key_of(std::string_view prefix, std::size_t i) { return std::string(prefix) + std::to_string(i); }

// One stored list holds the same byte places of consecutive rules.
struct Places {
    std::size_t first_byte;
    std::size_t byte_count;
};
constexpr Places whole_rule{0, rule_bytes};
constexpr Places rule_head{0, 4};  // event, channel, number, enabled
constexpr Places rule_tail{4, 4};  // range, divider, counter

// Concatenates the selected bytes of each rule in turn. With rule_head and four rules, the result
// holds 16 bytes, and rule r's event is at index 4 * r.
std::vector<std::uint8_t> gather(std::span<const RemoteRule> rules, Places places) {
    std::vector<std::uint8_t> bytes;
    for (const auto& rule : rules) {
        auto all = bytes_of(rule);
        auto first = all.begin() + static_cast<std::ptrdiff_t>(places.first_byte);
        bytes.insert(bytes.end(), first, first + static_cast<std::ptrdiff_t>(places.byte_count));
    }
    return bytes;
}

void read_places(const platform::profile::Document& document, const std::string& key, std::span<RemoteRule> rules,
                 Places places) {
    // The current bytes serve as the fallback values, and their count fixes how many items the
    // stored list is parsed for.
    auto bytes = gather(rules, places);
    assign_parsed(parse_byte_list(document.read_string(section, key), bytes.size()), bytes);
    for (std::size_t r = 0; r < rules.size(); ++r) {
        auto all = bytes_of(rules[r]);
        // Writes back rule r's slice at the same byte places, leaving its other bytes as they
        // were.
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(r * places.byte_count), places.byte_count,
                    all.begin() + static_cast<std::ptrdiff_t>(places.first_byte));
        // Rebuilding through rule_of also resets the counter to 0.
        rules[r] = rule_of(all);
    }
}

void write_places(platform::profile::Document& document, const std::string& key, std::span<const RemoteRule> rules,
                  Places places) {
    document.set(section, key, format_byte_list(gather(rules, places)));
}

}  // namespace

std::array<RemoteRule, RemoteTable::general_count> RemoteTable::default_general_rules() {
    std::array<RemoteRule, general_count> rules{};
    // The first three general commands answer the MIDI start, stop and resume events, with channel
    // and number 0. Slots 8 to 25 stay value-initialized: controller 0 on channel 0, disabled.
    rules[0] = enabled_rule(RemoteEvent::start, 0, 0, true);
    rules[1] = enabled_rule(RemoteEvent::stop, 0, 0, true);
    rules[2] = enabled_rule(RemoteEvent::resume, 0, 0, true);
    // Zero, Start, End, Previous Mix, Next Mix on controllers 64 to 68.
    for (std::uint8_t i = 0; i < 5; ++i)
        rules[3 + i] = enabled_rule(RemoteEvent::controller, 0, static_cast<std::uint8_t>(64 + i), true);
    return rules;
}

std::array<RemoteTable::TrackRules, RemoteTable::track_count> RemoteTable::default_track_rules() {
    // Level, balance, mute and solo use controllers 7, 10, 70 and 71, in TrackControl order.
    constexpr std::array<std::uint8_t, rules_per_track> controllers{7, 10, 70, 71};
    constexpr std::size_t enabled_tracks = 16;
    std::array<TrackRules, track_count> tracks{};
    // Example: track 17 gets channel 1 (17 % 16) and is disabled, since only tracks 0 to 15 start
    // enabled.
    for (std::size_t track = 0; track < track_count; ++track)
        for (std::size_t control = 0; control < rules_per_track; ++control)
            tracks[track][control] = enabled_rule(RemoteEvent::controller, static_cast<std::uint8_t>(track % 16),
                                                  controllers[control], track < enabled_tracks);
    return tracks;
}

RemoteTable read_remote_table(const platform::profile::Document& document) {
    RemoteTable table;
    // Any value below -1 becomes -1 (no device). No upper bound is checked here.
    table.in_port = std::max(document.read_int(section, port_key, -1), -1);
    // Any nonzero number counts as true.
    table.hexadecimal = document.read_int(section, hexadecimal_key, 0) != 0;
    for (std::size_t i = 0; i < RemoteTable::general_count; ++i)
        read_places(document, key_of("genCmd", i), std::span(&table.general[i], 1), whole_rule);
    for (std::size_t track = 0; track < RemoteTable::track_count; ++track) {
        auto& rules = table.tracks[track];
        read_places(document, key_of("trkCmd", track), rules, rule_head);
        // first(ranged_controls) restricts the tail list to the level and balance rules.
        read_places(document, key_of("trkmm", track), std::span(rules).first(ranged_controls), rule_tail);
    }
    return table;
}

void write_remote_table(platform::profile::Document& document, const RemoteTable& table) {
    // The in port is stored under the key "midiout", the same key read_remote_table reads.
    document.set(section, port_key, std::to_string(table.in_port));
    document.set(section, hexadecimal_key, table.hexadecimal ? "1" : "0");
    for (std::size_t i = 0; i < RemoteTable::general_count; ++i)
        write_places(document, key_of("genCmd", i), std::span(&table.general[i], 1), whole_rule);
    for (std::size_t track = 0; track < RemoteTable::track_count; ++track) {
        const auto& rules = table.tracks[track];
        // Uses the same keys and places as read_remote_table, so the counter byte is always stored
        // as 0.
        write_places(document, key_of("trkCmd", track), rules, rule_head);
        write_places(document, key_of("trkmm", track), std::span(rules).first(ranged_controls), rule_tail);
    }
}

}  // namespace core
