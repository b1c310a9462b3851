#pragma once

// File-system services: file dates, free space, temporary files, copying,
// moving and replacing files, and recognising read-only optical media.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace platform::file_system {

// The last write time of a file in local time, packed as an MS-DOS date (low
// 16 bits: day | month << 5 | (year - 1980) << 9) and time (high 16 bits:
// seconds / 2 | minute << 5 | hour << 11). Empty when the file cannot be
// examined or its date lies outside 1980..2107.
PLATFORM_API std::optional<std::uint32_t> dos_date_time(const std::filesystem::path& path);

// Bytes available to an unprivileged user on the volume holding the path
// (the nearest existing folder above it when it does not exist); 0 when
// unknown.
PLATFORM_API std::uint64_t free_space(const std::filesystem::path& path);

// The process-wide temporary folder: the one set by the application, else
// $TMPDIR, else /tmp. An empty path clears the setting.
PLATFORM_API void set_temp_folder(const std::filesystem::path& folder);
PLATFORM_API std::filesystem::path temp_folder();

// The name of a temporary file of this process: "<prefix><pid>-XXXX.TMP"
// (XXXX: the number as four hex digits). The owner's process id in the name
// lets a later process tell files left by a dead one from files in use.
PLATFORM_API std::string temp_file_name(std::string_view prefix, unsigned number);

// Creates a new empty file with a temp_file_name in the folder and returns
// its path; empty when none could be created.
PLATFORM_API std::optional<std::filesystem::path> make_temp_file(const std::filesystem::path& folder,
                                                                 std::string_view prefix);

// Deletes the regular files in the folder named "<prefix><pid>-XXXX.TMP"
// whose process no longer runs. Files of running processes and every other
// name stay. Returns the number of files deleted.
PLATFORM_API std::size_t remove_stale_temp_files(const std::filesystem::path& folder, std::string_view prefix);

// The file a save to this path really writes: the end of a chain of symbolic
// links (relative links taken from the link's folder), else the path itself.
PLATFORM_API std::filesystem::path final_path(const std::filesystem::path& path);

// A new temporary file (prefix "trv") beside the final path of the target,
// readable by no one the existing target does not admit. Write it, then put
// it in place with replace_file.
PLATFORM_API std::optional<std::filesystem::path> make_temp_file_beside(const std::filesystem::path& target);

// True when both paths name one file: the same device and inode when both
// exist, the same resolved path when neither does, else false.
PLATFORM_API bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Copies through a temporary file beside the target, so a failed copy leaves
// an existing target as it was. Without `overwrite` an existing target is
// refused.
PLATFORM_API bool copy_file(const std::filesystem::path& from, const std::filesystem::path& to, bool overwrite);
// Renames, or copies and then deletes the source when the target is on
// another volume. Refuses an existing target; the source stays whenever the
// move did not complete.
PLATFORM_API bool move_file(const std::filesystem::path& from, const std::filesystem::path& to);
PLATFORM_API bool delete_file(const std::filesystem::path& path);

// Puts a completely written temporary file under the target's name in one
// step, after forcing its contents to disk. A target that is a symbolic link
// stays one: the file it leads to is replaced. An existing file's permission
// bits carry over to the new version. Both must be on one volume (make the
// temporary file with make_temp_file_beside). On failure the target is
// untouched and the temporary file is left for the caller.
PLATFORM_API bool replace_file(const std::filesystem::path& temp, const std::filesystem::path& target);

// True when the path (or the nearest existing folder above it) lies on a
// read-only optical file system (ISO 9660 or UDF).
PLATFORM_API bool is_optical_drive(const std::filesystem::path& path);
// Test seam: paths under these prefixes count as optical drives. An empty
// list clears it.
PLATFORM_API void set_optical_prefixes_for_test(std::vector<std::filesystem::path> prefixes);

}  // namespace platform::file_system
