#pragma once

// Calls into the optional video bridge library: extracting the sound of a
// file only the bridge can decode, converting a file's audio to a PCM
// format, and the exported video functions. Without the bridge they answer
// 37.

#include <cstdint>
#include <filesystem>

#include "trvmix32.h"

namespace trv::video {

using WaveFormatEx = TrvWaveFormatEx;
using ProgressProc = TrvAviProgressProc;
using ChoiceProc = TrvAviAudioChoiceProc;
using StreamChoiceProc = TrvAviStreamChoiceProc;

// The bridge's entry points, in the order the engine binds them.
using MergeMixProc = std::int32_t (*)(const char* video, const char* mix, const char* stream_name,
                                      const char* destination, StreamChoiceProc choose, std::uint32_t owner,
                                      ProgressProc progress);
using ExtractWaveProc = std::int32_t (*)(const char* source, const char* destination, ChoiceProc choose,
                                         std::uint32_t owner, ProgressProc progress, const char* format_title,
                                         std::uint32_t rate);
using MixProc = std::int32_t (*)(const char* video, const char* wave, const char* midi, const char* destination,
                                 std::uint32_t owner, ProgressProc progress);
using ConvertProc = std::int32_t (*)(const char* source, const char* destination, std::uint32_t owner,
                                     ProgressProc progress, const WaveFormatEx* format);
inline constexpr std::size_t merge_mix_entry = 0;
inline constexpr std::size_t extract_wave_entry = 1;
inline constexpr std::size_t mix_entry = 2;
inline constexpr std::size_t convert_entry = 3;

bool available();

// Which bridge operation a result came from: each maps its codes to the
// engine's in its own way.
enum class Operation { merge, audio, combine };

// The engine's code for a bridge result. Merging: 1 and 2 become 11, 3
// becomes 8. Audio extraction and conversion: 1 and 4 become 11, 5 becomes
// 8, 7 becomes 4. Combining: 3 becomes 8, other failures 11. For all three,
// 8 (a format the bridge cannot produce) becomes 2.
std::int32_t engine_code(Operation operation, std::int32_t bridge_result);

// Extracts the first audio stream of `source` to a PCM WAV file at the work
// frequency. Returns an engine code.
std::int32_t extract_wave(const std::filesystem::path& source, const std::filesystem::path& destination);

// Converts the audio of `source` into a WAV file of the given PCM format.
// Returns an engine code.
std::int32_t convert_audio(const std::filesystem::path& source, const std::filesystem::path& destination,
                           const TrvPcmFormat& format);

}  // namespace trv::video
