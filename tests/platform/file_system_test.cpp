/*
 * Exercises the platform file-system helpers against real files in a per-process folder under the
 * test temp directory. It covers DOS-style time stamps, free space, the temp folder choice and
 * temp file names, then copy, move, delete and replace, file identity and optical-drive prefixes.
 * FileSystemTest creates the folder before each test and removes it with everything in it
 * afterwards. Its write, read and names_in_folder helpers let cases check contents and that no
 * stray file is left behind. OpticalTest also resets the optical prefixes on teardown, before the
 * folder goes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "platform/file_system.h"

namespace {

namespace file_system = platform::file_system;
namespace fs = std::filesystem;

struct FileSystemTest : ::testing::Test {
    // The process id in the name keeps parallel runs of the test binary from sharing a folder.
    fs::path folder = fs::path(::testing::TempDir()) / ("file_system_test_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }

    fs::path write(const fs::path& path, std::string_view text) {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete when the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // Reads every byte in binary mode, so contents come back exactly as written.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::set<std::string> names_in_folder() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }
};

// ---- Dates ----

struct LocalTime {
    int year, month, day, hour, minute, second;
    // The packed value dos_date_time must give, or nullopt when the date cannot be stored.
    std::optional<std::uint32_t> expected;
};

TEST_F(FileSystemTest, DosDateTimeOfLastWriteInLocalTime) {
    // The date fills the low 16 bits as day | month << 5 | (year − 1980) << 9, and the time fills
    // the high 16 bits as seconds / 2 | minute << 5 | hour << 11. For 2021-03-14 15:09:27 the year
    // field is 41 and the seconds field 13, so the odd second is dropped. 1980-01-01 packs to
    // all-zero fields but day and month; 2107 is year field 127, the last a 7-bit field holds, and
    // 1979 precedes the first date.
    const LocalTime cases[] = {
        {2021, 3, 14, 15, 9, 27, (14u | 3u << 5 | 41u << 9) | (13u | 9u << 5 | 15u << 11) << 16},
        {1980, 1, 1, 0, 0, 0, 1u | 1u << 5},
        {2107, 12, 31, 23, 59, 58, (31u | 12u << 5 | 127u << 9) | (29u | 59u << 5 | 23u << 11) << 16},
        {1979, 12, 31, 12, 0, 0, std::nullopt},
    };
    fs::path file = write(folder / "dated", "x");
    for (const LocalTime& c : cases) {
        SCOPED_TRACE(c.year);
        std::tm local{};
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        // -1 lets mktime work out whether daylight saving applies, so the stamp matches the local
        // wall-clock time given.
        local.tm_isdst = -1;
        // Both the access and the modification time are set to the same moment.
        const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        EXPECT_EQ(file_system::dos_date_time(file), c.expected);
    }
    EXPECT_EQ(file_system::dos_date_time(folder / "missing"), std::nullopt);
}

TEST_F(FileSystemTest, FreeSpaceOfTheVolumeHoldingAPath) {
    EXPECT_GT(file_system::free_space(folder), 0u);
    // A target that does not exist yet is measured at its nearest existing folder.
    EXPECT_GT(file_system::free_space(folder / "not" / "yet" / "made.wav"), 0u) << "measured at the nearest folder";
    EXPECT_EQ(file_system::free_space(""), 0u);
}

// ---- Temporary files ----

TEST_F(FileSystemTest, TempFolderChoice) {
    // TMPDIR is saved first and put back at the end; if it was unset to begin with, it stays unset
    // after the test.
    const char* saved = std::getenv("TMPDIR");
    const std::string saved_value = saved ? saved : "";
    ::setenv("TMPDIR", "/from/environment", 1);
    EXPECT_EQ(file_system::temp_folder(), "/from/environment");
    file_system::set_temp_folder(folder);
    EXPECT_EQ(file_system::temp_folder(), folder) << "the application's choice comes first";
    // An empty path withdraws the application's choice; with TMPDIR also gone the fallback is
    // /tmp.
    file_system::set_temp_folder({});
    ::unsetenv("TMPDIR");
    EXPECT_EQ(file_system::temp_folder(), "/tmp");
    if (saved) ::setenv("TMPDIR", saved_value.c_str(), 1);
}

TEST_F(FileSystemTest, TempFilesAreNewEmptyAndUniquelyNamed) {
    // Names are the prefix, the process id, a dash, four upper-case hex digits and .TMP, so at
    // most 65536 names exist per prefix and process; all 200 here must differ.
    const std::regex pattern("trv" + std::to_string(::getpid()) + "-[0-9A-F]{4}\\.TMP");
    std::set<fs::path> made;
    for (int i = 0; i < 200; ++i) {
        auto path = file_system::make_temp_file(folder, "trv");
        ASSERT_TRUE(path);
        EXPECT_EQ(path->parent_path(), folder);
        EXPECT_TRUE(std::regex_match(path->filename().string(), pattern)) << *path;
        // Each file already exists and is empty, so a name handed out is also taken on disk.
        EXPECT_EQ(fs::file_size(*path), 0u);
        EXPECT_TRUE(made.insert(*path).second) << "handed out twice: " << *path;
    }
    EXPECT_EQ(file_system::make_temp_file(folder / "missing", "trv"), std::nullopt);
    // A prefix holding a path separator would place the file outside folder, so it is refused.
    EXPECT_EQ(file_system::make_temp_file(folder, "../trv"), std::nullopt) << "the prefix is a name, not a path";
}

// ---- Copying, moving, deleting, replacing ----

TEST_F(FileSystemTest, CopyKeepsOrReplacesTheTarget) {
    struct Case {
        const char* name;
        bool target_exists;
        bool overwrite;
        bool copied;
    };
    const Case cases[] = {
        {"new target", false, false, true},
        {"existing target kept", true, false, false},
        {"existing target replaced", true, true, true},
    };
    fs::path source = write(folder / "source", "new contents");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path target = folder / "target";
        // The target is removed before each case so that only target_exists decides whether an old
        // file is there.
        fs::remove(target);
        if (c.target_exists) write(target, "old");
        EXPECT_EQ(file_system::copy_file(source, target, c.overwrite), c.copied);
        EXPECT_EQ(read(target), c.copied ? "new contents" : "old");
        EXPECT_EQ(read(source), "new contents");
        // Only source and target may remain, whether or not the copy replaced anything.
        EXPECT_EQ(names_in_folder(), (std::set<std::string>{"source", "target"})) << "no temporary file is left";
    }
    // The last case left target holding the new contents, which a copy from a missing source must
    // not touch.
    EXPECT_FALSE(file_system::copy_file(folder / "missing", folder / "target", true));
    EXPECT_EQ(read(folder / "target"), "new contents") << "a failed copy leaves the target alone";
    EXPECT_TRUE(file_system::copy_file(source, source, true)) << "copying a file onto itself keeps it";
    EXPECT_EQ(read(source), "new contents");
    EXPECT_EQ(names_in_folder(), (std::set<std::string>{"source", "target"}));
}

TEST_F(FileSystemTest, MoveFailuresKeepTheSource) {
    fs::path source = write(folder / "source", "precious");
    write(folder / "taken", "other");
    // An existing target makes the move fail rather than be overwritten.
    EXPECT_FALSE(file_system::move_file(source, folder / "taken"));
    EXPECT_EQ(read(folder / "taken"), "other");
    EXPECT_FALSE(file_system::move_file(source, folder / "no" / "folder" / "x"));
    EXPECT_EQ(read(source), "precious");
    EXPECT_TRUE(file_system::move_file(source, folder / "moved"));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(read(folder / "moved"), "precious");
}

TEST_F(FileSystemTest, MoveAcrossVolumesCopiesThenDeletes) {
    fs::path other_volume = "/dev/shm";
    struct stat here {}, there {};
    // st_dev gives the device of each path; the test is skipped unless /dev/shm exists on a
    // different device than folder, so the move really crosses volumes.
    if (::stat(folder.c_str(), &here) != 0 || ::stat(other_volume.c_str(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "needs /dev/shm on another volume";
    fs::path source = write(folder / "source", "precious");
    // Files in /dev/shm lie outside folder, so they carry the process id and are removed by hand
    // at the end.
    fs::path taken = write(other_volume / ("file_system_test_taken_" + std::to_string(::getpid())), "other");
    fs::path target = other_volume / ("file_system_test_moved_" + std::to_string(::getpid()));
    // Across volumes too, an existing target refuses the move and neither file changes.
    EXPECT_FALSE(file_system::move_file(source, taken));
    EXPECT_EQ(read(source), "precious");
    EXPECT_EQ(read(taken), "other");
    EXPECT_TRUE(file_system::move_file(source, target));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(read(target), "precious");
    fs::remove(taken);
    fs::remove(target);
}

TEST_F(FileSystemTest, DeleteFile) {
    fs::path file = write(folder / "doomed", "x");
    EXPECT_TRUE(file_system::delete_file(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(file_system::delete_file(file));
    EXPECT_FALSE(file_system::delete_file(folder)) << "folders are not deleted";
}

TEST_F(FileSystemTest, ReplaceFilePutsTheNewVersionInPlace) {
    fs::path target = write(folder / "song.mix", "version 1");
    // The new version is written to a temp file beside the target; after the replace, the target
    // holds it and the temp name is gone.
    auto temp = file_system::make_temp_file(folder, "trv");
    ASSERT_TRUE(temp);
    write(*temp, "version 2");
    EXPECT_TRUE(file_system::replace_file(*temp, target));
    EXPECT_EQ(read(target), "version 2");
    EXPECT_FALSE(fs::exists(*temp));

    EXPECT_FALSE(file_system::replace_file(folder / "missing.TMP", target));
    EXPECT_EQ(read(target), "version 2") << "a failed replacement leaves the target alone";
}

// ---- File identity ----

TEST_F(FileSystemTest, SameFileComparesFilesNotSpellings) {
    write(folder / "a.wav", "a");
    // a.wav and A.wav are two separate files, which needs a case-sensitive file system.
    write(folder / "A.wav", "other");
    fs::create_directory(folder / "sub");
    // sub/up links back to folder, so sub/up/a.wav reaches a.wav through a symbolic link.
    fs::create_directory_symlink(folder, folder / "sub" / "up");
    // A hard link is the same file under another name, and must compare equal.
    fs::create_hard_link(folder / "a.wav", folder / "hard.wav");
    const fs::path a = folder / "a.wav";
    struct Case {
        const char* name;
        fs::path other;
        bool same;
    };
    const Case cases[] = {
        {"through ./", folder / "." / "a.wav", true},
        {"through ..", folder / "sub" / ".." / "a.wav", true},
        {"through a linked folder", folder / "sub" / "up" / "a.wav", true},
        {"a hard link", folder / "hard.wav", true},
        {"a name differing in case", folder / "A.wav", false},
        {"a missing file", folder / "missing.wav", false},
    };
    for (const Case& c : cases) EXPECT_EQ(file_system::same_file(a, c.other), c.same) << c.name;
    // Neither spelling exists yet, so the two must still be recognised as one path once the linked
    // folder is resolved.
    EXPECT_TRUE(file_system::same_file(folder / "new.wav", folder / "sub" / "up" / "new.wav"))
        << "two spellings of one file yet to be made";
    EXPECT_FALSE(file_system::same_file(folder / "new.wav", folder / "New.wav"));
    EXPECT_FALSE(file_system::same_file("", ""));
}

// ---- Optical drives ----

struct OpticalTest : FileSystemTest {
    void TearDown() override {
        file_system::set_optical_prefixes_for_test({});
        FileSystemTest::TearDown();
    }
};

TEST_F(OpticalTest, PrefixesStandForOpticalDrives) {
    EXPECT_FALSE(file_system::is_optical_drive(folder));
    // One prefix ends in a slash and one does not; both must be matched as whole folder names.
    file_system::set_optical_prefixes_for_test({"/media/disc/", folder / "cd"});
    struct Case {
        fs::path path;
        bool optical;
    };
    const Case cases[] = {
        {"/media/disc", true},
        {"/media/disc/take.wav", true},
        {"/media/disc/../other/take.wav", false},
        {"/media/disc2/take.wav", false},
        {folder / "cd" / "x.wav", true},
        {folder / "x.wav", false},
        {"", false},
    };
    // /media/disc itself counts as inside its own prefix. /media/disc2 does not, since matching
    // stops at whole path components, and the .. case leaves the drive once the path is
    // normalised.
    for (const Case& c : cases) EXPECT_EQ(file_system::is_optical_drive(c.path), c.optical) << c.path;
    file_system::set_optical_prefixes_for_test({});
    EXPECT_FALSE(file_system::is_optical_drive("/media/disc/take.wav"));
}

}  // namespace
