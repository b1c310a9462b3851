#pragma once

// Calls into the optional video bridge library: extracting the sound of a
// file only the bridge can decode, and converting a file's audio to a PCM
// format. Without the bridge both answer 37.

#include <cstdint>
#include <filesystem>

#include "trv_records.h"

namespace trv::video {

#pragma pack(push, 1)
// A PCM format followed by the size of extra format bytes (always 0 here).
struct WaveFormatEx {
    TrvPcmFormat pcm;
    std::uint16_t extra_size;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);

inline constexpr std::size_t stream_name_size = 64;

// The bridge's entry points, in the order the engine binds them.
using ChoiceProc = std::int32_t (*)(std::int32_t count, const char (*names)[stream_name_size]);
using ProgressProc = std::int32_t (*)(std::int32_t event, std::int32_t value, std::int32_t position);
using ExtractWaveProc = std::int32_t (*)(const char* source, const char* destination, ChoiceProc choose,
                                         std::uint32_t owner, ProgressProc progress, const char* format_title,
                                         std::uint32_t rate);
using ConvertProc = std::int32_t (*)(const char* source, const char* destination, std::uint32_t owner,
                                     ProgressProc progress, const WaveFormatEx* format);
inline constexpr std::size_t extract_wave_entry = 1;
inline constexpr std::size_t convert_entry = 3;

bool available();

// The engine's code for a bridge result: 1 and 4 become 11, 5 becomes 8,
// 7 becomes 4, 8 becomes 2; others stay.
std::int32_t engine_code(std::int32_t bridge_result);

// The progress callback handed to the bridge: event 0 opens the progress
// window (total 100, caption 263 + value, with Cancel), 1 closes it, 2 sets
// the percentage and answers 0 once the user cancelled.
std::int32_t report_progress(std::int32_t event, std::int32_t value, std::int32_t position);

// Extracts the first audio stream of `source` to a PCM WAV file at the work
// frequency. Returns an engine code.
std::int32_t extract_wave(const std::filesystem::path& source, const std::filesystem::path& destination);

// Converts the audio of `source` into a WAV file of the given PCM format.
// Returns an engine code.
std::int32_t convert_audio(const std::filesystem::path& source, const std::filesystem::path& destination,
                           const TrvPcmFormat& format);

}  // namespace trv::video
