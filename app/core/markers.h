#pragma once

// The project's markers as the Markers window works on them: their keys,
// deleting and re-placing them, the marker of a Shift+F key and
// the locators a choice of markers spans.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/project_file.h"

namespace core {

inline constexpr std::string_view new_marker_name = "---------";

// A new marker at a position, named as new markers are.
Marker new_marker(std::uint32_t position);

// The key that reaches a marker as the user reads it: "Shift + F01" to
// "Shift + F12", empty for none.
std::string marker_key_text(std::uint16_t key);

// Takes out the markers at those places of the list; the others keep their
// order.
void remove_markers(std::vector<Marker>& markers, std::span<const std::size_t> places);

// Puts a changed marker back at the place its position gives; its new place.
std::size_t replace_marker(std::vector<Marker>& markers, std::size_t place, Marker marker);

// The first marker on Shift+F`key` (1 .. 12), nothing when none.
std::optional<Marker> marker_on_key(std::span<const Marker> markers, std::uint16_t key);

// The left and right locators around the chosen markers: the earliest and
// the latest of them. Nothing when none is chosen.
std::optional<std::pair<std::uint32_t, std::uint32_t>> locators_around(std::span<const Marker> markers,
                                                                       std::span<const std::size_t> places);

}  // namespace core
