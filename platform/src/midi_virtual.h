#pragma once

// The virtual MIDI ports: the loopback output, whose messages arrive on the
// loopback input, and the recorder output, which keeps what it is sent. Each
// serves one open handle at a time.

#include <cstdint>

#include "midi_port.h"

namespace platform::midi::virtual_ports {

// `index` is the port's id among the virtual ports (devices.h).
detail::Opened<detail::Output> open_output(std::uint32_t index);
detail::Opened<detail::Source> open_input(std::uint32_t index, detail::Delivery& delivery);

// An output that accepts everything and keeps nothing, for the test devices.
std::unique_ptr<detail::Output> open_discarding_output();

}  // namespace platform::midi::virtual_ports
