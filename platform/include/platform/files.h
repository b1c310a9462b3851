#pragma once

// Plain files: an RAII file object for code inside the platform layer, and
// 32-bit file handles that other libraries (plug-ins among them) receive and
// read and write through.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/export.h"
#include "platform/handles.h"

namespace platform::files {

enum class Access { Read, Write, ReadWrite };
enum class Origin { Begin, Current, End };

// An open regular file, closed when the object goes. Byte counts are -1 on
// failure; a short count means the end of the file was reached.
class PLATFORM_API File {
public:
    File() = default;
    // Opens an existing regular file (for writing also a device); an invalid
    // object on failure. A pipe is refused at once.
    static File open(const std::filesystem::path& path, Access access);
    // Creates the file, or empties an existing one, for reading and writing.
    static File create(const std::filesystem::path& path);

    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    explicit operator bool() const { return fd_ >= 0; }

    // At the file position, which moves past the bytes transferred.
    std::int64_t read(std::span<std::byte> out);
    std::int64_t write(std::span<const std::byte> in);
    // At an absolute offset; the file position does not move.
    std::int64_t read_at(std::int64_t offset, std::span<std::byte> out);
    std::int64_t write_at(std::int64_t offset, std::span<const std::byte> in);

    // Returns the new position, or -1 (position unchanged) when it would be
    // negative.
    std::int64_t seek(std::int64_t offset, Origin origin);
    std::int64_t size() const;
    // Forces the contents to the storage device.
    bool sync();
    // Closes now and reports whether the system accepted every write.
    bool close();

private:
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Handle interface. Every call refuses a zero, stale or foreign handle with
// its error result (0, -1 or false).
PLATFORM_API Handle open(const std::filesystem::path& path, Access access);
PLATFORM_API Handle create(const std::filesystem::path& path);
PLATFORM_API std::int64_t read(Handle file, std::span<std::byte> out);
PLATFORM_API std::int64_t write(Handle file, std::span<const std::byte> in);
PLATFORM_API std::int64_t seek(Handle file, std::int64_t offset, Origin origin);
PLATFORM_API std::int64_t size(Handle file);
PLATFORM_API bool close(Handle file);

}  // namespace platform::files
