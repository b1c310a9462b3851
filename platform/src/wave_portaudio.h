#pragma once

// The sound cards, through PortAudio: their list with capabilities and
// their streams. PortAudio starts at the first use.

#include <cstdint>
#include <optional>
#include <vector>

#include "wave_stream.h"

namespace platform::wave::portaudio {

// `index` arguments are positions in outputs() or inputs().
std::vector<devices::WaveCaps> outputs();
std::vector<devices::WaveCaps> inputs();
std::optional<std::uint32_t> default_output();
std::optional<std::uint32_t> default_input();

Result query(detail::Direction direction, std::uint32_t index, const devices::PcmFormat& format);
detail::Opened open(detail::Direction direction, std::uint32_t index, const devices::PcmFormat& format,
                    Callback callback);

}  // namespace platform::wave::portaudio
