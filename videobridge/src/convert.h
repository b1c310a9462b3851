#pragma once

// One audio stream of a file converted into a PCM WAV file.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "media.h"
#include "trvmix32.h"

namespace trvavi {

// The PCM format the destination gets, completed from channels, rate and
// bits; nothing for a format the bridge does not write (not PCM, no
// channels or more than 8, no rate, bits other than 8, 16, 24 and 32).
std::optional<TrvPcmFormat> writable_pcm(const TrvPcmFormat& requested);

// Decodes the stream from the start and writes it in `format` (a writable
// one). Cancelling keeps what was converted so far. Returns 0,
// trv_avi_write_failed, trv_avi_conversion_failed or trv_avi_not_possible;
// on failure the destination is left as it was.
std::int32_t convert_stream(InputFile& file, std::size_t stream, const TrvPcmFormat& format,
                            const std::filesystem::path& destination, TrvAviProgressProc progress);

}  // namespace trvavi
