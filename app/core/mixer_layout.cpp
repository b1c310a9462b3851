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
constexpr std::uint8_t group_bits = MixerLayout::member | MixerLayout::inverted;

std::string group_key(std::size_t group) { return "group" + std::to_string(group + 1); }

std::vector<std::uint8_t> strip_tracks_of(const platform::profile::Document& document) {
    int count = std::clamp(document.read_int(section, count_key, 0), 0, static_cast<int>(MixerLayout::max_strips));
    std::vector<std::uint8_t> tracks;
    for (auto track : parse_byte_list(document.read_string(section, tracks_key), static_cast<std::size_t>(count))) {
        bool usable = track && *track < MixerLayout::track_count && std::ranges::find(tracks, *track) == tracks.end();
        if (usable) tracks.push_back(*track);
    }
    return tracks;
}

}  // namespace

MixerLayout read_mixer_layout(const platform::profile::Document& document) {
    MixerLayout layout;
    layout.strip_tracks = strip_tracks_of(document);
    for (std::size_t group = 0; group < MixerLayout::group_count; ++group) {
        auto& bytes = layout.groups[group];
        assign_parsed(parse_byte_list(document.read_string(section, group_key(group)), bytes.size()), bytes);
        for (auto& byte : bytes) byte &= group_bits;
    }
    return layout;
}

void write_mixer_layout(platform::profile::Document& document, const MixerLayout& layout) {
    document.set(section, count_key, std::to_string(layout.strip_tracks.size()));
    document.set(section, tracks_key, format_byte_list(layout.strip_tracks));
    for (std::size_t group = 0; group < MixerLayout::group_count; ++group)
        document.set(section, group_key(group), format_byte_list(layout.groups[group]));
}

}  // namespace core
