#pragma once

// Buffered file I/O on disk files and memory files, with navigation through
// RIFF chunks. WAV files, mix files and effect-settings files are read and
// written through it. Handles are 32-bit because packed records store them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/export.h"
#include "platform/files.h"
#include "platform/handles.h"

namespace platform::mmio {

using FourCC = std::uint32_t;

// Packs up to four characters, first character in the low byte, as they
// stand in a file; shorter codes are padded with spaces.
constexpr FourCC fourcc(std::string_view code) {
    FourCC value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        auto c = static_cast<unsigned char>(i < code.size() ? code[i] : ' ');
        value |= static_cast<FourCC>(c) << (8 * i);
    }
    return value;
}

inline constexpr FourCC riff_id = fourcc("RIFF");
inline constexpr FourCC list_id = fourcc("LIST");

enum class Error : std::uint32_t {
    None = 0,
    CannotOpen,
    InvalidHandle,
    InvalidParameter,
    OutOfMemory,
    ReadError,
    WriteError,
    ChunkNotFound,
    // A chunk header or a chunk's declared size runs past the end of its
    // parent chunk or of the file.
    Truncated,
    // A write found no room: the file system is full or the file reached the
    // largest size allowed. Given by flush and close.
    DiskFull,
};

// Write creates the file (emptying an existing one); ReadWrite opens an
// existing one.
enum class Mode { Read, Write, ReadWrite };
using Origin = files::Origin;

struct Opened {
    Handle handle = 0;
    Error error = Error::None;
};

inline constexpr std::size_t default_buffer_size = 8192;
inline constexpr std::size_t max_buffer_size = std::size_t{64} << 20;

// A buffer size of 0 reads and writes the file directly.
PLATFORM_API Opened open(const std::filesystem::path& file, Mode mode, std::size_t buffer_size = default_buffer_size);
// A memory file on a caller's block: it reads and writes the block's bytes
// in place and never grows it. The block must outlive the memory file.
PLATFORM_API Opened open_memory(Handle block, Mode mode);
// A memory file on an internal buffer that grows as it is written.
PLATFORM_API Opened create_memory();
// All bytes of an open file (meant for memory files), after flushing.
PLATFORM_API std::optional<std::vector<std::byte>> contents(Handle file);

// Byte counts are -1 on failure; a short read means the end of the file.
PLATFORM_API std::int64_t read(Handle file, std::span<std::byte> out);
PLATFORM_API std::int64_t write(Handle file, std::span<const std::byte> in);
// Reads up to `size` bytes at `offset` without copying them out: `use` gets
// them straight from the file's buffer while the file is held, and the
// position moves past them. The count handed over (short at the end of the
// file), or -1 on failure and when the file's buffer cannot hold `size`
// bytes (then `read` does the job).
using ViewUser = void (*)(void* context, std::span<const std::byte> bytes);
PLATFORM_API std::int64_t read_view(Handle file, std::uint64_t offset, std::size_t size, ViewUser use, void* context);
template <class Use>
std::int64_t read_view(Handle file, std::uint64_t offset, std::size_t size, Use&& use) {
    return read_view(
        file, offset, size,
        [](void* context, std::span<const std::byte> bytes) { (*static_cast<std::remove_reference_t<Use>*>(context))(bytes); },
        &use);
}
// Returns the new position, or -1 (position unchanged) when it would be
// negative. Seeking past the end is allowed; writing there fills the gap
// with zeros.
PLATFORM_API std::int64_t seek(Handle file, std::int64_t offset, Origin origin);
PLATFORM_API std::int64_t position(Handle file);
PLATFORM_API Error flush(Handle file);
// Flushes and closes; the handle is gone even when a write failed.
PLATFORM_API Error close(Handle file);

// A chunk: its header sits 8 bytes before data_offset. For RIFF and LIST
// chunks the first 4 data bytes hold the form or list type (fccType), and
// cksize counts them.
struct ChunkInfo {
    FourCC ckid = 0;
    std::uint32_t cksize = 0;
    FourCC fccType = 0;
    std::uint32_t data_offset = 0;
    std::uint32_t flags = 0;
};
static_assert(sizeof(ChunkInfo) == 20);

// Set on a chunk made by create_chunk until ascend has written its size.
inline constexpr std::uint32_t chunk_dirty = 0x1;

enum class Find {
    Current,  // take the chunk at the current position
    Chunk,    // the next chunk whose ckid matches
    Riff,     // the next RIFF chunk whose form type matches fccType
    List,     // the next LIST chunk whose list type matches fccType
};
enum class ChunkKind { Chunk, Riff, List };

// Looks for a chunk from the current position on, inside the parent's data
// when a parent is given. On success `chunk` describes it and the position is
// at the start of its data (past the type of a RIFF or LIST chunk); on failure
// the position does not move.
PLATFORM_API Error descend(Handle file, ChunkInfo& chunk, const ChunkInfo* parent, Find find);
// Moves past the end of the chunk and its pad byte. A chunk made by
// create_chunk ends at the current position: its size is written into its
// header and an odd size gets its pad byte.
PLATFORM_API Error ascend(Handle file, ChunkInfo& chunk);
// Writes a chunk header with size 0 at the current position: for ChunkKind
// Chunk with chunk.ckid, for Riff and List followed by chunk.fccType.
PLATFORM_API Error create_chunk(Handle file, ChunkInfo& chunk, ChunkKind kind);

// Test seams: after `bytes` more bytes have been read (written) through this
// interface, every further read (write) fails, until cleared with a negative
// value. Chunk headers count too.
PLATFORM_API void fail_reads_after(std::int64_t bytes);
PLATFORM_API void fail_writes_after(std::int64_t bytes);

}  // namespace platform::mmio
