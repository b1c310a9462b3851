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

}  // namespace core
