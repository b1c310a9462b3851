#pragma once

// Reading WAV files inside the platform layer: the virtual input plays one,
// the disc device plays a folder of them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/devices.h"
#include "platform/mmio.h"

namespace platform::detail {

// Closes a buffered file handle when it goes.
class MmioFile {
public:
    explicit MmioFile(Handle handle) : handle_(handle) {}
    MmioFile(MmioFile&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
    MmioFile& operator=(MmioFile&&) = delete;
    ~MmioFile() {
        if (handle_) mmio::close(handle_);
    }
    Handle get() const { return handle_; }

private:
    Handle handle_;
};

// A RIFF WAVE file positioned at its sample data, with the format as stored:
// each caller decides what it can play.
struct WavFile {
    MmioFile file;
    devices::PcmFormat format;
    mmio::ChunkInfo data;
};

std::optional<WavFile> open_wav(const std::filesystem::path& path,
                                std::size_t buffer_size = mmio::default_buffer_size);

}  // namespace platform::detail
