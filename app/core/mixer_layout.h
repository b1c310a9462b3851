#pragma once

// The mixer window's layout as the settings file and the project keep it:
// which track each channel strip shows, and the eight groups of tracks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::profile {
class Document;
}

namespace core {

struct MixerLayout {
    static constexpr std::size_t max_strips = 128;
    static constexpr std::size_t group_count = 8;
    static constexpr std::size_t track_count = 128;
    // Bits of a track's byte in a group.
    static constexpr std::uint8_t member = 1;
    static constexpr std::uint8_t inverted = 2;

    std::vector<std::uint8_t> strip_tracks;  // in strip order; each track at most once
    std::array<std::array<std::uint8_t, track_count>, group_count> groups{};

    // Adds a strip for the track unless the track is beyond 127, already has
    // a strip or the strips are all taken; false when it was dropped.
    bool add_strip(std::uint8_t track);
    // Keeps only the meaningful bits of the group bytes.
    void mask_group_bits();

    bool operator==(const MixerLayout&) const = default;
};

// Section MIXER: objnumb (strip count), objtrak (the strips' tracks) and
// group1 .. group8 (128 numbers each). Tracks beyond 127, repeated tracks
// and items that are not numbers are dropped; group bytes keep their two
// meaningful bits.
MixerLayout read_mixer_layout(const platform::profile::Document& document);
void write_mixer_layout(platform::profile::Document& document, const MixerLayout& layout);

}  // namespace core
