#pragma once

// Standard MIDI Files, which no video container FFmpeg writes carries as a
// stream: Matroska keeps them whole as attachments.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trvavi {

struct MidiFile {
    std::string name;  // the file's name without its folder
    std::vector<std::uint8_t> bytes;
};

// The whole file; nothing when it cannot be read or is not a Standard MIDI
// File (an "MThd" header chunk followed by an "MTrk" track chunk).
std::optional<MidiFile> read_midi_file(const std::filesystem::path& path);

}  // namespace trvavi
