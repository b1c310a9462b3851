#pragma once

// The 44-byte header of a PCM WAV file: the RIFF header, a 16-byte format
// chunk and the header of the data chunk whose bytes follow it; as bytes, or
// written through mmio with the sizes filled in at the end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "platform/export.h"
#include "platform/handles.h"
#include "platform/mmio.h"

namespace platform::wave {

inline constexpr std::size_t pcm_header_bytes = 44;
inline constexpr std::size_t format_chunk_bytes = 16;
// Where the two sizes stand, for writers that fill them in at the end.
inline constexpr std::size_t riff_size_offset = 4;
inline constexpr std::size_t data_size_offset = 40;

using PcmHeader = std::array<std::byte, pcm_header_bytes>;

// `format` is the format chunk's data as it stands in the file. The RIFF size
// is the 36 header bytes after it plus `data_bytes`, with no pad byte counted.
PLATFORM_API PcmHeader pcm_header(std::span<const std::byte, format_chunk_bytes> format, std::uint32_t data_bytes);

// For the PCM format records, whose fields have the format chunk's layout.
template <class Format>
concept FormatChunkRecord = sizeof(Format) == format_chunk_bytes && std::is_trivially_copyable_v<Format>;

template <FormatChunkRecord Format>
std::span<const std::byte, format_chunk_bytes> format_chunk_of(const Format& format) {
    return std::as_bytes(std::span<const Format, 1>(&format, 1));
}

template <FormatChunkRecord Format>
PcmHeader pcm_header(const Format& format, std::uint32_t data_bytes) {
    return pcm_header(format_chunk_of(format), data_bytes);
}

// The chunks of a PCM WAV file written through mmio: begin() writes the
// header at the current position with the sizes open, end() writes the sizes
// of what was written after it and the data's pad byte.
class PcmChunks {
public:
    PLATFORM_API bool begin(Handle file, std::span<const std::byte, format_chunk_bytes> format);
    template <FormatChunkRecord Format>
    bool begin(Handle file, const Format& format) {
        return begin(file, format_chunk_of(format));
    }
    // Tries both sizes even when the first fails.
    PLATFORM_API bool end(Handle file);

private:
    mmio::ChunkInfo riff_{};
    mmio::ChunkInfo data_{};
};

}  // namespace platform::wave
