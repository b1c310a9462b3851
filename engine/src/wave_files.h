#pragma once

// Writing sound files: PCM WAV output and the stereo-to-mono conversion. Every conversion writes a new
// file and leaves the files it reads untouched.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/wave_header.h"
#include "progress_window.h"
#include "trv_errors.h"
#include "wave_probe.h"

namespace trv {

// The buffer for writing a long sound file: the file system takes whole
// pages at a time far more cheaply than writes that end inside a page.
inline constexpr std::size_t long_file_buffer = std::size_t{1} << 20;

// A PCM WAV file being written: the RIFF header, the format chunk and an open
// data chunk whose size is written by finish().
class WaveWriter {
public:
    static std::optional<WaveWriter> create(const std::filesystem::path& path, const TrvPcmFormat& format,
                                            std::size_t buffer_size = platform::mmio::default_buffer_size);
    // False on a failed or short write.
    bool write(std::span<const std::byte> bytes);
    // Writes the chunk sizes and closes the file; false when anything failed.
    bool finish();
    std::uint32_t data_bytes() const { return data_bytes_; }

private:
    WaveWriter(MmioFile file, platform::wave::PcmChunks chunks) : file_(std::move(file)), chunks_(chunks) {}
    MmioFile file_;
    platform::wave::PcmChunks chunks_;
    std::uint32_t data_bytes_ = 0;
};

// A file that is deleted when the object goes, unless kept.
class TemporaryFile {
public:
    TemporaryFile() = default;
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFile() { remove(); }
    TemporaryFile(TemporaryFile&& other) noexcept : path_(other.keep()) {}
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    explicit operator bool() const { return !path_.empty(); }
    std::filesystem::path keep() { return std::exchange(path_, {}); }
    void remove();

private:
    std::filesystem::path path_;
};

// A new temporary file beside the target (beside the file it leads to when it
// is a symbolic link), for writing the target safely.
std::optional<TemporaryFile> temporary_file_beside(const std::filesystem::path& target);

class Stream;
// Writes the target through a temporary file beside it that replaces the
// target only once `write` has filled it without error (0) and it closed
// cleanly. Returns write's error, `cannot_create` when the temporary file
// cannot be made or 8; the target is untouched on failure.
std::int32_t save_through_temporary_file(const std::filesystem::path& target,
                                         const std::function<std::int32_t(Stream&)>& write,
                                         std::int32_t cannot_create = err_disk_write);

// Writes the average of the two channels of a stereo PCM WAV file (8, 16 or
// 24 bits) into a new mono WAV file. Returns 0, 11 or 8.
std::int32_t write_mono_average(const std::filesystem::path& source, const WaveInfo& probed,
                                const std::filesystem::path& destination);

// True for a stereo PCM layout write_mono_average handles.
bool averages_to_mono(const TrvPcmFormat& source, const TrvPcmFormat& target);

}  // namespace trv
