#pragma once

// MIDI input and output ports, short messages only. A short message is packed
// into 32 bits as status | data1 << 8 | data2 << 16; its status byte decides
// whether it has 1, 2 or 3 bytes. System exclusive data is not carried.
//
// Devices are numbered as in platform/devices.h: the virtual ports first,
// then the ports of the ALSA sequencer (RtMidi), then the test devices.
// Every virtual port serves one open handle at a time.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/devices.h"
#include "platform/export.h"
#include "platform/handles.h"

namespace platform::midi {

using Result = devices::Result;

// Called for every short message received, in order of arrival, with the
// milliseconds since the input was started. Runs on a thread of the input's
// own; it may close the input.
using InputCallback = std::function<void(std::uint32_t message, std::uint32_t time_ms)>;

// Input. An input opens stopped: messages that arrive before start_input or
// after stop_input are dropped, and a stop drops those not yet delivered.
// Opening fails with bad_device_id, allocated (a virtual port already open)
// or error (the driver failed); the handle is then 0.
PLATFORM_API Result open_input(std::uint32_t id, InputCallback callback, Handle& device);
PLATFORM_API Result start_input(Handle device);
PLATFORM_API Result stop_input(Handle device);

// Output. send_short sends the bytes the status byte calls for (running
// status is not used); invalid_parameter for a message without a status
// byte, a data byte of 0x80 or more, or a system exclusive status.
PLATFORM_API Result open_output(std::uint32_t id, Handle& device);
PLATFORM_API Result send_short(Handle device, std::uint32_t message);

// Closes an input or an output. Once it returns no callback of the input runs
// any more; called from the input's own callback it returns at once and that
// callback is the last one.
PLATFORM_API Result close(Handle device);

// What the virtual recorder output was sent, with timer::now_ms() at each
// send; kept until cleared.
struct Recorded {
    std::uint32_t message;
    std::uint32_t time_ms;
};
PLATFORM_API std::vector<Recorded> recorded_messages();
PLATFORM_API void clear_recorded();

}  // namespace platform::midi
