/*
 * Tests the RIFF-style chunk file layer: fourcc codes, creating, descending into and ascending out
 * of chunks, and reading and writing over memory files, caller-owned memory blocks and disk files.
 * Helpers build the expected bytes by hand, so written files can be compared byte for byte.
 * write_wave and read_wave drive the chunk calls the way a WAV writer and reader would.
 * Parameterised suites repeat the round trip over several buffer sizes and feed damaged files to a
 * data-chunk search. Further tests cover seek limits, buffered views, disk and open errors,
 * invalid handles, and the read and write failure seams, which TearDown resets.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/mmio.h"

namespace {

namespace mmio = platform::mmio;
namespace memory = platform::memory;
namespace fs = std::filesystem;
using mmio::ChunkInfo;
using mmio::ChunkKind;
using mmio::Error;
using mmio::Find;
using mmio::fourcc;
using mmio::Origin;
using platform::Handle;

// The first character is packed into the lowest byte, so W is 0x57 at the bottom of the value.
static_assert(fourcc("WAVE") == 0x45564157u);
static_assert(fourcc("fmt") == fourcc("fmt "), "short codes are padded with spaces");

std::span<const std::byte> as_bytes(std::string_view text) { return std::as_bytes(std::span(text)); }

std::string as_text(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Lowest byte first: 0x00000102 becomes the bytes 02 01 00 00.
std::string le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

// Gives the 8-byte chunk header: the four-character id, then the size in little-endian order.
std::string header(std::string_view ckid, std::uint32_t size) { return std::string(ckid) + le32(size); }

// A complete chunk as it stands in a file, pad byte included.
std::string chunk(std::string_view ckid, std::string_view data) {
    std::string bytes = header(ckid, static_cast<std::uint32_t>(data.size())) + std::string(data);
    if (data.size() % 2) bytes += '\0';
    return bytes;
}

std::string read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// ---- A small WAV file with an odd-sized chunk at each level ----

const std::string wave_format("\x01\x00\x01\x00\x44\xAC\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00", 16);

// Chunk sizes exclude the pad byte. For example, INAM holds 5 bytes plus a pad, so LIST holds 4 +
// 14 = 18. RIFF holds 4 + 24 + 26 + 12 + 14 = 80, making the whole file 88 bytes.
std::string expected_wave() {
    return chunk("RIFF", "WAVE" + chunk("fmt ", wave_format) + chunk("LIST", "INFO" + chunk("INAM", "Take1")) +
                             chunk("JUNK", "xyz") + chunk("data", "abcde"));
}

// create_chunk writes a header with a size still unknown and marks the info dirty; ascend then
// writes the real size back, and the pad byte too if the data is odd.
void write_chunk(Handle h, std::string_view ckid, std::string_view data) {
    ChunkInfo info{.ckid = fourcc(ckid)};
    ASSERT_EQ(mmio::create_chunk(h, info, ChunkKind::Chunk), Error::None);
    EXPECT_EQ(info.flags, mmio::chunk_dirty);
    ASSERT_EQ(mmio::write(h, as_bytes(data)), static_cast<std::int64_t>(data.size()));
    ASSERT_EQ(mmio::ascend(h, info), Error::None);
    EXPECT_EQ(info.cksize, data.size());
}

// The LIST is ascended before JUNK is written, so JUNK and data become children of RIFF, not of
// the list.
void write_wave(Handle h) {
    ChunkInfo riff{.fccType = fourcc("WAVE")};
    ASSERT_EQ(mmio::create_chunk(h, riff, ChunkKind::Riff), Error::None);
    write_chunk(h, "fmt ", wave_format);
    ChunkInfo list{.fccType = fourcc("INFO")};
    ASSERT_EQ(mmio::create_chunk(h, list, ChunkKind::List), Error::None);
    write_chunk(h, "INAM", "Take1");
    ASSERT_EQ(mmio::ascend(h, list), Error::None);
    write_chunk(h, "JUNK", "xyz");
    write_chunk(h, "data", "abcde");
    ASSERT_EQ(mmio::ascend(h, riff), Error::None);
}

// Reads exactly cksize bytes, so any pad byte is left unread, and ascend steps over it.
std::string read_data(Handle h, const ChunkInfo& info) {
    std::string data(info.cksize, '\0');
    EXPECT_EQ(mmio::read(h, std::as_writable_bytes(std::span(data))), static_cast<std::int64_t>(data.size()));
    return data;
}

struct WaveParts {
    std::string format, name, samples;
    bool operator==(const WaveParts&) const = default;
};

WaveParts read_wave(Handle h) {
    WaveParts parts;
    ChunkInfo riff{.fccType = fourcc("WAVE")};
    EXPECT_EQ(mmio::descend(h, riff, nullptr, Find::Riff), Error::None);
    // 12 is the 8-byte RIFF header plus the 4-byte form type.
    EXPECT_EQ(mmio::position(h), 12) << "past the form type";
    ChunkInfo data{.ckid = fourcc("data")};
    // A search by id skips fmt, LIST and JUNK in turn to reach data.
    EXPECT_EQ(mmio::descend(h, data, &riff, Find::Chunk), Error::None) << "skips the chunks before it";
    parts.samples = read_data(h, data);

    // For RIFF, data_offset is 8, so this returns to 12, the first child, for a search from the
    // start of the form.
    EXPECT_EQ(mmio::seek(h, riff.data_offset + 4, Origin::Begin), 12);
    ChunkInfo format{.ckid = fourcc("fmt ")};
    EXPECT_EQ(mmio::descend(h, format, &riff, Find::Chunk), Error::None);
    parts.format = read_data(h, format);
    EXPECT_EQ(mmio::ascend(h, format), Error::None);

    ChunkInfo list{.fccType = fourcc("INFO")};
    EXPECT_EQ(mmio::descend(h, list, &riff, Find::List), Error::None);
    ChunkInfo name{.ckid = fourcc("INAM")};
    EXPECT_EQ(mmio::descend(h, name, &list, Find::Chunk), Error::None);
    parts.name = read_data(h, name);
    EXPECT_EQ(mmio::ascend(h, name), Error::None);
    ChunkInfo next;
    // After INAM's 5 bytes and its pad, the list holds nothing more, so descending to whatever is
    // next must fail.
    EXPECT_EQ(mmio::descend(h, next, &list, Find::Current), Error::ChunkNotFound) << "past the pad byte: list done";
    EXPECT_EQ(mmio::ascend(h, list), Error::None);
    // Once the list is ascended, the next chunk in the form is JUNK.
    EXPECT_EQ(mmio::descend(h, next, &riff, Find::Current), Error::None);
    EXPECT_EQ(next.ckid, fourcc("JUNK"));
    return parts;
}

const WaveParts wave_parts{wave_format, "Take1", "abcde"};

struct TempFolder {
    // The process id in the folder name keeps test processes running at once apart; the destructor
    // removes everything written.
    fs::path path = fs::path(::testing::TempDir()) / ("mmio_test_" + std::to_string(::getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
};

// ---- Round trip through every kind of storage ----

struct Storage {
    const char* name;
    std::optional<std::size_t> buffer_size;  // empty: a growing memory file
    friend void PrintTo(const Storage& storage, std::ostream* out) { *out << storage.name; }
};

class WaveRoundTrip : public ::testing::TestWithParam<Storage> {};

// An empty buffer size means a growing memory file, checked through contents; any other value
// writes a disk file and reads it back with the same buffer size.
TEST_P(WaveRoundTrip, WritesExactBytesAndReadsThemBack) {
    const std::optional<std::size_t> buffer_size = GetParam().buffer_size;
    if (!buffer_size) {
        Handle h = mmio::create_memory().handle;
        ASSERT_NE(h, 0u);
        write_wave(h);
        EXPECT_EQ(as_text(mmio::contents(h).value()), expected_wave());
        ASSERT_EQ(mmio::seek(h, 0, Origin::Begin), 0);
        EXPECT_EQ(read_wave(h), wave_parts);
        EXPECT_EQ(mmio::close(h), Error::None);
        return;
    }
    TempFolder folder;
    fs::path path = folder.path / "take.wav";
    mmio::Opened writer = mmio::open(path, mmio::Mode::Write, *buffer_size);
    ASSERT_EQ(writer.error, Error::None);
    write_wave(writer.handle);
    ASSERT_EQ(mmio::close(writer.handle), Error::None);
    EXPECT_EQ(read_whole_file(path), expected_wave());

    mmio::Opened reader = mmio::open(path, mmio::Mode::Read, *buffer_size);
    ASSERT_EQ(reader.error, Error::None);
    EXPECT_EQ(read_wave(reader.handle), wave_parts);
    EXPECT_EQ(mmio::close(reader.handle), Error::None);
}

// A buffer of 5 is smaller than an 8-byte chunk header, so headers straddle buffer refills.
INSTANTIATE_TEST_SUITE_P(Storages, WaveRoundTrip,
                         ::testing::Values(Storage{"Memory", std::nullopt}, Storage{"Unbuffered", 0},
                                           Storage{"BufferSmallerThanAHeader", 5}, Storage{"Buffer8192", 8192},
                                           Storage{"WorkByteRate", 176400}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Damaged files ----

struct BlockFile {
    Handle block = 0;
    Handle file = 0;
    // Copies the bytes into a fresh memory block and opens a file over that block, so reads see
    // the copy in place.
    explicit BlockFile(std::string_view bytes, mmio::Mode mode = mmio::Mode::Read) {
        block = memory::alloc(bytes.size());
        {
            memory::Locked locked(block);
            std::ranges::copy(as_bytes(bytes), locked.data());
        }
        file = mmio::open_memory(block, mode).handle;
    }
    // The file is closed before its block is freed.
    ~BlockFile() {
        mmio::close(file);
        memory::free(block);
    }
};

// Looks for the data chunk of a WAVE form as a WAV reader does; a failed
// search must not move the position.
Error find_wave_data(Handle h) {
    ChunkInfo riff{.fccType = fourcc("WAVE")};
    ChunkInfo data{.ckid = fourcc("data")};
    std::int64_t before = mmio::position(h);
    Error error = mmio::descend(h, riff, nullptr, Find::Riff);
    if (error == Error::None) {
        // Once the form is found, a failed search for data must leave the position just past the
        // form type, not where the search began.
        before = mmio::position(h);
        error = mmio::descend(h, data, &riff, Find::Chunk);
    }
    if (error != Error::None) {
        EXPECT_EQ(mmio::position(h), before);
    }
    return error;
}

struct DamagedFile {
    const char* name;
    std::string bytes;
    Error expected;
    friend void PrintTo(const DamagedFile& file, std::ostream* out) { *out << file.name; }
};

class DamagedFiles : public ::testing::TestWithParam<DamagedFile> {};

// Every damaged case must end in the listed error, and failures must keep the position, as
// find_wave_data checks.
TEST_P(DamagedFiles, GiveErrorsInsteadOfReadingPastTheData) {
    BlockFile file(GetParam().bytes);
    ASSERT_NE(file.file, 0u);
    EXPECT_EQ(find_wave_data(file.file), GetParam().expected);
}

// An empty file gives ChunkNotFound but three header bytes give Truncated. In
// FormTooSmallForItsType, a size of 2 cannot hold the 4-byte form type. In FinalPadByteMissing, 15
// = 4 + 8 + 3 ends the form right after the odd data, with no pad byte, and the search still
// succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFiles,
    ::testing::Values(
        DamagedFile{"Empty", "", Error::ChunkNotFound},
        DamagedFile{"PartialHeader", "RIF", Error::Truncated},
        DamagedFile{"FormLargerThanFile", header("RIFF", 100) + "WAVE", Error::Truncated},
        DamagedFile{"FormTooSmallForItsType", header("RIFF", 2) + "WAVE" + chunk("data", "ab"), Error::Truncated},
        DamagedFile{"OtherFormType", chunk("RIFF", "AVI " + chunk("data", "ab")), Error::ChunkNotFound},
        DamagedFile{"NoDataChunk", chunk("RIFF", "WAVE" + chunk("fmt ", "0123")), Error::ChunkNotFound},
        DamagedFile{"ChildLargerThanForm", chunk("RIFF", "WAVE" + header("data", 100)) + std::string(100, 'x'),
                    Error::Truncated},
        DamagedFile{"HugeChunkBeforeData", chunk("RIFF", "WAVE" + header("fmt ", 0xFFFFFFF0) + chunk("data", "ab")),
                    Error::Truncated},
        DamagedFile{"PartialHeaderInsideForm", chunk("RIFF", "WAVE" + chunk("fmt ", "0123") + "dat"), Error::Truncated},
        DamagedFile{"FinalPadByteMissing", header("RIFF", 15) + "WAVE" + header("data", 3) + "abc", Error::None}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Memory files, positions and buffering ----

TEST(MmioMemory, CallerBlockIsUsedInPlaceAndNeverGrows) {
    // ReadWrite over a caller's 8-byte block: writes change the block itself, and the file may
    // never enlarge it.
    BlockFile file(std::string(8, '.'), mmio::Mode::ReadWrite);
    ASSERT_NE(file.file, 0u);
    EXPECT_EQ(mmio::write(file.file, as_bytes("abc")), 3);
    {
        memory::Locked locked(file.block);
        EXPECT_EQ(as_text(locked.bytes()), "abc.....");
    }
    // The write is refused whole: no bytes land, and the next lines show the position still at 3
    // and the block still 8 bytes.
    EXPECT_EQ(mmio::write(file.file, as_bytes("123456")), -1) << "would run past the block";
    EXPECT_EQ(mmio::position(file.file), 3);
    EXPECT_EQ(memory::size(file.block), 8u);

    // A second, read-only file over the same block sees the first file's writes.
    Handle reader = mmio::open_memory(file.block, mmio::Mode::Read).handle;
    EXPECT_EQ(mmio::write(reader, as_bytes("x")), -1);
    ChunkInfo info{.ckid = fourcc("data")};
    EXPECT_EQ(mmio::create_chunk(reader, info, ChunkKind::Chunk), Error::WriteError);
    EXPECT_EQ(as_text(mmio::contents(reader).value()), "abc.....");

    // The block is freed under an open reader; later reads fail, yet close still succeeds.
    memory::free(file.block);
    std::array<std::byte, 2> buffer{};
    EXPECT_EQ(mmio::read(reader, buffer), -1) << "the block is gone";
    EXPECT_EQ(mmio::close(reader), Error::None);
}

TEST(MmioPositions, SeekEdgeCases) {
    Handle h = mmio::create_memory().handle;
    ASSERT_EQ(mmio::write(h, as_bytes("abcd")), 4);
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    struct Step {
        std::int64_t offset;
        Origin origin;
        std::int64_t result;
    };
    const Step steps[] = {
        {-1, Origin::Begin, -1},    {1, Origin::Begin, 1},     {-2, Origin::Current, -1},
        {2, Origin::End, 6},        {-6, Origin::End, -1},     {max, Origin::Begin, max},
        {1, Origin::Current, -1},   {0, Origin::End, 4},
    };
    // The four written bytes leave the position at 4.
    std::int64_t expected_position = 4;
    // Trace: -1 from the start is refused. 1 from the start gives 1, and -2 from there would be
    // -1, so it is refused. 2 past the end gives 6, and -6 from the end would be -2, so it is
    // refused. max is allowed, but 1 more would overflow and is refused. 0 from the end gives 4.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.offset);
        EXPECT_EQ(mmio::seek(h, step.offset, step.origin), step.result);
        if (step.result >= 0) expected_position = step.result;
        EXPECT_EQ(mmio::position(h), expected_position) << "a refused seek keeps the position";
    }
    std::array<std::byte, 4> buffer{};
    EXPECT_EQ(mmio::read(h, buffer), 0) << "at the end";
    EXPECT_EQ(mmio::seek(h, max, Origin::Begin), max);
    // The position may lie far past the end, but a write there is refused.
    EXPECT_EQ(mmio::write(h, as_bytes("x")), -1) << "no memory file that large";
    EXPECT_EQ(mmio::seek(h, 6, Origin::Begin), 6);
    EXPECT_EQ(mmio::write(h, as_bytes("z")), 1);
    // Writing at 6 in a 4-byte file fills bytes 4 and 5 with zeros.
    EXPECT_EQ(as_text(mmio::contents(h).value()), std::string("abcd\0\0z", 7)) << "the gap reads as zeros";
    EXPECT_EQ(mmio::close(h), Error::None);
}

// Random reads, writes and seeks on a disk file with a tiny buffer must give
// what the unbuffered memory file gives.
TEST(MmioBuffering, SmallBufferBehavesLikeUnbufferedMemory) {
    TempFolder folder;
    fs::path path = folder.path / "random.bin";
    // A 7-byte buffer is small enough that most reads, writes and seeks cross its edges.
    Handle disk = mmio::open(path, mmio::Mode::Write, 7).handle;
    Handle model = mmio::create_memory().handle;
    ASSERT_NE(disk, 0u);
    std::mt19937 random(20240611);
    // Returns a value in the range 0 to n - 1.
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(step);
        std::vector<std::byte> bytes(static_cast<std::size_t>(below(20)));
        switch (below(4)) {
            case 0:
                for (auto& b : bytes) b = static_cast<std::byte>(below(256));
                ASSERT_EQ(mmio::write(disk, bytes), mmio::write(model, bytes));
                break;
            case 1: {
                std::vector<std::byte> expected(bytes.size());
                ASSERT_EQ(mmio::read(disk, bytes), mmio::read(model, expected));
                ASSERT_EQ(bytes, expected);
                break;
            }
            case 2: {
                // Views no larger than the buffer, straight from it.
                bytes.resize(std::min<std::size_t>(bytes.size(), 7));
                std::vector<std::byte> expected(bytes.size());
                const std::int64_t at = mmio::position(disk);
                std::vector<std::byte> seen;
                const std::int64_t got = mmio::read_view(disk, static_cast<std::uint64_t>(at), bytes.size(),
                                                         [&](std::span<const std::byte> view) { seen.assign(view.begin(), view.end()); });
                ASSERT_EQ(got, mmio::read(model, expected));
                // got may be -1 or short near the end, so only the bytes actually viewed are
                // compared.
                expected.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
                ASSERT_EQ(seen, expected);
                break;
            }
            default: {
                // Mostly short hops, so that writes land inside and just past the buffered bytes.
                auto origin = static_cast<Origin>(below(3));
                // Offsets run from -12 to 11; negative results are refused by both files alike.
                std::int64_t offset = below(24) - 12;
                ASSERT_EQ(mmio::seek(disk, offset, origin), mmio::seek(model, offset, origin));
            }
        }
        // After every step, whatever its kind, both files must agree on the position.
        ASSERT_EQ(mmio::position(disk), mmio::position(model));
    }
    auto expected = mmio::contents(model).value();
    EXPECT_EQ(mmio::contents(disk).value(), expected);
    EXPECT_EQ(mmio::close(disk), Error::None);
    // Closing flushes the buffer, so the file on disk must equal the model's bytes.
    EXPECT_EQ(read_whole_file(path), as_text(expected));
    mmio::close(model);
}

TEST(MmioBuffering, ViewsComeOnlyFromABufferLargeEnough) {
    TempFolder folder;
    const fs::path path = folder.path / "view.bin";
    std::ofstream(path, std::ios::binary) << "0123456789";
    struct Case {
        std::size_t buffer;
        std::uint64_t offset;
        std::size_t size;
        std::int64_t got;
        const char* bytes;
    };
    // With an 8-byte buffer over the 10 bytes: offset 2 gives 2345, offset 7 gets only the 3 bytes
    // left, and offset 12 gets none. A 5-byte view through a 4-byte buffer, or any view with no
    // buffer, is refused with -1.
    for (const Case c : {Case{8, 2, 4, 4, "2345"}, Case{8, 7, 8, 3, "789"}, Case{8, 12, 4, 0, ""},
                         Case{4, 0, 5, -1, ""}, Case{0, 0, 1, -1, ""}}) {
        SCOPED_TRACE(testing::Message() << "buffer " << c.buffer << ", " << c.size << " bytes at " << c.offset);
        Handle file = mmio::open(path, mmio::Mode::Read, c.buffer).handle;
        ASSERT_NE(file, 0u);
        std::string seen;
        EXPECT_EQ(mmio::read_view(file, c.offset, c.size, [&](std::span<const std::byte> view) { seen = as_text(view); }),
                  c.got);
        EXPECT_EQ(seen, c.bytes);
        if (c.got >= 0) {
            // A successful view advances the position past the bytes it returned.
            EXPECT_EQ(mmio::position(file), static_cast<std::int64_t>(c.offset) + c.got);
        }
        mmio::close(file);
    }
}

// /dev/full refuses every write for lack of room, which flush and close
// tell apart from other write failures.
TEST(MmioErrors, CloseReportsAFailedFlush) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    Handle h = mmio::open("/dev/full", mmio::Mode::ReadWrite, 64).handle;
    ASSERT_NE(h, 0u);
    // The write only fills the 64-byte buffer, so it succeeds; the device is reached first by
    // flush.
    EXPECT_EQ(mmio::write(h, as_bytes("buffered")), 8);
    EXPECT_EQ(mmio::flush(h), Error::DiskFull);
    EXPECT_EQ(mmio::close(h), Error::DiskFull);
    // A second close being refused shows the handle was released by the failed close.
    EXPECT_EQ(mmio::close(h), Error::InvalidHandle) << "closed even though the write failed";
}

TEST(MmioErrors, OpenFailures) {
    TempFolder folder;
    struct Case {
        const char* name;
        mmio::Opened opened;
        Error expected;
    };
    // Each open runs while the array is built, so all results are checked together below.
    const Case cases[] = {
        {"missing file", mmio::open(folder.path / "missing.wav", mmio::Mode::Read), Error::CannotOpen},
        {"missing file for update", mmio::open(folder.path / "missing.wav", mmio::Mode::ReadWrite),
         Error::CannotOpen},
        {"missing folder", mmio::open(folder.path / "no" / "x.wav", mmio::Mode::Write), Error::CannotOpen},
        {"folder", mmio::open(folder.path, mmio::Mode::Read), Error::CannotOpen},
        {"buffer too large", mmio::open(folder.path / "x.wav", mmio::Mode::Write, mmio::max_buffer_size + 1),
         Error::InvalidParameter},
        {"invalid block", mmio::open_memory(0, mmio::Mode::Read), Error::InvalidHandle},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.opened.handle, 0u) << c.name;
        EXPECT_EQ(c.opened.error, c.expected) << c.name;
    }
}

TEST(MmioErrors, RefusesInvalidHandles) {
    Handle closed = mmio::create_memory().handle;
    ASSERT_EQ(mmio::close(closed), Error::None);
    Handle block = memory::alloc(4);
    // A memory block handle is not a file handle, so it is refused alongside 0, a closed handle
    // and an unknown value.
    const Handle refused[] = {0, closed, block, 0xFFFFFFFFu};
    for (Handle h : refused) {
        SCOPED_TRACE(h);
        std::array<std::byte, 2> buffer{};
        ChunkInfo info{.ckid = fourcc("data")};
        EXPECT_EQ(mmio::read(h, buffer), -1);
        EXPECT_EQ(mmio::write(h, buffer), -1);
        EXPECT_EQ(mmio::seek(h, 0, Origin::Begin), -1);
        EXPECT_EQ(mmio::position(h), -1);
        EXPECT_EQ(mmio::flush(h), Error::InvalidHandle);
        EXPECT_FALSE(mmio::contents(h));
        EXPECT_EQ(mmio::descend(h, info, nullptr, Find::Chunk), Error::InvalidHandle);
        EXPECT_EQ(mmio::create_chunk(h, info, ChunkKind::Chunk), Error::InvalidHandle);
        EXPECT_EQ(mmio::ascend(h, info), Error::InvalidHandle);
        EXPECT_EQ(mmio::close(h), Error::InvalidHandle);
    }
    memory::free(block);
}

TEST(MmioErrors, AscendRefusesAWrittenChunkItIsNotInside) {
    Handle h = mmio::create_memory().handle;
    // Both infos claim a dirty chunk the file is not inside; ascend refuses each without writing a
    // size.
    ChunkInfo bogus{.ckid = fourcc("data"), .data_offset = 2, .flags = mmio::chunk_dirty};
    EXPECT_EQ(mmio::ascend(h, bogus), Error::InvalidParameter);
    ChunkInfo ahead{.ckid = fourcc("data"), .data_offset = 100, .flags = mmio::chunk_dirty};
    EXPECT_EQ(mmio::ascend(h, ahead), Error::InvalidParameter);
    EXPECT_EQ(mmio::contents(h).value().size(), 0u) << "nothing was written";
    mmio::close(h);
}

// ---- Test seams ----

struct MmioSeams : ::testing::Test {
    void TearDown() override {
        mmio::fail_reads_after(-1);
        mmio::fail_writes_after(-1);
    }
};

// Writes succeed until the running total would pass the limit: 6 fits within 10, and another 6
// would reach 12. Once refused, even a 1-byte write that would still fit fails.
TEST_F(MmioSeams, FailTransfersAfterTheGivenByteCount) {
    Handle h = mmio::create_memory().handle;
    std::array<std::byte, 6> six{};
    mmio::fail_writes_after(10);
    EXPECT_EQ(mmio::write(h, six), 6);
    EXPECT_EQ(mmio::write(h, six), -1) << "would pass the limit";
    EXPECT_EQ(mmio::write(h, std::span(six).first(1)), -1) << "and every further write fails";
    mmio::fail_writes_after(-1);
    EXPECT_EQ(mmio::write(h, six), 6);

    mmio::seek(h, 0, Origin::Begin);
    mmio::fail_reads_after(6);
    EXPECT_EQ(mmio::read(h, six), 6);
    EXPECT_EQ(mmio::read(h, std::span(six).first(1)), -1);
    mmio::fail_reads_after(-1);
    EXPECT_EQ(mmio::read(h, six), 6);
    mmio::close(h);
}

TEST_F(MmioSeams, ChunkHeadersCount) {
    Handle h = mmio::create_memory().handle;
    ChunkInfo riff{.fccType = fourcc("WAVE")};
    // A RIFF header with its form type takes 12 bytes, so a limit of 11 refuses it and 12 allows
    // it.
    mmio::fail_writes_after(11);
    EXPECT_EQ(mmio::create_chunk(h, riff, ChunkKind::Riff), Error::WriteError);
    mmio::fail_writes_after(12);
    ASSERT_EQ(mmio::create_chunk(h, riff, ChunkKind::Riff), Error::None);
    // Writing the size back would pass the 12-byte limit, so ascend fails and the chunk stays open
    // for the retry below.
    EXPECT_EQ(mmio::ascend(h, riff), Error::WriteError) << "the size cannot be written back";
    mmio::fail_writes_after(-1);
    ASSERT_EQ(mmio::ascend(h, riff), Error::None);

    mmio::seek(h, 0, Origin::Begin);
    // descend reads the same 12 bytes, so an 11-byte read limit makes it fail.
    mmio::fail_reads_after(11);
    ChunkInfo found{.fccType = fourcc("WAVE")};
    EXPECT_EQ(mmio::descend(h, found, nullptr, Find::Riff), Error::ReadError);
    mmio::fail_reads_after(-1);
    EXPECT_EQ(mmio::descend(h, found, nullptr, Find::Riff), Error::None);
    mmio::close(h);
}

}  // namespace
