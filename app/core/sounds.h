#pragma once

// The registered sounds as the program and kvmix name them.

#include <cstdint>
#include <filesystem>
#include <string>

namespace core {

// Registers the file (its absolute path) unless it is registered already; the
// engine's code.
std::int32_t register_sound(const std::filesystem::path& file, std::uint32_t& sound);

// The file the user gave for the sound (the source of a working copy), empty
// for an unknown handle.
std::string sound_name(std::uint32_t sound);

// Unregisters the sound with all its elements, the locked ones included,
// and empties the undo store; 0, or the engine's code with the mix as it was.
std::int32_t suppress_sound(std::uint32_t sound);

// True when writing `file` would overwrite the file of a registered sound.
bool is_sound_of_mix(const std::filesystem::path& file);

}  // namespace core
