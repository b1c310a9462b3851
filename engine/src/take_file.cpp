// The file a take is written into: a temporary WAV file on disk or a memory
// file, its header written once the take is finished.

#include <algorithm>

#include "platform/file_system.h"
#include "recording_internal.h"
#include "working_copy.h"

namespace trv::recording {
namespace {

constexpr std::size_t take_write_buffer = 17684;
constexpr std::size_t silence_piece = 128;
constexpr std::size_t read_buffer = 65536;
const TrvPcmFormat quad_take_format = pcm_format(2, 44100, 16);

}  // namespace

TemporaryFile new_take_file(const Recording& r) {
    auto made = platform::file_system::make_temp_file(r.temp_path.empty() ? working_copy_folder() : r.temp_path, "trv");
    return made ? TemporaryFile(*made) : TemporaryFile{};
}

TakeSource open_take(const Input& input, std::uint64_t offset) {
    TakeSource source;
    if (input.memory_take) {
        source.handle = input.kept;
    } else {
        source.owned = MmioFile::open(input.temp.path(), mmio::Mode::Read, read_buffer);
        source.handle = source.owned.get();
    }
    if (source.handle && mmio::seek(source.handle, static_cast<std::int64_t>(offset), mmio::Origin::Begin) !=
                             static_cast<std::int64_t>(offset))
        source.handle = 0;
    return source;
}

namespace {

void close_kept(Input& input) {
    if (input.kept) mmio::close(input.kept);
    input.kept = 0;
}

}  // namespace

// Drops the take being written and any finished one.
void discard_take(Input& input) {
    if (input.file) mmio::close(input.file);
    input.file = 0;
    close_kept(input);
    input.take_ready = false;
    input.bytes_recorded = 0;
    input.write_failure = ok;
}

std::int32_t create_take(const Recording& r, Input& input) {
    discard_take(input);
    input.memory_take = r.mode != 0;
    if (input.memory_take) {
        input.file = mmio::create_memory().handle;
        if (!input.file) return err_memory;
    } else {
        if (!input.temp) input.temp = new_take_file(r);
        if (input.temp) input.file = mmio::open(input.temp.path(), mmio::Mode::Write, take_write_buffer).handle;
        if (!input.file) return err_disk_write;
    }
    if (!write_all(input.file, std::array<std::byte, take_header_bytes>{})) {
        discard_take(input);
        return err_disk_write;
    }
    return ok;
}

const TrvPcmFormat& take_format_of(const Recording& r, const Input& input) {
    return r.quad ? quad_take_format : input.format;
}

void note_write_failure(Input& input, mmio::Error error) {
    if (input.write_failure != ok) return;
    if (input.memory_take)
        input.write_failure = err_memory;
    else
        input.write_failure = error == mmio::Error::DiskFull ? err_disk_space : err_disk_write;
}

bool append_to_take(Input& input, std::span<const std::byte> bytes) {
    if (!write_all(input.file, bytes)) {
        // The refused bytes still wait in the file's buffer: writing them
        // again tells a full disk from other failures.
        note_write_failure(input, mmio::flush(input.file));
        return false;
    }
    input.bytes_recorded += static_cast<std::uint32_t>(bytes.size());
    return true;
}

bool append_silence(Input& input, std::uint32_t bytes, std::byte silence) {
    std::array<std::byte, silence_piece> piece;
    piece.fill(silence);
    while (bytes > 0) {
        std::uint32_t count = std::min<std::uint32_t>(bytes, silence_piece);
        if (!append_to_take(input, std::span(piece).first(count))) return false;
        bytes -= count;
    }
    return true;
}

// Puts the end of the take at `bytes`: back over what was recorded after
// it, or forward with silence.
bool move_take_end(const Recording& r, Input& input, std::uint32_t bytes) {
    if (bytes > input.bytes_recorded)
        return append_silence(input, bytes - input.bytes_recorded, silence_of(take_format_of(r, input)));
    if (mmio::seek(input.file, static_cast<std::int64_t>(take_header_bytes + bytes), mmio::Origin::Begin) < 0)
        return false;
    input.bytes_recorded = bytes;
    return true;
}

namespace {

bool write_header_at_start(platform::Handle file, const wave::PcmHeader& header) {
    return mmio::seek(file, 0, mmio::Origin::Begin) == 0 && write_all(file, header);
}

// The whole frames of recorded data the take's file holds on disk.
std::uint32_t data_on_disk(const Input& input) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(input.temp.path(), error);
    if (error || size <= take_header_bytes) return 0;
    const std::uint32_t frame = std::max<std::uint32_t>(input.format.block_align, 1);
    const auto data = static_cast<std::uint32_t>(std::min<std::uintmax_t>(size - take_header_bytes, 0xFFFFFFFF));
    return data / frame * frame;
}

}  // namespace

// Writes the header and keeps the take: a memory take stays open; a disk
// take is closed, cut after the frames that reached the disk and given its
// header, so that a disk that filled up keeps what was written before.
bool complete_take_file(Input& input, const TrvPcmFormat& format) {
    const platform::Handle file = std::exchange(input.file, 0);
    if (input.memory_take) {
        input.kept = file;
        return write_header_at_start(file, wave::pcm_header(format, input.bytes_recorded));
    }
    if (mmio::Error closed = mmio::close(file); closed != mmio::Error::None) note_write_failure(input, closed);
    input.bytes_recorded = std::min(input.bytes_recorded, data_on_disk(input));
    MmioFile reopened = MmioFile::open(input.temp.path(), mmio::Mode::ReadWrite, 0);
    const bool written = reopened && write_header_at_start(reopened.get(), wave::pcm_header(format, input.bytes_recorded)) &&
                         reopened.close();
    std::error_code error;
    fs::resize_file(input.temp.path(), take_header_bytes + input.bytes_recorded, error);
    return written && !error;
}

}  // namespace trv::recording
