#pragma once

// Which code runs a device of the lists in platform/devices.h: a device id is
// a position in the virtual devices, then the sound cards, then the test
// devices.

#include <cstdint>
#include <optional>

#include "platform/devices.h"

namespace platform::devices::detail {

inline constexpr std::uint32_t virtual_output_count = 3;
inline constexpr std::uint32_t virtual_input_count = 2;

enum class Family { virtual_device, sound_card, test_device };

struct Location {
    Family family;
    std::uint32_t index;  // position within its family
};

std::optional<Location> locate_output(std::uint32_t id);
std::optional<Location> locate_input(std::uint32_t id);

// Integer PCM with 1 or 2 channels of 8, 16 or 24 bits and consistent sizes.
bool is_plain_pcm(const PcmFormat& format);

}  // namespace platform::devices::detail
