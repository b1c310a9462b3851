#pragma once

// The mix's elements as the Element List shows them: one row per element of
// the grid's tracks, in the order the user sorts them by.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trv_records.h"

namespace core {

enum class ElementOrder { position, sound, track };

struct ElementRow {
    std::int32_t index = 0;  // in the engine's element table
    std::uint16_t track = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;  // on the timeline, stretch included
    std::uint8_t start_level = 0;
    std::uint8_t end_level = 0;
    std::uint16_t flags = 0;
    std::string sound;  // the sound's file name, without its folder
};

// The rows of `elements` (the element table in table order) whose track is on
// the grid; `sound_of` names the sound of a handle. Ties keep table order
// after the position.
std::vector<ElementRow> element_rows(std::span<const TrvElemRecord> elements, ElementOrder order,
                                     std::string (*sound_of)(std::uint32_t sound));

// The flags as letters: "R" plays in real time, "S" selected, "L" locked,
// "-" for each one off.
std::string flag_letters(std::uint16_t flags);

}  // namespace core
