#pragma once

// The project as the program holds it: the mixes with their comments and
// automation, the markers, the comment, the musical settings, the device
// volumes, the slaved devices' block and what the program keeps unread. The
// tracks and the mixer layout live in the program's state beside it; the
// effect chains live in the effects host.
//
// A read project file is applied at once, after every part was checked; the
// program's current state is captured into a project file to save it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/mixer_layout.h"
#include "core/project_file.h"
#include "core/track_settings.h"

struct TrvLock;

namespace core {

struct Project {
    std::vector<ProjectMix> mixes;
    std::vector<Marker> markers;  // sorted by position
    std::optional<DeviceVolumes> devices;
    std::optional<SlaveBlock> slaves;
    std::string comment;
    MusicalSettings musical;
    std::vector<RawChunk> kept;

    // Adds the marker in its place by position; false at 64 markers.
    bool add_marker(Marker marker);
    // Lists a mix file at the end.
    enum class Listing { added, listed_already, full };
    Listing add_mix(const std::filesystem::path& file);
    // Swaps the entry with its neighbour above (or below); false when there
    // is none.
    bool move_mix(std::size_t entry, bool down);
    // The entry of the mix file, or nothing.
    ProjectMix* find_mix(const std::filesystem::path& file);
    bool operator==(const Project&) const = default;
};

// Where a project's parts go in the program.
struct ProjectTarget {
    Project& project;
    TrackSettings& tracks;
    MixerLayout& mixer;
};

// Applies every part the file holds: the project's own parts, the tracks
// (also to the engine), the musical settings (to the engine), the mixer
// layout, the device volumes (each to the installed device of that exact
// name) and the effect chains (to the effects host). A part the file lacks
// stays as it was. A mix whose file is missing stays listed. Nothing changes
// when the effect chunks are damaged; then the error's text.
std::optional<std::string> apply_project(const ProjectFile& file, ProjectTarget target);

// The program's current state as a project file.
ProjectFile capture_project(const Project& project, const TrackSettings& tracks, const MixerLayout& mixer);

// The indexes of the listed mixes whose files are not there.
std::vector<std::size_t> missing_mixes(std::span<const ProjectMix> mixes);

// Hands the events to the engine's automation, enabled or not.
void install_automation(TrvLock* lock, std::span<const AutomationEvent> events, bool enabled);

}  // namespace core
