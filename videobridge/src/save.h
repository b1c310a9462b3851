#pragma once

// Saving the streams of a table into a new file: AVI for a destination
// ending in ".avi", else the container its extension names (AVI when it
// names none). The user chooses how each stream is saved first (through the
// UI bridge). Packets are copied as they are, unless a compressor was chosen
// for a video stream; an audio stream the container cannot carry is encoded
// with the container's usual audio coding (AAC for MP4), and data streams it
// cannot carry (time codes) are left out. Nothing is written when the user
// cancels.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "midi_file.h"
#include "stream_table.h"
#include "trvmix32.h"

namespace trvavi {

// 0 (also when cancelled), trv_avi_save_failed, or trv_avi_not_possible when
// the container cannot carry a stream (a video coding it does not know, a
// MIDI file outside Matroska) or a stream cannot be encoded as it must be
// (no such compressor, or it refuses the pictures).
std::int32_t save(StreamTable& table, const std::optional<MidiFile>& midi, const std::filesystem::path& destination,
                  TrvAviProgressProc progress);

}  // namespace trvavi
