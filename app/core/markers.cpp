/*
 * Free functions over a marker list that replace_marker keeps in position order: making new
 * markers, labelling their keys, removing several at once, re-placing one after an edit, looking
 * up a key's marker and finding the span a choice covers.
 */
#include "core/markers.h"

#include <algorithm>
#include <cstdio>

namespace core {

Marker new_marker(std::uint32_t position) { return Marker{std::string(new_marker_name), 0, position, {}}; }

std::string marker_key_text(std::uint16_t key) {
    if (key == 0) return {};
    char text[24];
    // The key is padded to two digits, so key 3 reads "Shift + F03".
    std::snprintf(text, sizeof text, "Shift + F%02u", unsigned{key});
    return text;
}

void remove_markers(std::vector<Marker>& markers, std::span<const std::size_t> places) {
    // Erasing from the highest place down keeps the lower places pointing at the same markers.
    // Duplicates are dropped so that no place is erased twice, and places past the end are
    // ignored.
    std::vector<std::size_t> doomed(places.begin(), places.end());
    std::ranges::sort(doomed, std::greater<>());
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    for (std::size_t place : doomed)
        if (place < markers.size()) markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(place));
}

std::size_t replace_marker(std::vector<Marker>& markers, std::size_t place, Marker marker) {
    if (place < markers.size()) markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(place));
    // upper_bound puts the marker after any others with the same position, so it lands last among
    // equals.
    const auto at = std::ranges::upper_bound(markers, marker.position, {}, &Marker::position);
    return static_cast<std::size_t>(markers.insert(at, std::move(marker)) - markers.begin());
}

std::optional<Marker> marker_on_key(std::span<const Marker> markers, std::uint16_t key) {
    const auto found = std::ranges::find(markers, key, &Marker::key);
    if (key == 0 || found == markers.end()) return std::nullopt;
    return *found;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> locators_around(std::span<const Marker> markers,
                                                                       std::span<const std::size_t> places) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> span;
    for (std::size_t place : places) {
        if (place >= markers.size()) continue;
        const std::uint32_t at = markers[place].position;
        span = span ? std::pair{std::min(span->first, at), std::max(span->second, at)} : std::pair{at, at};
    }
    return span;
}

}  // namespace core
