#pragma once

// The preset store: one file per plug-in beside the plug-in file, named
// "KFXP" + the four-digit preset number + ".KFP". It holds the eight
// characters of its base name, the number of presets n (16 bits, at least 1)
// and n records of a 16-byte name (zero-terminated, at most 14 characters)
// followed by one parameter set. The whole store stays below 64 KiB.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "fx_definition.h"

namespace fx {

inline constexpr std::size_t preset_name_limit = 14;

struct Preset {
    std::string name;
    ParamSet values;
};

struct PresetStoreRead {
    std::vector<Preset> presets;
    Message error;         // what made the store unreadable; it is then empty
    bool existed = false;  // a file was there
};

// "KFXP0003" for preset number 3.
std::string preset_store_base_name(int preset_number);
// The most presets a store of this plug-in can hold.
std::size_t max_presets(const PluginDefinition& definition);

PresetStoreRead read_preset_store(const PluginDefinition& definition, const std::filesystem::path& path);
// Writes the whole store anew; false (and the old file kept) on failure.
bool write_preset_store(const PluginDefinition& definition, const std::filesystem::path& path,
                        std::span<const Preset> presets);

}  // namespace fx
