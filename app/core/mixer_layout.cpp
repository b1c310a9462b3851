/*
 * Reads and writes the mixer layout in the settings document's MIXER section, using the comma
 * lists of profile_lists. add_strip and mask_group_bits keep what is read within the layout's
 * limits.
 */
#include "core/mixer_layout.h"

#include <algorithm>
#include <string>

#include "core/profile_lists.h"
#include "platform/profile.h"

namespace core {
namespace {

constexpr std::string_view section = "MIXER";
constexpr std::string_view count_key = "objnumb";
constexpr std::string_view tracks_key = "objtrak";
// Only bits 0 and 1 survive in a group byte, so a stored 7 becomes 3.
constexpr std::uint8_t group_bits = MixerLayout::member | MixerLayout::inverted;

std::string group_key(std::size_t group) { return "group" + std::to_string(group + 1); }

}  // namespace

bool MixerLayout::add_strip(std::uint8_t track) {
    const bool usable = track < track_count && strip_tracks.size() < max_strips &&
                        std::ranges::find(strip_tracks, track) == strip_tracks.end();
    if (usable) strip_tracks.push_back(track);
    return usable;
}

void MixerLayout::mask_group_bits() {
    for (auto& group : groups)
        for (auto& byte : group) byte &= group_bits;
}

MixerLayout read_mixer_layout(const platform::profile::Document& document) {
    MixerLayout layout;
    // The stored count, clamped to 0 .. 128, bounds how many list items are read, invalid ones
    // included. With objnumb 3 and objtrak "4,x,4,9", the items 4, x and 4 give one strip, for
    // track 4.
    const int count = std::clamp(document.read_int(section, count_key, 0), 0, static_cast<int>(MixerLayout::max_strips));
    for (auto track : parse_byte_list(document.read_string(section, tracks_key), static_cast<std::size_t>(count)))
        if (track) layout.add_strip(*track);
    for (std::size_t group = 0; group < MixerLayout::group_count; ++group) {
        auto& bytes = layout.groups[group];
        // Items that are missing or are not numbers leave a track's byte at 0.
        assign_parsed(parse_byte_list(document.read_string(section, group_key(group)), bytes.size()), bytes);
    }
    layout.mask_group_bits();
    return layout;
}

void write_mixer_layout(platform::profile::Document& document, const MixerLayout& layout) {
    // The count written is the real number of strips, so a read of the same document takes every
    // strip back.
    document.set(section, count_key, std::to_string(layout.strip_tracks.size()));
    document.set(section, tracks_key, format_byte_list(layout.strip_tracks));
    for (std::size_t group = 0; group < MixerLayout::group_count; ++group)
        document.set(section, group_key(group), format_byte_list(layout.groups[group]));
}

}  // namespace core
