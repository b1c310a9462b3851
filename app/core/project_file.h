#pragma once

// The project file (.KVP): a RIFF form "KVP " of chunks, each holding one
// part of the user's work besides the mixes themselves. A file may lack any
// chunk; the parts it lacks stay as they are in the program, so each part
// read is optional. Chunks the program does not know, and the processor
// chunk "AXFX", are kept byte for byte and written back.
//
// The reader checks every count and length before it trusts it and reads the
// whole file before anything is applied: a damaged file changes nothing.
// The writer writes a temporary file beside the target and renames it over
// the target, so a failed save leaves the previous project as it was.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/mixer_layout.h"
#include "core/track_settings.h"

namespace core {

// One level or balance change of a track at a mix time, as the engine, the
// project file and the automation file store it.
struct AutomationEvent {
    static constexpr std::size_t bytes = 8;
    static constexpr std::uint8_t level = 1;
    static constexpr std::uint8_t balance = 2;
    std::uint32_t time = 0;   // ms
    std::uint16_t value = 0;  // 0 to 128
    std::uint8_t track = 0;
    std::uint8_t kind = 0;  // low 7 bits; bit 7 is a mark of the list
    bool operator==(const AutomationEvent&) const = default;
};

struct ProjectMix {
    std::string path;
    std::string comment;
    std::vector<AutomationEvent> events;
    bool operator==(const ProjectMix&) const = default;
};

struct Marker {
    static constexpr std::size_t name_bytes = 10;
    static constexpr std::uint32_t unused = 0xFFFFFFFF;
    std::string name;
    std::uint16_t key = 0;  // 0 none, 1 to 12: Shift+F1 to Shift+F12
    std::uint32_t position = unused;
    std::string comment;
    bool operator==(const Marker&) const = default;
};

// The saved volume of one of the system's mixer devices, matched by name.
struct DeviceVolume {
    static constexpr std::size_t record_bytes = 38;
    static constexpr std::size_t name_bytes = 36;
    std::string name;
    std::uint16_t volume = 0;
    bool operator==(const DeviceVolume&) const = default;
};

enum class DeviceClass : std::size_t { auxiliary, wave_out, midi_out };
using DeviceVolumes = std::array<std::vector<DeviceVolume>, 3>;

// The slaved devices' settings, kept as a block that starts with "MCIPAR".
struct SlaveBlock {
    static constexpr std::size_t size = 576;
    static constexpr std::size_t older_size = 558;
    std::array<std::byte, size> bytes{};
    bool operator==(const SlaveBlock&) const = default;
};

// Tempo and display settings; a chunk from an older program may hold only
// the first fields.
struct MusicalSettings {
    static constexpr std::size_t field_count = 6;
    std::uint16_t tempo = 120;
    std::uint16_t beats_per_bar = 4;
    std::uint16_t divisions_per_beat = 4;
    std::uint16_t display_format = 0;
    std::uint16_t time_code_format = 0;
    std::uint32_t working_ms = 0;
    std::size_t fields = field_count;  // how many of the above were read
    bool operator==(const MusicalSettings&) const = default;
};

struct RawChunk {
    std::uint32_t id = 0;  // four characters, the first in the low byte
    std::vector<std::byte> data;
    bool operator==(const RawChunk&) const = default;
};

struct ProjectFile {
    static constexpr std::size_t max_mixes = 64;
    static constexpr std::size_t max_markers = 64;
    static constexpr std::size_t max_events = 8192;

    std::optional<std::vector<ProjectMix>> mixes;  // with their events when "AUTO" was there
    std::optional<std::vector<Marker>> markers;    // sorted by position
    std::optional<TrackSettings> tracks;
    std::optional<DeviceVolumes> devices;
    std::optional<SlaveBlock> slaves;
    std::optional<std::string> comment;
    std::optional<MusicalSettings> musical;
    // The effects host's own chunks, applied through it.
    std::optional<std::vector<std::byte>> effect_chains;  // "FXS "
    std::optional<std::vector<std::byte>> effect_states;  // "FXST"
    std::optional<MixerLayout> mixer;
    // "AXFX" and every chunk the program does not know, in file order.
    std::vector<RawChunk> kept;

    bool operator==(const ProjectFile&) const = default;
};

struct ProjectFileError {
    std::string message;
};

// Parses the bytes of a project file.
std::variant<ProjectFile, ProjectFileError> parse_project(std::span<const std::byte> bytes);
// The file's bytes: the chunks present, in the order of the members above.
std::vector<std::byte> format_project(const ProjectFile& project);

std::variant<ProjectFile, ProjectFileError> read_project(const std::filesystem::path& file);
// Writes through a temporary file; with `backup` an existing file is first
// copied to the ".~AP" backup. False (and the previous file intact) on
// failure.
bool write_project(const std::filesystem::path& file, const ProjectFile& project, bool backup);

}  // namespace core
