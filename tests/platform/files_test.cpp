/*
 * Tests the handle-based file calls create, open with an access mode, read, write, seek, size and
 * close, where a Handle of 0 marks a failed open or create. Reads and writes report a byte count
 * or -1, and seeks report the new position or -1. FilesTest gives each test its own per-process
 * folder, and file_with writes a named file with given text into it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/memory.h"

namespace {

namespace files = platform::files;
namespace fs = std::filesystem;
using platform::Handle;

// Views the characters of text as bytes without copying, for files::write.
std::span<const std::byte> as_bytes(std::string_view text) { return std::as_bytes(std::span(text)); }

std::string as_text(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct FilesTest : ::testing::Test {
    fs::path folder = fs::path(::testing::TempDir()) / ("files_test_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }

    fs::path file_with(std::string_view name, std::string_view text) {
        fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(FilesTest, WritesSeeksAndReadsBack) {
    // The file is filled first, so that create emptying an existing file shows in the size.
    Handle h = files::create(file_with("a.bin", "old contents that must go"));
    ASSERT_NE(h, 0u);
    EXPECT_EQ(files::size(h), 0) << "create empties an existing file";
    EXPECT_EQ(files::write(h, as_bytes("0123456789")), 10);
    EXPECT_EQ(files::size(h), 10);

    struct Step {
        std::int64_t offset;
        files::Origin origin;
        std::int64_t position;  // -1: refused
        std::string read;       // what a 4-byte read then gives
    };
    // Traced from position 10 after the write: 3 from the start, read to 7; 7 − 2 = 5, read to 9;
    // 10 − 3 = 7, three bytes read to the end at 10; 10 − 100 falls before the start and is
    // refused, leaving 10; 10 + 5 = 15, past the end, where a read gives nothing.
    const Step steps[] = {
        {3, files::Origin::Begin, 3, "3456"},
        {-2, files::Origin::Current, 5, "5678"},
        {-3, files::Origin::End, 7, "789"},
        {-100, files::Origin::Current, -1, ""},  // refused; the position stays at the end
        {5, files::Origin::End, 15, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.offset);
        EXPECT_EQ(files::seek(h, step.offset, step.origin), step.position);
        std::array<std::byte, 4> buffer{};
        std::int64_t n = files::read(h, buffer);
        ASSERT_EQ(n, static_cast<std::int64_t>(step.read.size()));
        EXPECT_EQ(as_text(std::span(buffer).first(step.read.size())), step.read);
    }
    // The byte goes to offset 15, so the size becomes 16 with offsets 10 to 14 between old end and
    // new byte.
    EXPECT_EQ(files::write(h, as_bytes("!")), 1) << "writing past the end leaves a gap";
    EXPECT_EQ(files::size(h), 16);
    EXPECT_TRUE(files::close(h));
}

TEST_F(FilesTest, AccessModesAreEnforced) {
    fs::path path = file_with("b.bin", "abc");
    Handle reader = files::open(path, files::Access::Read);
    // Both handles refer to one file; the writer's X at offset 0 is seen by the reader, which has
    // not moved yet.
    Handle writer = files::open(path, files::Access::Write);
    ASSERT_NE(reader, 0u);
    ASSERT_NE(writer, 0u);
    std::array<std::byte, 3> buffer{};
    EXPECT_EQ(files::write(reader, as_bytes("x")), -1);
    EXPECT_EQ(files::read(writer, buffer), -1);
    EXPECT_EQ(files::write(writer, as_bytes("X")), 1);
    EXPECT_EQ(files::read(reader, buffer), 3);
    EXPECT_EQ(as_text(buffer), "Xbc") << "opening for writing keeps the contents";
    EXPECT_TRUE(files::close(reader));
    EXPECT_TRUE(files::close(writer));

    EXPECT_EQ(files::open(folder / "missing", files::Access::Read), 0u);
    EXPECT_EQ(files::open(folder, files::Access::Read), 0u) << "a folder is not a file";
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    // mkfifo makes a named pipe; a plain open of it for reading would block until a writer
    // appeared.
    EXPECT_EQ(files::open(folder / "pipe", files::Access::Read), 0u) << "refused at once, without waiting for a writer";
    EXPECT_EQ(files::open("/dev/zero", files::Access::Read), 0u) << "devices are not sound files";
    EXPECT_EQ(files::create(folder / "no" / "such" / "folder"), 0u);
}

TEST_F(FilesTest, RefusesInvalidHandles) {
    Handle closed = files::open(file_with("c.bin", "abc"), files::Access::ReadWrite);
    ASSERT_TRUE(files::close(closed));
    // A handle from the memory allocator is of another kind, so the file calls must refuse it like
    // a closed or made-up handle.
    Handle block = platform::memory::alloc(16);
    const Handle refused[] = {0, closed, block, 0xFFFFFFFFu};
    for (Handle h : refused) {
        SCOPED_TRACE(h);
        std::array<std::byte, 2> buffer{};
        EXPECT_EQ(files::read(h, buffer), -1);
        EXPECT_EQ(files::write(h, buffer), -1);
        EXPECT_EQ(files::seek(h, 0, files::Origin::Begin), -1);
        EXPECT_EQ(files::size(h), -1);
        EXPECT_FALSE(files::close(h));
    }
    platform::memory::free(block);
}

}  // namespace
