#pragma once

// Project files (.KVP) on the command line: their listing, and one of their
// mixes made ready to render with the project's tracks, effect chains and
// automation.

#include <cstdint>
#include <filesystem>
#include <string>

#include "console.h"

namespace kvmix {

bool is_project_file(const std::filesystem::path& file);

// kvmix info PROJECT.KVP: mixes, tracks that differ from the defaults,
// effect chains and markers. The exit status.
int show_project_info(const std::string& file, bool json);

// Loads mix `number` (from 1) of the project into the open engine and
// applies the project to it; 0, or the exit status after the report.
int load_project_mix(const std::string& file, std::uint32_t number, const Console& console);

}  // namespace kvmix
