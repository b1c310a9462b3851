#pragma once

// Working copies: the files in the temporary folder that hold a sound at the
// work frequency in little-endian PCM when its source cannot be played as it
// is (another rate, AIFF byte order, float samples, one stereo pair of a K4C
// file, a file on an optical disc). The source file is only ever read.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "wave_files.h"
#include "wave_probe.h"

namespace trv {

// The temporary path set by the application, else the system's temporary folder.
std::filesystem::path working_copy_folder();

// Creates a new empty file for a working copy: "~trv<pid>-NNNN.TMP" (NNNN:
// 0 to 999 in hex) in the application's temporary path, else a unique "trv"
// name in the system's temporary folder. Nothing when no file can be made.
std::optional<TemporaryFile> reserve_working_copy();

// Deletes the working copies, renders, recordings and other temporary files
// that engines which no longer run left in the folder.
void remove_stale_temporaries(const std::filesystem::path& folder);

struct CopySource {
    std::filesystem::path path;
    WaveInfo info;         // the source's format and sample data length
    int channel_pair = 0;  // 1 or 2 for a pair of a K4C file, else 0
};

// The layout of a working copy's frames: 24-bit PCM for a 32-bit float
// source, else the source's own (a float layout the copy cannot read stays
// as it is, to be refused).
TrvPcmFormat copied_frame_format(const TrvPcmFormat& source);

// The bytes a working copy of the source at this rate needs.
std::uint64_t working_copy_bytes(const CopySource& source, std::uint32_t work_rate);

// A copy has the source's frame layout at the work frequency, so it grows by
// the ratio of the rates. A header that claims a tiny rate would turn a small
// file into gigabytes: false when the copy would grow more than this or
// exceed what a WAV file can hold.
inline constexpr std::uint32_t max_copy_growth = 64;
bool copy_in_proportion(const CopySource& source, std::uint32_t work_rate);

// Writes a PCM WAV working copy of the source at the work frequency, through
// a high-quality resampler when the rates differ, in blocks of a bounded
// size. Returns 0 with the copy (deleted when the object goes unless kept)
// and its format and length, or 16.
std::int32_t build_working_copy(const CopySource& source, TemporaryFile& copy, WaveInfo& copy_info);

}  // namespace trv
