#pragma once

// Streaming to wave-out and from wave-in devices. A device is opened with a
// PCM format and a completion callback; the caller prepares buffers
// (headers) and queues them; the device plays (or fills) them in order and
// hands each back through the callback with the done flag set. Callbacks
// run on the device's own notification thread, never on the thread of the
// audio hardware, and must not block for long.
//
// Devices are numbered as in platform/devices.h: the virtual devices first,
// then the sound cards (PortAudio).

#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/devices.h"
#include "platform/export.h"
#include "platform/handles.h"

namespace platform::wave {

// Header flags.
inline constexpr std::uint32_t header_done = 0x01;
inline constexpr std::uint32_t header_prepared = 0x02;
inline constexpr std::uint32_t header_in_queue = 0x10;

// A buffer handed to a device. It stays the caller's; the device keeps a
// pointer to it while it is queued.
struct Header {
    std::byte* data = nullptr;
    std::uint32_t length = 0;  // output: bytes to play; input: room in the buffer
    std::uint32_t recorded = 0;  // input: bytes filled
    std::uint32_t flags = 0;
    std::uint32_t loops = 0;  // free for the caller
    std::uintptr_t user = 0;  // free for the caller
};

enum class Event { opened, closed, done };
using Callback = std::function<void(Event event, Header* header)>;

using Result = devices::Result;
inline constexpr Result still_playing = static_cast<Result>(33);  // the header (or some header of the device) is queued
inline constexpr Result not_open = static_cast<Result>(5);        // stale or foreign handle
inline constexpr Result unprepared = static_cast<Result>(34);     // write or add_buffer of an unprepared header

// Output. open_output calls back `opened` before it returns and `closed`
// from close. An output opens running: pause it before the first write to
// queue buffers that start together at restart. Opening fails with
// bad_device_id, bad_format (refused by the device), allocated (a device
// that serves one client is busy) or error (the device's file or driver
// failed); the handle is then 0. A callback may queue its header again.
PLATFORM_API Result open_output(std::uint32_t device, const devices::PcmFormat& format, Callback callback,
                                Handle& handle);
// invalid_parameter for a header without data.
PLATFORM_API Result prepare(Handle device, Header& header);
PLATFORM_API Result unprepare(Handle device, Header& header);
// Queues a prepared header at the end of the device's queue.
PLATFORM_API Result write(Handle device, Header& header);
PLATFORM_API Result pause(Handle device);
PLATFORM_API Result restart(Handle device);
// Stops at once; every queued header comes back through the callback with
// the done flag set, before reset returns. The position starts again at 0;
// an output keeps its pause state, an input stops.
PLATFORM_API Result reset(Handle device);
// Refused with still_playing while headers are queued.
PLATFORM_API Result close(Handle device);

// Input: the same life cycle; add_buffer queues an empty header, start and
// stop begin and end filling (an input opens stopped; stop returns the
// partly filled buffer at the front). reset returns every queued header.
PLATFORM_API Result open_input(std::uint32_t device, const devices::PcmFormat& format, Callback callback,
                               Handle& handle);
PLATFORM_API Result add_buffer(Handle device, Header& header);
PLATFORM_API Result start(Handle device);
PLATFORM_API Result stop(Handle device);

// Bytes played (output) or captured (input) since open or the last reset.
PLATFORM_API Result position_bytes(Handle device, std::uint64_t& bytes);

// The sound cards' default output (input) in the device list, else the
// virtual real-time output (file input).
PLATFORM_API std::uint32_t default_output();
PLATFORM_API std::uint32_t default_input();

// Virtual devices. The outputs and inputs run in real time at the format's
// byte rate; their clock stands still while nothing is queued or the device
// is paused (stopped).
// The capture output writes what it plays, scaled by its device volume
// (platform/devices.h), into this WAV file (created at open, completed at
// close; one capture output at a time);
// $MOVANE_CAPTURE_FILE, else "capture.wav" in the temporary folder. An empty
// path clears the setting.
PLATFORM_API void set_capture_file(const std::filesystem::path& file);
// The file input plays this PCM WAV file as its input, then silence. It
// accepts only the file's rate, channels and bits; without a file (nothing
// set, no $MOVANE_INPUT_FILE) it delivers silence in any format. An empty
// path clears the setting.
PLATFORM_API void set_input_file(const std::filesystem::path& file);
// The manual output plays a buffer only when a test steps it: each step
// completes the oldest queued buffer of every running manual output;
// returns how many were completed.
PLATFORM_API std::uint32_t step_manual_output(std::uint32_t buffers = 1);

}  // namespace platform::wave
