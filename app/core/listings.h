#pragma once

// The text listings of a project and of a mix, for reading or printing in a
// text viewer: every part of the project, or the sounds and elements of the
// mix, in fixed-width columns.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/effect_chains.h"
#include "core/mixer_layout.h"
#include "core/program_state.h"
#include "core/project.h"
#include "core/sound_list.h"
#include "core/track_settings.h"
#include "trv_records.h"

namespace core {

struct ProjectListing {
    const OpenDocument& project;
    const Project& parts;
    const TrackSettings& tracks;
    const MixerLayout& mixer;
    std::span<const TrackChain> chains;
    std::uint32_t format;  // the display format of positions
};
std::string project_listing(const ProjectListing& listing);

struct MixListing {
    const OpenDocument& mix;
    std::span<const SoundList::Entry> sounds;  // the registered sounds, in table order
    std::span<const TrvElemRecord> elements;
    const TrackSettings& tracks;
    std::uint32_t format;
};
std::string mix_listing(const MixListing& listing);

// Where the listing of a document goes: beside it, named like it with the
// extension "TXT", unless a file of that name is there already; else (and
// for a document never saved) in `temporary`.
std::filesystem::path listing_file(const std::filesystem::path& document, const std::string& name,
                                   const std::filesystem::path& temporary);

// Writes the listing through a temporary file; false when it could not.
bool write_listing(const std::filesystem::path& file, const std::string& text);

}  // namespace core
