#pragma once

// The playback volumes of the ALSA cards' mixers: each simple mixer element
// with a playback volume is a line. Without cards the list is empty.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices.h"

namespace platform::devices::alsa {

struct Line {
    std::string name;  // "card name: element"
    int card = 0;
    std::string element;
    unsigned element_index = 0;
};

std::vector<Line> lines();

// The line that sets a sound card output's level: "PCM", else "Master", of
// the card a PortAudio device name ends with ("... (hw:N,M)").
std::optional<Line> line_of_output(std::string_view output_name);

// Packed volumes as in platform/devices.h, mapped onto the element's range;
// a mono element takes the left level.
Result get_volume(const Line& line, std::uint32_t& volume);
Result set_volume(const Line& line, std::uint32_t volume);

}  // namespace platform::devices::alsa
