/*
 * Owns one file made in the temporary folder under the "trv" prefix and deletes it when the object
 * is destroyed or assigned over by a move. A moved-from object holds an empty path, which remove
 * treats as nothing to delete.
 */
#include "temporary_file.h"

#include <utility>

#include "platform/file_system.h"

namespace kvmix {

namespace file_system = platform::file_system;

std::optional<TemporaryFile> TemporaryFile::make() {
    auto made = file_system::make_temp_file(file_system::temp_folder(), "trv");
    if (!made) return std::nullopt;
    return TemporaryFile(std::move(*made));
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    // The self-move check keeps the file from being deleted and then kept as the object's own
    // path.
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TemporaryFile::~TemporaryFile() { remove(); }

void TemporaryFile::remove() {
    if (!path_.empty()) file_system::delete_file(path_);
    path_.clear();
}

}  // namespace kvmix
