#pragma once

// What the program knows about the user's work and preferences, apart from
// the windows that show it: the settings, the recent files, the open project
// and mix.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/mixer_layout.h"
#include "core/project.h"
#include "core/recent_files.h"
#include "core/remote_table.h"
#include "core/settings.h"
#include "core/track_settings.h"

namespace core {

enum class PlayMode : std::int16_t { mix = 0, preview = 1, real_time = 2 };

struct OpenDocument {
    std::filesystem::path path;  // empty until saved or opened
    std::string name;            // as the title shows it
};

struct ProgramState {
    std::filesystem::path program_dir;
    std::filesystem::path settings_file;
    Settings settings;
    RecentFiles recent;
    MixerLayout mixer;
    RemoteTable remote;
    OpenDocument project;
    // The open project's mixes, markers, comments and the rest it keeps.
    Project project_parts;
    OpenDocument mix;
    bool project_changed = false;
    TrackSettings tracks = TrackSettings::defaults();
    std::uint16_t active_track = 0;
    // Added to incoming time code and where the outgoing clock starts (ms);
    // kept with the project.
    std::uint32_t sync_offset = 0;
    // The space bar plays the current element instead of the mix.
    bool space_plays_element = false;
    // The grid tool the toolbar selected (200 position .. 209 automation).
    std::uint16_t tool = 200;
    // The toolbar's automation switches: automation on (AUTO) and the kind
    // the automation tool adds, balance instead of level (V/B).
    bool automation_on = false;
    bool automation_balance = false;

    PlayMode play_mode() const { return static_cast<PlayMode>(settings.preview); }
};

// The grid's display flags: the low three bits hold at most one of the
// waveform and envelope views; choosing the one shown hides it.
std::int16_t toggle_display_flag(std::int16_t flags, std::int16_t flag);

}  // namespace core
