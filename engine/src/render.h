#pragma once

// Offline render of the mix into WAV files.

#include <cstdint>
#include <filesystem>

#include "trv_records.h"

namespace trv {

struct Engine;

// Drops the rendered mix: its files are deleted and the rendered range
// forgotten (the mix was cleared or its work format changed).
void discard_rendered_mix(Engine& e);

// Saves the rendered stereo mix into `file` in `format` (PCM), with the
// silence from 0 to the mix's start when asked, normalised when asked.
std::int32_t save_rendered_mix(Engine& e, const std::filesystem::path& file, bool lead_silence, bool normalise,
                               const TrvPcmFormat& format);

}  // namespace trv
