/*
 * Builds canonical PCM WAVE headers in memory, and writes the same RIFF, format and data chunks
 * through the mmio chunk calls. pcm_header lays out the fixed header with little-endian sizes
 * around a caller-supplied format chunk. PcmChunks::begin opens the RIFF and data chunks, writes
 * the format chunk between them and leaves the data chunk open. PcmChunks::end is then called
 * after the samples to close both chunks.
 */
#include "platform/wave_header.h"

#include <algorithm>
#include <string_view>

namespace platform::wave {
namespace {

void put_u32(PcmHeader& header, std::size_t at, std::uint32_t value) {
    // Stores the value little-endian, low byte first, as RIFF requires.
    for (std::size_t i = 0; i < 4; ++i) header[at + i] = static_cast<std::byte>(value >> (8 * i));
}

void put_id(PcmHeader& header, std::size_t at, std::string_view id) {
    // Copies the characters only, with no terminator. "WAVEfmt " fills both the form type and the
    // format chunk id in one write.
    std::ranges::transform(id, header.begin() + static_cast<std::ptrdiff_t>(at),
                           [](char c) { return static_cast<std::byte>(c); });
}

}  // namespace

PcmHeader pcm_header(std::span<const std::byte, format_chunk_bytes> format, std::uint32_t data_bytes) {
    PcmHeader header{};
    put_id(header, 0, "RIFF");
    // The RIFF size excludes its own 8-byte id and size field, so it is the header past them plus
    // the data bytes.
    put_u32(header, riff_size_offset, static_cast<std::uint32_t>(pcm_header_bytes - 8) + data_bytes);
    put_id(header, 8, "WAVEfmt ");
    put_u32(header, 16, format_chunk_bytes);
    std::ranges::copy(format, header.begin() + 20);
    put_id(header, 36, "data");
    put_u32(header, data_size_offset, data_bytes);
    return header;
}

bool PcmChunks::begin(Handle file, std::span<const std::byte, format_chunk_bytes> format) {
    riff_ = {.fccType = mmio::fourcc("WAVE")};
    mmio::ChunkInfo format_info{.ckid = mmio::fourcc("fmt ")};
    data_ = {.ckid = mmio::fourcc("data")};
    // Each step runs only if the previous one succeeded. The format chunk is closed at once, while
    // the data chunk stays open for sample writes until end.
    return mmio::create_chunk(file, riff_, mmio::ChunkKind::Riff) == mmio::Error::None &&
           mmio::create_chunk(file, format_info, mmio::ChunkKind::Chunk) == mmio::Error::None &&
           mmio::write(file, format) == static_cast<std::int64_t>(format.size()) &&
           mmio::ascend(file, format_info) == mmio::Error::None &&
           mmio::create_chunk(file, data_, mmio::ChunkKind::Chunk) == mmio::Error::None;
}

bool PcmChunks::end(Handle file) {
    // Both ascends run even if the first fails, so the RIFF chunk is still closed.
    const bool data_sized = mmio::ascend(file, data_) == mmio::Error::None;
    const bool riff_sized = mmio::ascend(file, riff_) == mmio::Error::None;
    return data_sized && riff_sized;
}

}  // namespace platform::wave
