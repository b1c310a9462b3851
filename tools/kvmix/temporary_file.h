#pragma once

// A file of this process in the temporary folder ("trv<pid>-XXXX.TMP", which
// the engine clears away at open once the process has ended), removed when
// the object goes, on every way out of a command.

#include <filesystem>
#include <optional>

namespace kvmix {

class TemporaryFile {
public:
    // A new empty file; nothing when none can be made.
    static std::optional<TemporaryFile> make();

    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    void remove();

    std::filesystem::path path_;
};

}  // namespace kvmix
