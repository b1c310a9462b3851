#pragma once

// The virtual devices: outputs that discard, capture or wait for a test's
// step, inputs that play a WAV file or a tone, all paced in real time.

#include <cstdint>

#include "wave_stream.h"

namespace platform::wave::virtual_devices {

// `index` is the device's id among the virtual devices (devices.h).
detail::Opened open_output(std::uint32_t index, const devices::PcmFormat& format, Callback callback);
detail::Opened open_input(std::uint32_t index, const devices::PcmFormat& format, Callback callback);

// Whether the file input accepts a plain PCM format: ok, bad_format when it
// differs from the input file's, error when the file cannot be read.
Result file_input_accepts(const devices::PcmFormat& format);

}  // namespace platform::wave::virtual_devices
