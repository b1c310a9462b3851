#pragma once

// Opening and saving mix files for the program and kvmix: a sound that is not
// at its stored path is looked for by name beside the mix, then the caller is
// asked where it is, before its elements are given up; a save can first keep
// the previous file as a backup.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace core {

// A sound the mix names is neither at its stored path nor beside the mix:
// the file to use instead, or nothing to leave its elements out.
using LocateSound = std::function<std::optional<std::filesystem::path>(const std::string& stored_path)>;

// trvLoad of the file with the beside-the-mix lookup; the engine's code.
std::int32_t load_mix(const std::filesystem::path& file, std::uint32_t track_limit, const LocateSound& locate);

// Copies the file to the same name with the extension given (".~AM" for a
// mix, ".~AP" for a project), replacing an older backup. True when there was
// nothing to copy or the copy is complete; a failed copy leaves the previous
// backup as it was.
bool make_backup_copy(const std::filesystem::path& file, std::string_view backup_extension);

// The name the title shows for a file: its file name without the folder.
std::string document_name(const std::filesystem::path& file);

}  // namespace core
