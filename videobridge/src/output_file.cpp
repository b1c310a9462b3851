/*
 * Reserves a randomly named temporary file in the destination's folder so output can be written
 * there and moved into place with one rename. The name is claimed with O_EXCL and retried up to
 * 100 times on collisions. The descriptor is closed at once, and the file is written later through
 * its path. Until commit succeeds, the destructor deletes the file; a move hands that duty to the
 * new object.
 */
#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <utility>

namespace trvavi {
namespace {

constexpr int name_attempts = 100;

std::string random_suffix(std::mt19937& generator) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string suffix;
    // Eight hex digits, giving names like trv0123abcd.tmp.
    for (int i = 0; i < 8; ++i) suffix += digits[generator() % 16];
    return suffix;
}

}  // namespace

std::optional<PendingFile> PendingFile::beside(const std::filesystem::path& destination) {
    // A path ending in a separator names no file.
    if (destination.filename().empty()) return std::nullopt;
    std::filesystem::path folder = destination.parent_path();
    // A bare file name goes into the working directory.
    if (folder.empty()) folder = ".";
    std::mt19937 generator(std::random_device{}());
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        std::filesystem::path candidate = folder / ("trv" + random_suffix(generator) + ".tmp");
        // Made with the permissions a new file of the user gets.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL fails with EEXIST when the name is taken, so an existing file is never reused.
        if (fd >= 0) {
            ::close(fd);
            return PendingFile(std::move(candidate), destination);
        }
        // Only a name collision is retried; any other error, such as a missing folder, ends the
        // search.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

PendingFile::PendingFile(std::filesystem::path temporary, std::filesystem::path destination)
    : temporary_(std::move(temporary)), destination_(std::move(destination)) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : temporary_(std::exchange(other.temporary_, {})), destination_(std::move(other.destination_)) {}

PendingFile::~PendingFile() {
    std::error_code ignored;
    if (!temporary_.empty()) std::filesystem::remove(temporary_, ignored);
}

bool PendingFile::commit() {
    std::error_code error;
    // Both paths share a folder, so the rename stays on one file system and replaces any existing
    // destination.
    std::filesystem::rename(temporary_, destination_, error);
    if (error) return false;
    // Cleared so that the destructor no longer deletes the file, now at the destination.
    temporary_.clear();
    return true;
}

}  // namespace trvavi
