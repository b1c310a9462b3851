#pragma once

// Writing a file so that a failure never costs the user the previous one.

#include <filesystem>
#include <functional>
#include <span>

namespace core {

// Writes the bytes to a temporary file beside `file` and renames it over
// `file`. `before_replace` runs once the bytes are written (a backup copy of
// the old file); when it fails the old file stays. False, and the old file
// as it was, on any failure.
bool write_file_safely(const std::filesystem::path& file, std::span<const std::byte> bytes,
                       const std::function<bool()>& before_replace = {});

}  // namespace core
