/*
 * Wraps POSIX and std::filesystem calls for temporary files, crash-safe copying and replacing,
 * free space, DOS timestamps and optical media detection. Writes go to a temporary file created
 * with O_EXCL in the target's folder; commit syncs it, renames it onto the target and then syncs
 * the folder. Temporary names embed the creating process id, so remove_stale_temp_files can delete
 * the ones whose process has ended. One mutex guards the chosen temp folder and the optical prefix
 * list, which other threads may read at any time.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace platform::file_system {
namespace fs = std::filesystem;
namespace {

// Compared with the f_type that statfs reports; a file system of either kind counts as optical.
constexpr long iso9660_magic = 0x9660;
constexpr long udf_magic = 0x15013346;
// Temporary files made on the way to a target carry this prefix.
constexpr std::string_view internal_prefix = "trv";

// Guards chosen_temp_folder and optical_prefixes.
std::mutex settings_mutex;
fs::path chosen_temp_folder;
std::vector<fs::path> optical_prefixes;

// Absolute, without "." or ".." and without a trailing '/'; empty when the
// path is empty or the working folder is unknown.
fs::path normal(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::absolute(path, error).lexically_normal();
    if (error) return {};
    // lexically_normal keeps a trailing separator as an empty last element, so "/a/b/../c/"
    // becomes "/a/c/" and then "/a/c". The root "/" has no relative path and stays as it is.
    if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
    return result;
}

// Climbs toward the root until a path exists, so "/x/y/z" gives "/x" when only "/x" exists. It
// stops at the root even if the root does not exist, and it returns empty input unchanged.
fs::path nearest_existing(fs::path path) {
    std::error_code error;
    while (!path.empty() && !fs::exists(path, error) && path.has_relative_path()) path = path.parent_path();
    return path;
}

bool starts_with(const fs::path& path, const fs::path& prefix) {
    // Compares whole path elements rather than characters, so "/a/bc" does not start with "/a/b".
    return std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end()).first == prefix.end();
}

bool under_optical_prefix(const fs::path& path) {
    std::lock_guard lock(settings_mutex);
    return std::ranges::any_of(optical_prefixes, [&](const fs::path& prefix) { return starts_with(path, prefix); });
}

fs::path folder_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

constexpr std::string_view temp_suffix = ".TMP";
// Matches the "%04X" in temp_file_name; number & 0xFFFF never needs more than four hex digits.
constexpr std::size_t temp_number_digits = 4;
// Bounds the symlink walk in final_path, so a loop of links cannot run forever.
constexpr int max_link_depth = 40;

// Only upper-case hex is accepted, because that is what "%X" writes.
bool is_temp_number(std::string_view digits) {
    return digits.size() == temp_number_digits && std::ranges::all_of(digits, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

// The process id in a name made by temp_file_name with this prefix.
std::optional<pid_t> temp_file_owner(std::string_view name, std::string_view prefix) {
    // For example, "trv4321-001A.TMP" with prefix "trv" yields 4321, while "trv-001A.TMP" fails
    // because no digits come before the dash.
    if (!name.starts_with(prefix) || !name.ends_with(temp_suffix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    name.remove_suffix(temp_suffix.size());
    std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || !is_temp_number(name.substr(dash + 1))) return std::nullopt;
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
    // Zero and negative ids are rejected because kill treats them as process groups rather than
    // one process.
    if (error != std::errc{} || end != name.data() + dash || pid <= 0) return std::nullopt;
    return pid;
}

// Only "no such process" proves that a process is gone; a process of
// another user answers EPERM and still runs.
bool process_ended(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The permission bits of an existing regular file.
std::optional<mode_t> permissions_of(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Masking with 0777 drops the setuid, setgid and sticky bits, and only regular files qualify.
    return st.st_mode & 0777;
}

bool sync_path(const fs::path& path, int extra_flags) {
    // extra_flags is O_DIRECTORY when a folder is synced.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
    if (fd < 0) return false;
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Returns 0 or the errno value of the failure.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS means the file system or the kernel does not support RENAME_NOREPLACE, so
    // the code falls back to a check followed by a plain rename. Any other errno is a real
    // failure.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // The file system cannot refuse an existing target by itself.
    std::error_code error;
    // symlink_status makes a dangling link at the target count as existing.
    if (fs::exists(fs::symlink_status(to, error))) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Moves a fully written temporary file to its final name. The folder is
// synced too so the new name survives a crash; that sync is best effort.
bool commit(const fs::path& temp, const fs::path& target, bool replace) {
    // The data is synced before the rename, so the final name never points at content that a crash
    // could lose.
    if (!sync_path(temp, 0)) return false;
    bool renamed = replace ? ::rename(temp.c_str(), target.c_str()) == 0 : rename_no_replace(temp, target) == 0;
    if (renamed) sync_path(folder_of(target), O_DIRECTORY);
    return renamed;
}

}  // namespace

std::optional<std::uint32_t> dos_date_time(const fs::path& path) {
    struct stat st {};
    std::tm local{};
    if (::stat(path.c_str(), &st) != 0 || !::localtime_r(&st.st_mtime, &local)) return std::nullopt;
    int year = local.tm_year + 1900;
    // The year is stored as a 7-bit offset from 1980, so only years 1980 to 2107 fit.
    if (year < 1980 || year > 2107) return std::nullopt;
    auto date = static_cast<std::uint32_t>(local.tm_mday | (local.tm_mon + 1) << 5 | (year - 1980) << 9);
    // Seconds are stored halved: 14:30:46 packs as 23 | 30<<5 | 14<<11 = 29655. The time goes in
    // the high 16 bits and the date in the low 16.
    auto time = static_cast<std::uint32_t>(local.tm_sec / 2 | local.tm_min << 5 | local.tm_hour << 11);
    return date | time << 16;
}

std::uint64_t free_space(const fs::path& path) {
    fs::path existing = nearest_existing(normal(path));
    struct statvfs st {};
    if (existing.empty() || ::statvfs(existing.c_str(), &st) != 0) return 0;
    // f_bavail counts the blocks an unprivileged user may use. Any failure yields 0, the same as a
    // full disk.
    return std::uint64_t{st.f_bavail} * st.f_frsize;
}

void set_temp_folder(const fs::path& folder) {
    std::lock_guard lock(settings_mutex);
    chosen_temp_folder = folder;
}

// The chosen folder comes first, then a non-empty TMPDIR, then "/tmp". The lock is released before
// the environment is read.
fs::path temp_folder() {
    {
        std::lock_guard lock(settings_mutex);
        if (!chosen_temp_folder.empty()) return chosen_temp_folder;
    }
    const char* from_environment = std::getenv("TMPDIR");
    return from_environment && *from_environment ? fs::path(from_environment) : fs::path("/tmp");
}

std::string temp_file_name(std::string_view prefix, unsigned number) {
    char owner_and_number[32];
    // With prefix "trv", process id 4321 and number 26, the result is "trv4321-001A.TMP".
    std::snprintf(owner_and_number, sizeof owner_and_number, "%d-%04X", static_cast<int>(::getpid()), number & 0xFFFF);
    return std::string(prefix) + owner_and_number + std::string(temp_suffix);
}

std::optional<fs::path> make_temp_file(const fs::path& folder, std::string_view prefix) {
    if (prefix.find('/') != std::string_view::npos) return std::nullopt;
    // The counter is shared by all callers and threads, and it wraps with the 0xFFFF mask. 65536
    // attempts cover every name available to this process.
    static std::atomic<unsigned> next{0};
    for (unsigned attempt = 0; attempt <= 0xFFFF; ++attempt) {
        fs::path candidate = folder / temp_file_name(prefix, next++);
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a name clash is retried; a missing folder or a permission error ends the search at
        // once.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

std::size_t remove_stale_temp_files(const fs::path& folder, std::string_view prefix) {
    std::error_code error;
    std::size_t removed = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        auto owner = temp_file_owner(entry.path().filename().native(), prefix);
        // A file is deleted only when its name parses, its owner process no longer exists, and the
        // entry itself is a regular file rather than a link.
        if (!owner || !process_ended(*owner) || !fs::is_regular_file(entry.symlink_status(error))) continue;
        if (delete_file(entry.path())) ++removed;
    }
    return removed;
}

fs::path final_path(const fs::path& path) {
    fs::path current = path;
    std::error_code error;
    for (int depth = 0; depth < max_link_depth && fs::is_symlink(fs::symlink_status(current, error)); ++depth) {
        fs::path next = fs::read_symlink(current, error);
        if (error) break;
        // A relative link target is resolved against the folder holding the link. The result may
        // not exist if the last link dangles.
        current = next.is_absolute() ? next : folder_of(current) / next;
    }
    return current;
}

std::optional<fs::path> make_temp_file_beside(const fs::path& target) {
    // Links are resolved first so the temporary file lands on the same file system as the real
    // file, where rename can replace it.
    fs::path final = final_path(target);
    auto temp = make_temp_file(folder_of(final), internal_prefix);
    // The owner must still be able to write it, whatever the target allows.
    if (auto mode = permissions_of(final); temp && mode) ::chmod(temp->c_str(), *mode | S_IRUSR | S_IWUSR);
    return temp;
}

bool same_file(const fs::path& a, const fs::path& b) {
    if (a.empty() || b.empty()) return false;
    struct stat first {}, second {};
    bool first_exists = ::stat(a.c_str(), &first) == 0;
    bool second_exists = ::stat(b.c_str(), &second) == 0;
    // When either path exists, only identical device and inode numbers match, so hard links are
    // equal and an existing path never equals a missing one. When neither exists, the weakly
    // canonical paths are compared.
    if (first_exists || second_exists)
        return first_exists && second_exists && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    std::error_code error;
    fs::path resolved_a = fs::weakly_canonical(fs::absolute(a, error), error);
    if (error) return false;
    fs::path resolved_b = fs::weakly_canonical(fs::absolute(b, error), error);
    return !error && resolved_a == resolved_b;
}

bool copy_file(const fs::path& from, const fs::path& to, bool overwrite) {
    std::error_code error;
    if (!overwrite && fs::exists(fs::symlink_status(to, error))) return false;
    auto temp = make_temp_file(folder_of(to), internal_prefix);
    if (!temp) return false;
    // Copying into a temporary file in the target's folder means the target never appears half
    // written. If the copy or the commit fails, the temporary file is removed.
    bool copied = fs::copy_file(from, *temp, fs::copy_options::overwrite_existing, error) && commit(*temp, to, overwrite);
    if (!copied) fs::remove(*temp, error);
    return copied;
}

bool move_file(const fs::path& from, const fs::path& to) {
    int error = rename_no_replace(from, to);
    // Only EXDEV, a move across file systems, falls back to copy and delete; every other result is
    // final.
    if (error != EXDEV) return error == 0;
    return copy_file(from, to, false) && delete_file(from);
}

bool delete_file(const fs::path& path) { return ::unlink(path.c_str()) == 0; }

bool replace_file(const fs::path& temp, const fs::path& target) {
    fs::path final = final_path(target);
    // The target's permissions carry over to the replacement. With no existing regular target, the
    // temporary file keeps its own mode.
    if (auto mode = permissions_of(final); mode && ::chmod(temp.c_str(), *mode) != 0) return false;
    // Committing to the resolved path replaces the file that a symlink points to and leaves the
    // link itself in place.
    return commit(temp, final, true);
}

bool is_optical_drive(const fs::path& path) {
    fs::path absolute = normal(path);
    if (absolute.empty()) return false;
    // Test prefixes are checked before statfs, so a test can mark any folder as optical.
    if (under_optical_prefix(absolute)) return true;
    struct statfs st {};
    // A path that does not exist yet is judged by the file system of its nearest existing
    // ancestor.
    if (::statfs(nearest_existing(absolute).c_str(), &st) != 0) return false;
    return st.f_type == iso9660_magic || st.f_type == udf_magic;
}

void set_optical_prefixes_for_test(std::vector<fs::path> prefixes) {
    // Prefixes are normalized like the paths they are matched against, and entries whose
    // normalization fails are dropped before the lock is taken.
    for (auto& prefix : prefixes) prefix = normal(prefix);
    std::erase_if(prefixes, [](const fs::path& prefix) { return prefix.empty(); });
    std::lock_guard lock(settings_mutex);
    optical_prefixes = std::move(prefixes);
}

}  // namespace platform::file_system
