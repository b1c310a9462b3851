#pragma once

// Standard MIDI Files, format 0 and 1: the channel events of all tracks as
// short messages in time order, timed by the file's tempo map.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::media::detail {

struct MidiEvent {
    std::uint64_t time_us;  // at the file's own tempos
    std::uint32_t message;  // status | data1 << 8 | data2 << 16
};

struct MidiSong {
    std::vector<MidiEvent> events;          // in time order; equal times in track order
    std::uint64_t length_us = 0;            // the end of the longest track
    std::uint32_t first_tempo_us = 500000;  // per quarter note; 120 beats per minute without a tempo event
    std::uint16_t channels = 0;             // bit n: channel n has events
};

// Nothing when the bytes are not a well-formed format 0 or 1 file: a wrong
// header, a chunk or event cut short, a data byte where a status belongs.
std::optional<MidiSong> parse_midi_file(std::span<const std::byte> bytes);

}  // namespace platform::media::detail
