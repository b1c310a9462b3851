#pragma once

// A destination written under a temporary name beside it and put in its
// place only when complete, so a failed or cancelled operation leaves an
// earlier file of that name as it was and nothing half-written behind.

#include <filesystem>
#include <optional>

namespace trvavi {

class PendingFile {
public:
    // Nothing when no file can be made in the destination's folder.
    static std::optional<PendingFile> beside(const std::filesystem::path& destination);

    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    const std::filesystem::path& path() const { return temporary_; }
    // Moves the written file to the destination; false when that fails.
    bool commit();

private:
    PendingFile(std::filesystem::path temporary, std::filesystem::path destination);
    std::filesystem::path temporary_;
    std::filesystem::path destination_;
};

}  // namespace trvavi
