#pragma once

// The ports of the ALSA sequencer, through RtMidi. Without the sequencer
// (no /dev/snd/seq) the lists are empty; RtMidi never prints or throws out
// of here.

#include <cstdint>
#include <vector>

#include "midi_port.h"

namespace platform::midi::rtmidi {

// `index` arguments are positions in these lists. The ports this process
// opened itself are left out, so opening a port does not move the others.
std::vector<devices::MidiCaps> outputs();
std::vector<devices::MidiCaps> inputs();

detail::Opened<detail::Output> open_output(std::uint32_t index);
detail::Opened<detail::Source> open_input(std::uint32_t index, detail::Delivery& delivery);

}  // namespace platform::midi::rtmidi
