#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace platform::file_system {
namespace fs = std::filesystem;
namespace {

constexpr long iso9660_magic = 0x9660;
constexpr long udf_magic = 0x15013346;
// Temporary files made on the way to a target carry this prefix.
constexpr std::string_view internal_prefix = "trv";

std::mutex settings_mutex;
fs::path chosen_temp_folder;
std::vector<fs::path> optical_prefixes;

// Absolute, without "." or ".." and without a trailing '/'; empty when the
// path is empty or the working folder is unknown.
fs::path normal(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::absolute(path, error).lexically_normal();
    if (error) return {};
    if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
    return result;
}

fs::path nearest_existing(fs::path path) {
    std::error_code error;
    while (!path.empty() && !fs::exists(path, error) && path.has_relative_path()) path = path.parent_path();
    return path;
}

bool starts_with(const fs::path& path, const fs::path& prefix) {
    return std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end()).first == prefix.end();
}

bool under_optical_prefix(const fs::path& path) {
    std::lock_guard lock(settings_mutex);
    return std::ranges::any_of(optical_prefixes, [&](const fs::path& prefix) { return starts_with(path, prefix); });
}

fs::path folder_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

std::string temp_name(std::string_view prefix, unsigned number) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", number & 0xFFFF);
    return std::string(prefix) + digits + ".TMP";
}

bool sync_path(const fs::path& path, int extra_flags) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
    if (fd < 0) return false;
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Returns 0 or the errno value of the failure.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // The file system cannot refuse an existing target by itself.
    std::error_code error;
    if (fs::exists(fs::symlink_status(to, error))) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Moves a fully written temporary file to its final name. The folder is
// synced too so the new name survives a crash; that sync is best effort.
bool commit(const fs::path& temp, const fs::path& target, bool replace) {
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
    if (year < 1980 || year > 2107) return std::nullopt;
    auto date = static_cast<std::uint32_t>(local.tm_mday | (local.tm_mon + 1) << 5 | (year - 1980) << 9);
    auto time = static_cast<std::uint32_t>(local.tm_sec / 2 | local.tm_min << 5 | local.tm_hour << 11);
    return date | time << 16;
}

std::uint64_t free_space(const fs::path& path) {
    fs::path existing = nearest_existing(normal(path));
    struct statvfs st {};
    if (existing.empty() || ::statvfs(existing.c_str(), &st) != 0) return 0;
    return std::uint64_t{st.f_bavail} * st.f_frsize;
}

void set_temp_folder(const fs::path& folder) {
    std::lock_guard lock(settings_mutex);
    chosen_temp_folder = folder;
}

fs::path temp_folder() {
    {
        std::lock_guard lock(settings_mutex);
        if (!chosen_temp_folder.empty()) return chosen_temp_folder;
    }
    const char* from_environment = std::getenv("TMPDIR");
    return from_environment && *from_environment ? fs::path(from_environment) : fs::path("/tmp");
}

std::optional<fs::path> make_temp_file(const fs::path& folder, std::string_view prefix) {
    if (prefix.find('/') != std::string_view::npos) return std::nullopt;
    // Start from a number that differs between processes, so they rarely
    // meet on the same names.
    static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::time(nullptr))};
    for (unsigned attempt = 0; attempt <= 0xFFFF; ++attempt) {
        fs::path candidate = folder / temp_name(prefix, next++);
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

bool copy_file(const fs::path& from, const fs::path& to, bool overwrite) {
    std::error_code error;
    if (!overwrite && fs::exists(fs::symlink_status(to, error))) return false;
    auto temp = make_temp_file(folder_of(to), internal_prefix);
    if (!temp) return false;
    bool copied = fs::copy_file(from, *temp, fs::copy_options::overwrite_existing, error) && commit(*temp, to, overwrite);
    if (!copied) fs::remove(*temp, error);
    return copied;
}

bool move_file(const fs::path& from, const fs::path& to) {
    int error = rename_no_replace(from, to);
    if (error != EXDEV) return error == 0;
    return copy_file(from, to, false) && delete_file(from);
}

bool delete_file(const fs::path& path) { return ::unlink(path.c_str()) == 0; }

bool replace_file(const fs::path& temp, const fs::path& target) { return commit(temp, target, true); }

bool is_optical_drive(const fs::path& path) {
    fs::path absolute = normal(path);
    if (absolute.empty()) return false;
    if (under_optical_prefix(absolute)) return true;
    struct statfs st {};
    if (::statfs(nearest_existing(absolute).c_str(), &st) != 0) return false;
    return st.f_type == iso9660_magic || st.f_type == udf_magic;
}

void set_optical_prefixes_for_test(std::vector<fs::path> prefixes) {
    for (auto& prefix : prefixes) prefix = normal(prefix);
    std::erase_if(prefixes, [](const fs::path& prefix) { return prefix.empty(); });
    std::lock_guard lock(settings_mutex);
    optical_prefixes = std::move(prefixes);
}

}  // namespace platform::file_system
