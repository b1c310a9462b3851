/*
 * Gives handle-based files over three kinds of storage (a disk file, memory that grows as it is
 * written, and a caller's memory block), with reads, writes and seeks through a buffer window and
 * RIFF chunk navigation on top. Each public function looks up the MmioFile behind a handle in a
 * shared table, locks that file's mutex and calls into it. MmioFile keeps the position and whether
 * writes are allowed, Buffered keeps the window and the pending writes, and Storage moves the
 * bytes. A written chunk needs create_chunk first and ascend after its data: the header goes out
 * with a zero size that ascend patches.
 */
#include "platform/mmio.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "platform/memory.h"

namespace platform::mmio {
namespace {

// Where the bytes of an open file live. Reads past the end are short;
// writes are all or nothing.
class Storage {
public:
    virtual ~Storage() = default;
    // Returns the count of bytes copied, 0 at or past the end, or a negative count on failure.
    virtual std::int64_t read_at(std::uint64_t offset, std::span<std::byte> out) = 0;
    // True only when all of `in` landed at `offset`.
    virtual bool write_at(std::uint64_t offset, std::span<const std::byte> in) = 0;
    virtual std::uint64_t size() = 0;
    virtual bool close() { return true; }
    // Whether the last failed write found no room: the file system is full
    // or the file reached the largest size allowed.
    virtual bool out_of_room() const { return false; }
};

// Passes reads and writes to an open file, and classifies a failed write from errno so flush and
// close can tell a full disk from other write errors.
class DiskStorage final : public Storage {
public:
    explicit DiskStorage(files::File file) : file_(std::move(file)) {}

    std::int64_t read_at(std::uint64_t offset, std::span<std::byte> out) override {
        return file_.read_at(static_cast<std::int64_t>(offset), out);
    }
    bool write_at(std::uint64_t offset, std::span<const std::byte> in) override {
        // A short write counts as a failure, like an error.
        if (file_.write_at(static_cast<std::int64_t>(offset), in) == static_cast<std::int64_t>(in.size())) return true;
        // Set only by a failed write, so a later successful write leaves the last value in place.
        out_of_room_ = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
        return false;
    }
    // A negative size from the file is clamped to 0 so the unsigned result never wraps.
    std::uint64_t size() override { return static_cast<std::uint64_t>(std::max<std::int64_t>(file_.size(), 0)); }
    bool close() override { return file_.close(); }
    bool out_of_room() const override { return out_of_room_; }

private:
    files::File file_;
    bool out_of_room_ = false;
};

// Copies whole spans at once: the span iterators would otherwise be copied
// byte by byte, which dominated the time of reading sample data.
void copy_bytes(std::span<const std::byte> from, std::byte* to) {
    if (!from.empty()) std::memcpy(to, from.data(), from.size());
}

// Copies what lies between `offset` and the end of `bytes`, at most out.size(): for 10 bytes,
// offset 7 and an 8-byte `out` it copies and returns 3, and any offset from 10 on returns 0.
std::int64_t copy_out(std::span<const std::byte> bytes, std::uint64_t offset, std::span<std::byte> out) {
    if (offset >= bytes.size()) return 0;
    std::size_t count = std::min<std::uint64_t>(out.size(), bytes.size() - offset);
    copy_bytes(bytes.subspan(offset, count), out.data());
    return static_cast<std::int64_t>(count);
}

// Tests offset + count <= size without forming the sum, which could wrap for a huge offset.
bool fits(std::span<const std::byte> bytes, std::uint64_t offset, std::size_t count) {
    return offset <= bytes.size() && count <= bytes.size() - offset;
}

// Memory that grows as it is written.
class GrowingStorage final : public Storage {
public:
    std::int64_t read_at(std::uint64_t offset, std::span<std::byte> out) override {
        return copy_out(bytes_, offset, out);
    }
    bool write_at(std::uint64_t offset, std::span<const std::byte> in) override {
        if (!fits(bytes_, offset, in.size())) {
            try {
                // Any gap between the old end and `offset` is zero-filled by the resize, so a
                // write past the end leaves no unset bytes.
                bytes_.resize(offset + in.size());
            } catch (const std::exception&) {  // bad_alloc, or length_error for an absurd offset
                return false;
            }
        }
        copy_bytes(in, bytes_.data() + offset);
        return true;
    }
    std::uint64_t size() override { return bytes_.size(); }

private:
    std::vector<std::byte> bytes_;
};

// A caller's memory block, locked for each access since it may move between
// calls. It never grows.
class BlockStorage final : public Storage {
public:
    explicit BlockStorage(Handle block) : block_(block) {}

    std::int64_t read_at(std::uint64_t offset, std::span<std::byte> out) override {
        memory::Locked locked(block_);
        // A block that fails to lock reads as an error rather than as an empty file.
        return locked ? copy_out(locked.bytes(), offset, out) : -1;
    }
    bool write_at(std::uint64_t offset, std::span<const std::byte> in) override {
        memory::Locked locked(block_);
        // Writes never extend the block: anything reaching past its current size is refused whole.
        if (!locked || !fits(locked.bytes(), offset, in.size())) return false;
        copy_bytes(in, locked.bytes().data() + offset);
        return true;
    }
    std::uint64_t size() override { return memory::size(block_); }

private:
    Handle block_;
};

// A storage seen through one buffer window [start, start + valid). Written
// bytes wait in the window, between dirty_begin and dirty_end, until a flush.
class Buffered {
public:
    // `capacity` is the window size; memory files pass 0, so nothing is cached, every read and
    // write goes straight to storage, and every nonempty view is refused.
    Buffered(std::unique_ptr<Storage> storage, std::size_t capacity)
        : storage_(std::move(storage)), window_(capacity) {}

    std::int64_t read_at(std::uint64_t offset, std::span<std::byte> out) {
        // Bytes already in the window are served first; the rest comes from storage, after pending
        // writes go out so storage agrees with the window.
        std::size_t done = copy_from_window(offset, out);
        if (done == out.size()) return static_cast<std::int64_t>(done);
        if (!flush()) return -1;
        auto rest = out.subspan(done);
        // A rest at least as large as the window is read straight into `out`. Example: with a
        // 64-byte window holding offsets 100 to 150, reading 60 bytes at 120 takes 30 from the
        // window and, as 30 is below 64, refills the window at 150 for the other 30.
        if (rest.size() >= window_.size()) {
            std::int64_t n = storage_->read_at(offset + done, rest);
            return n < 0 ? -1 : static_cast<std::int64_t>(done) + n;
        }
        // The refilled window holds all the rest, unless the file ends first.
        if (!fill(offset + done)) return -1;
        return static_cast<std::int64_t>(done + copy_from_window(offset + done, rest));
    }

    // Up to `size` bytes at `offset` inside the window, refilled when they
    // are not all there; nullopt when the window is smaller or on failure.
    std::optional<std::span<const std::byte>> view_at(std::uint64_t offset, std::size_t size) {
        // A view must come from one window, so one larger than the window can never be given.
        if (size > window_.size()) return std::nullopt;
        if (offset < start_ || offset + size > start_ + valid_) {
            // Pending writes go out before the refill, which moves the window to start at
            // `offset`.
            if (!flush() || !fill(offset)) return std::nullopt;
        }
        const std::size_t from = offset - start_;
        // Near the end of storage the refilled window holds fewer than `size` bytes, so the view
        // is cut short; after a refill `from` is 0.
        return std::span<const std::byte>(window_).subspan(from, std::min(size, valid_ - from));
    }

    bool write_at(std::uint64_t offset, std::span<const std::byte> in) {
        // Writes that continue the window stay there; storage sees them only when a write leaves
        // the window or on a flush.
        std::size_t done = copy_into_window(offset, in);
        if (done == in.size()) return true;
        if (!flush()) return false;
        // The window is dropped because the rest goes elsewhere; keeping it could leave stale
        // bytes over a range written straight to storage.
        valid_ = 0;
        auto rest = in.subspan(done);
        // A rest as large as the window or larger bypasses it; otherwise the window restarts at
        // the rest and holds only the new bytes.
        if (rest.size() >= window_.size()) return storage_->write_at(offset + done, rest);
        start_ = offset + done;
        copy_into_window(start_, rest);  // fits: the window is empty and larger than the rest
        return true;
    }

    // Pending bytes may reach past storage's end, so the end of the dirty range counts too:
    // storage of 100 bytes and a window at 96 with dirty bytes up to index 10 give a size of 106.
    std::uint64_t size() { return std::max(storage_->size(), dirty() ? start_ + dirty_end_ : 0); }

    bool flush() {
        if (!dirty()) return true;
        // The dirty range is one span, so clean bytes between two writes are written again; they
        // are bytes the window already holds as storage has them.
        auto pending = std::span(window_).subspan(dirty_begin_, dirty_end_ - dirty_begin_);
        if (!storage_->write_at(start_ + dirty_begin_, pending)) return false;
        // The range is cleared only after a successful write, so a failed flush keeps the bytes
        // pending and a later flush tries again.
        dirty_begin_ = dirty_end_ = 0;
        return true;
    }

    bool close() {
        // Storage is closed even when the flush failed; the result is true only if both succeeded.
        bool flushed = flush();
        return storage_->close() && flushed;
    }

    bool out_of_room() const { return storage_->out_of_room(); }

private:
    bool dirty() const { return dirty_end_ > dirty_begin_; }

    std::size_t copy_from_window(std::uint64_t at, std::span<std::byte> out) const {
        // Serves only from the valid bytes; a read that starts before the window gets nothing from
        // it even when its end overlaps.
        if (at < start_ || at >= start_ + valid_) return 0;
        return static_cast<std::size_t>(copy_out(std::span(window_).first(valid_), at - start_, out));
    }

    // Extends the window when `at` is inside it or right after its valid
    // bytes, so the window never has a hole.
    std::size_t copy_into_window(std::uint64_t at, std::span<const std::byte> in) {
        // Refuses writes that start before the window, beyond its valid end, or at its full
        // capacity; a write running past the capacity is cut there and the caller handles the
        // rest.
        if (at < start_ || at > start_ + valid_ || at >= start_ + window_.size()) return 0;
        std::size_t from = at - start_;
        std::size_t count = std::min(in.size(), window_.size() - from);
        copy_bytes(in.first(count), window_.data() + from);
        // Dirty ranges merge into one span: dirty 0 to 4 and a 2-byte write at 10 give 0 to 12.
        dirty_begin_ = dirty() ? std::min(dirty_begin_, from) : from;
        dirty_end_ = std::max(dirty_end_, from + count);
        valid_ = std::max(valid_, from + count);
        return count;
    }

    bool fill(std::uint64_t at) {
        // Callers flush before filling, because the window's pending bytes are overwritten here;
        // on a failed read the window is left empty at `at`.
        start_ = at;
        std::int64_t n = storage_->read_at(at, window_);
        valid_ = n < 0 ? 0 : static_cast<std::size_t>(n);
        return n >= 0;
    }

    std::unique_ptr<Storage> storage_;
    std::vector<std::byte> window_;
    // Storage offset of the window's first byte.
    std::uint64_t start_ = 0;
    // Bytes of the window holding storage or written data; never above the window's size.
    std::size_t valid_ = 0;
    // Pending writes as window indices, a half-open range that is empty when begin equals end.
    std::size_t dirty_begin_ = 0;
    std::size_t dirty_end_ = 0;
};

// Test seams: the bytes still allowed for reads and for writes, or a negative value for no limit.
std::atomic<std::int64_t> reads_left{-1};
std::atomic<std::int64_t> writes_left{-1};

// Charges a transfer against a test seam's remaining bytes; once a transfer
// is refused, every further one is.
bool seam_allows(std::atomic<std::int64_t>& left, std::size_t bytes) {
    // A failed compare_exchange_weak reloads `current`, so the charge is retried against the value
    // other threads left; with 10 bytes left a 4-byte transfer leaves 6, then an 8-byte one is
    // refused and leaves 0.
    std::int64_t current = left.load();
    while (current >= 0) {
        bool allowed = bytes <= static_cast<std::uint64_t>(current);
        std::int64_t next = allowed ? current - static_cast<std::int64_t>(bytes) : 0;
        if (left.compare_exchange_weak(current, next)) return allowed;
    }
    // A negative count means the seam is off.
    return true;
}

// RIFF offsets and sizes are 32-bit: no chunk reaches past 4 GiB.
constexpr std::uint64_t riff_limit = std::uint64_t{1} << 32;

// Reads the first four bytes little-endian; callers pass at least four.
std::uint32_t get_le32(std::span<const std::byte> bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::to_integer<std::uint32_t>(bytes[i]) << (8 * i);
    return value;
}

void put_le32(std::span<std::byte> bytes, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::byte>(value >> (8 * i));
}

// RIFF and LIST chunks carry a form type as the first four bytes of their data.
bool has_type(FourCC ckid) { return ckid == riff_id || ckid == list_id; }

// Where a chunk's contents begin: past the form type for RIFF and LIST.
std::uint64_t data_start(const ChunkInfo& chunk) { return std::uint64_t{chunk.data_offset} + (has_type(chunk.ckid) ? 4 : 0); }

// Odd sizes take one pad byte: data at 12 with size 5 ends at 18.
std::uint64_t chunk_end_padded(const ChunkInfo& chunk) {
    return std::uint64_t{chunk.data_offset} + chunk.cksize + (chunk.cksize & 1);
}

bool matches(const ChunkInfo& found, const ChunkInfo& wanted, Find find) {
    switch (find) {
        // Current takes the first chunk found.
        case Find::Current: return true;
        case Find::Chunk: return found.ckid == wanted.ckid;
        case Find::Riff: return found.ckid == riff_id && found.fccType == wanted.fccType;
        case Find::List: return found.ckid == list_id && found.fccType == wanted.fccType;
    }
    return false;
}

struct Region {
    std::uint64_t begin;
    std::uint64_t end;
};

// One open file: the buffered storage, whether writes are allowed, and a position that reads,
// writes and chunk calls move.
class MmioFile {
public:
    MmioFile(std::unique_ptr<Storage> storage, bool writable, std::size_t buffer_size)
        : data_(std::move(storage), buffer_size), writable_(writable) {}

    // Held by with_file and close for every call on this file.
    std::mutex mutex;

    std::int64_t read(std::span<std::byte> out) {
        std::int64_t n = read_at(position_, out);
        // Only bytes actually read advance the position; an error leaves it.
        if (n > 0) position_ += static_cast<std::uint64_t>(n);
        return n;
    }

    // Lends `use` a span of up to `size` bytes inside the window, without copying, while the
    // file's lock is held, and moves the position past it.
    std::int64_t read_view(std::uint64_t offset, std::size_t size, ViewUser use, void* context) {
        // The seam is charged with the requested size, not the size of the view.
        if (!seam_allows(reads_left, size)) return -1;
        const auto view = data_.view_at(offset, size);
        if (!view) return -1;
        use(context, *view);
        position_ = offset + view->size();
        return static_cast<std::int64_t>(view->size());
    }

    std::int64_t write(std::span<const std::byte> in) {
        // Writes are whole or refused, so the position moves by the full length or not at all.
        if (!write_at(position_, in)) return -1;
        position_ += in.size();
        return static_cast<std::int64_t>(in.size());
    }

    std::int64_t seek(std::int64_t offset, Origin origin) {
        // End is measured with the bytes still pending in the window.
        std::int64_t base = origin == Origin::Begin     ? 0
                            : origin == Origin::Current ? position()
                                                        : static_cast<std::int64_t>(data_.size());
        std::int64_t target = 0;
        // __builtin_add_overflow catches a sum past the int64 range, where a plain add would be
        // undefined; position 10 with offset -20 gives -10 and is refused, while any target past
        // the end is allowed.
        if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
        position_ = static_cast<std::uint64_t>(target);
        return target;
    }

    std::int64_t position() const { return static_cast<std::int64_t>(position_); }
    // A failed write of pending bytes is DiskFull when storage found no room, else WriteError.
    Error flush() { return data_.flush() ? Error::None : write_failure(); }
    Error close() { return data_.close() ? Error::None : write_failure(); }

    std::optional<std::vector<std::byte>> contents() {
        try {
            // Reads straight from the buffer, so pending writes are included, the position is kept
            // and the read seam is not charged; a size too large to allocate gives nullopt.
            std::vector<std::byte> bytes(data_.size());
            if (data_.read_at(0, bytes) != static_cast<std::int64_t>(bytes.size())) return std::nullopt;
            return bytes;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    Error descend(ChunkInfo& chunk, const ChunkInfo* parent, Find find) {
        Region region = search_region(parent);
        // Copied because `chunk` is both the pattern and the result.
        const ChunkInfo wanted = chunk;
        // The search starts at the current position when that lies inside the region, so after
        // ascending from one chunk another descend finds the next, and chunks before the position
        // are never seen.
        for (std::uint64_t at = std::max(position_, region.begin); at < region.end;) {
            ChunkInfo found;
            // A damaged or truncated header ends the search with its error rather than being
            // skipped.
            if (Error error = read_header(at, region.end, found); error != Error::None) return error;
            if (matches(found, wanted, find)) {
                chunk = found;
                // The position lands on the contents, past the form type of RIFF and LIST.
                position_ = data_start(found);
                return Error::None;
            }
            // Steps over the chunk and its pad byte; a padded end at or past the region's end ends
            // the loop.
            at = chunk_end_padded(found);
        }
        return Error::ChunkNotFound;
    }

    Error ascend(ChunkInfo& chunk) {
        // A chunk made by create_chunk gets its size written now; any other is skipped to its
        // padded end. Both leave the position past the chunk.
        if (chunk.flags & chunk_dirty) return finish_chunk(chunk);
        position_ = chunk_end_padded(chunk);
        return Error::None;
    }

    Error create_chunk(ChunkInfo& chunk, ChunkKind kind) {
        // RIFF and LIST write a 12-byte header with the form type, a plain chunk 8 bytes; the size
        // field stays zero until ascend.
        const bool typed = kind != ChunkKind::Chunk;
        const FourCC ckid = kind == ChunkKind::Riff ? riff_id : kind == ChunkKind::List ? list_id : chunk.ckid;
        const FourCC type = typed ? chunk.fccType : 0;
        std::array<std::byte, 12> header{};
        put_le32(header, ckid);
        put_le32(std::span(header).subspan(8), type);
        auto written = std::span(header).first(typed ? 12 : 8);
        if (position_ + written.size() > riff_limit) return Error::InvalidParameter;
        // The data starts after the id and size, so for RIFF and LIST the form type counts as
        // data, as data_start expects.
        const std::uint64_t data_offset = position_ + 8;
        if (write(written) < 0) return Error::WriteError;
        // chunk_dirty tells ascend to patch the size.
        chunk = {ckid, 0, type, static_cast<std::uint32_t>(data_offset), chunk_dirty};
        return Error::None;
    }

private:
    std::int64_t read_at(std::uint64_t offset, std::span<std::byte> out) {
        // Every read is charged with its requested size.
        if (!seam_allows(reads_left, out.size())) return -1;
        return data_.read_at(offset, out);
    }

    bool write_at(std::uint64_t offset, std::span<const std::byte> in) {
        // Read-only files refuse every write before the seam is charged.
        return writable_ && seam_allows(writes_left, in.size()) && data_.write_at(offset, in);
    }

    Error write_failure() const { return data_.out_of_room() ? Error::DiskFull : Error::WriteError; }

    Region search_region(const ChunkInfo* parent) {
        // With no parent, the whole file up to 4 GiB; with one, the parent's contents after its
        // form type.
        std::uint64_t end = std::min(data_.size(), riff_limit);
        if (!parent) return {0, end};
        return {data_start(*parent), std::min<std::uint64_t>(end, std::uint64_t{parent->data_offset} + parent->cksize)};
    }

    Error read_exact(std::uint64_t offset, std::span<std::byte> out) {
        std::int64_t n = read_at(offset, out);
        if (n < 0) return Error::ReadError;
        // A short read is Truncated, a failed one ReadError.
        return n == static_cast<std::int64_t>(out.size()) ? Error::None : Error::Truncated;
    }

    // Reads the header at `at` of a chunk that must end by `end`.
    Error read_header(std::uint64_t at, std::uint64_t end, ChunkInfo& found) {
        std::array<std::byte, 8> header{};
        // `at` is below `end` in the descend loop, so the subtraction cannot wrap.
        if (end - at < header.size()) return Error::Truncated;
        if (Error error = read_exact(at, header); error != Error::None) return error;
        found = {get_le32(header), get_le32(std::span(header).subspan(4)), 0, static_cast<std::uint32_t>(at + 8), 0};
        // A chunk claiming more bytes than the region holds ends the search as Truncated.
        if (std::uint64_t{found.data_offset} + found.cksize > end) return Error::Truncated;
        if (!has_type(found.ckid)) return Error::None;
        std::array<std::byte, 4> type{};
        // A RIFF or LIST chunk too small to hold its form type is damaged.
        if (found.cksize < type.size()) return Error::Truncated;
        if (Error error = read_exact(found.data_offset, type); error != Error::None) return error;
        found.fccType = get_le32(type);
        return Error::None;
    }

    Error finish_chunk(ChunkInfo& chunk) {
        // A header must precede the data, and the position must not be before the data start.
        if (chunk.data_offset < 8 || position_ < chunk.data_offset) return Error::InvalidParameter;
        // Data written from data_offset to the position: data at 20 and position 27 give size 7, a
        // pad byte moves the position to 28, and 7 is stored at 16; the pad is not counted.
        const std::uint64_t size = position_ - chunk.data_offset;
        if (size >= riff_limit) return Error::WriteError;
        constexpr std::array<std::byte, 1> pad{};
        if (size % 2 != 0 && write(pad) < 0) return Error::WriteError;
        std::array<std::byte, 4> size_field{};
        put_le32(size_field, static_cast<std::uint32_t>(size));
        // write_at patches the size field without moving the position, which stays after the
        // chunk.
        if (!write_at(chunk.data_offset - 4, size_field)) return Error::WriteError;
        chunk.cksize = static_cast<std::uint32_t>(size);
        chunk.flags &= ~chunk_dirty;
        return Error::None;
    }

    Buffered data_;
    bool writable_;
    std::uint64_t position_ = 0;
};

// A function-local static, so the table is built on first use and its setup is thread-safe.
HandleTable<MmioFile>& open_files() {
    static HandleTable<MmioFile> table(HandleKind::Mmio);
    return table;
}

Opened add(std::unique_ptr<Storage> storage, bool writable, std::size_t buffer_size) {
    try {
        Handle handle = open_files().add(std::make_shared<MmioFile>(std::move(storage), writable, buffer_size));
        // A zero handle from the table counts as running out of memory.
        return {handle, handle ? Error::None : Error::OutOfMemory};
    } catch (const std::bad_alloc&) {
        return {0, Error::OutOfMemory};
    }
}

// Runs `fn` on the file behind a handle while holding its lock, or returns
// `refused`.
template <class Result, class Fn>
Result with_file(Handle handle, Result refused, Fn fn) {
    // Each file has its own lock, so calls on different handles do not wait for each other.
    auto file = open_files().get(handle);
    if (!file) return refused;
    std::lock_guard lock(file->mutex);
    return fn(*file);
}

}  // namespace

Opened open(const std::filesystem::path& file, Mode mode, std::size_t buffer_size) {
    // Only disk files take a buffer, and its size is capped by max_buffer_size.
    if (buffer_size > max_buffer_size) return {0, Error::InvalidParameter};
    // Write creates the file; Read opens it read-only and any other mode read-write. Only Read
    // files refuse writes.
    files::File opened = mode == Mode::Write ? files::File::create(file)
                                             : files::File::open(file, mode == Mode::Read ? files::Access::Read
                                                                                          : files::Access::ReadWrite);
    if (!opened) return {0, Error::CannotOpen};
    return add(std::make_unique<DiskStorage>(std::move(opened)), mode != Mode::Read, buffer_size);
}

Opened open_memory(Handle block, Mode mode) {
    if (!memory::valid(block)) return {0, Error::InvalidHandle};
    // A zero buffer makes each access lock the block anew.
    return add(std::make_unique<BlockStorage>(block), mode != Mode::Read, 0);
}

// Always writable; contents gives back its bytes.
Opened create_memory() { return add(std::make_unique<GrowingStorage>(), true, 0); }

std::optional<std::vector<std::byte>> contents(Handle file) {
    return with_file(file, std::optional<std::vector<std::byte>>{}, [](MmioFile& f) { return f.contents(); });
}

std::int64_t read(Handle file, std::span<std::byte> out) {
    return with_file(file, std::int64_t{-1}, [out](MmioFile& f) { return f.read(out); });
}

std::int64_t read_view(Handle file, std::uint64_t offset, std::size_t size, ViewUser use, void* context) {
    return with_file(file, std::int64_t{-1},
                     [=](MmioFile& f) { return f.read_view(offset, size, use, context); });
}

std::int64_t write(Handle file, std::span<const std::byte> in) {
    return with_file(file, std::int64_t{-1}, [in](MmioFile& f) { return f.write(in); });
}

std::int64_t seek(Handle file, std::int64_t offset, Origin origin) {
    return with_file(file, std::int64_t{-1}, [=](MmioFile& f) { return f.seek(offset, origin); });
}

std::int64_t position(Handle file) {
    return with_file(file, std::int64_t{-1}, [](MmioFile& f) { return f.position(); });
}

Error flush(Handle file) {
    return with_file(file, Error::InvalidHandle, [](MmioFile& f) { return f.flush(); });
}

Error close(Handle file) {
    // Removed from the table first so no new call can find it; taking the lock then waits for a
    // call already running.
    auto removed = open_files().remove(file);
    if (!removed) return Error::InvalidHandle;
    std::lock_guard lock(removed->mutex);
    return removed->close();
}

Error descend(Handle file, ChunkInfo& chunk, const ChunkInfo* parent, Find find) {
    return with_file(file, Error::InvalidHandle, [&](MmioFile& f) { return f.descend(chunk, parent, find); });
}

Error ascend(Handle file, ChunkInfo& chunk) {
    return with_file(file, Error::InvalidHandle, [&](MmioFile& f) { return f.ascend(chunk); });
}

Error create_chunk(Handle file, ChunkInfo& chunk, ChunkKind kind) {
    return with_file(file, Error::InvalidHandle, [&](MmioFile& f) { return f.create_chunk(chunk, kind); });
}

// A negative count turns the seam off; any other count lets that many bytes through, then refuses.
void fail_reads_after(std::int64_t bytes) { reads_left = bytes; }

// As fail_reads_after, for writes.
void fail_writes_after(std::int64_t bytes) { writes_left = bytes; }

}  // namespace platform::mmio
