#pragma once

// Writes a PCM WAV file: the header first as for no data, the sample
// data after it, the lengths filled in at the end.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "trv_records.h"

namespace trvavi {

class WaveWriter {
public:
    // Nothing when the file cannot be created.
    static std::optional<WaveWriter> create(const std::filesystem::path& path, const TrvPcmFormat& format);

    bool write(std::span<const std::uint8_t> bytes);
    // Fills in the lengths and closes the file.
    bool finish();

private:
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    explicit WaveWriter(std::FILE* file) : file_(file) {}
    std::unique_ptr<std::FILE, Close> file_;
    std::uint32_t data_bytes_ = 0;
};

}  // namespace trvavi
