#pragma once

// Which code runs a MIDI device of the lists in platform/devices.h: a device
// id is a position in the virtual ports, then the ports of the ALSA sequencer
// (Family::sound_card), then the test devices.

#include <cstdint>
#include <optional>

#include "wave_device_list.h"

namespace platform::devices::detail {

inline constexpr std::uint32_t virtual_midi_output_count = 2;
inline constexpr std::uint32_t virtual_midi_input_count = 1;

std::optional<Location> locate_midi_output(std::uint32_t id);
std::optional<Location> locate_midi_input(std::uint32_t id);

}  // namespace platform::devices::detail
