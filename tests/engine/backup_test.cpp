#include <functional>

#include "platform/files.h"
#include "wave_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::operator+;
namespace fs = std::filesystem;

class BackupTest : public SoundTest {
protected:
    // Writes `ms` of CD audio under files_ and registers it. It returns the handle, or 0 with the
    // test marked failed.
    std::uint32_t sound(const std::string& name, std::uint32_t ms) {
        std::uint32_t handle = 0;
        EXPECT_EQ(trvRegisterWave(put(name, fixtures::cd_audio(ms)).c_str(), &handle), 0);
        return handle;
    }
    // Tracks start 100 ms apart. The volume and pan times lie inside [begin, end], so the test can
    // check how they shift when the backup keeps only the used stretch.
    TrvElemRecord element(std::uint32_t sound, std::uint16_t track, std::uint32_t begin, std::uint32_t end) {
        TrvElemRecord r{};
        r.sound = sound;
        r.track = track;
        r.start = 100u * track;
        r.begin_in_sound = begin;
        r.end_in_sound = end;
        r.volume_time[0] = begin + 100;
        r.volume_time[1] = begin + 200;
        r.pan_time[0] = begin + 50;
        r.pan_time[1] = end;
        r.stretch_ratio = 1000;
        return r;
    }
    // The string's character pointer as an integer, for the path form. It is valid only while
    // `path` lives unchanged.
    std::uintptr_t as_path(const std::string& path) { return reinterpret_cast<std::uintptr_t>(path.c_str()); }
    void SetUp() override {
        SoundTest::SetUp();
        archive_ = (config_ / "mix.bak").string();
        unpacked_ = config_ / "unpacked";
    }
    std::string archive_;
    fs::path unpacked_;
};

TEST_F(BackupTest, KeepsOnlyTheUsedStretchAndRebuildsTheMix) {
    std::uint32_t used = sound("used.wav", 4000);
    sound("unused.wav", 1000);
    std::uint32_t other = sound("other.wav", 1000);
    ASSERT_EQ(trvAddElemDirect(element(used, 1, 2000, 3000)), 0);
    ASSERT_EQ(trvAddElemDirect(element(other, 2, 0, 500)), 0);
    Bytes stretch(fixtures::wav_data(files_ / "used.wav"));
    // Keeps the bytes from 2000 ms to 3000 ms. At 44.1 frames per ms and 4 bytes per frame, 2000 ×
    // 441 / 10 × 4 = 352800 bytes.
    stretch = Bytes(stretch.begin() + 2000 * 441 / 10 * 4, stretch.begin() + 3000 * 441 / 10 * 4);

    ASSERT_EQ(trvSaveBackup(as_path(archive_), 2), 0);
    ASSERT_EQ(trvDecompileBackup(as_path(archive_), 2, unpacked_.c_str()), 0);

    EXPECT_EQ(fixtures::wav_data(unpacked_ / "0000.wav"), stretch) << "exactly the used second";
    EXPECT_TRUE(fs::exists(unpacked_ / "0001.wav"));
    EXPECT_FALSE(fs::exists(unpacked_ / "0002.wav")) << "the unused sound is not archived";
    ASSERT_EQ(trvGetElemNumb(), 2) << "every element keeps its sound";
    TrvElemRecord first, second;
    trvGetElemInfo(&first, 0);
    trvGetElemInfo(&second, 1);
    // In its new sound the stretch starts at 0: begin 2000 becomes 0, end 3000 becomes 1000, and
    // volume time 2100 becomes 100. Unary + yields a prvalue, so EXPECT_EQ never binds a reference
    // to a record field.
    EXPECT_EQ(+first.begin_in_sound, 0u);
    EXPECT_EQ(+first.end_in_sound, 1000u);
    EXPECT_EQ(+first.volume_time[0], 100u);
    EXPECT_EQ(+first.pan_time[1], 1000u);
    EXPECT_EQ(+second.end_in_sound, 500u);
    EXPECT_EQ(+second.track, 2);
    EXPECT_NE(+first.sound, +second.sound);
    // Only the two used sounds remain in the model.
    EXPECT_EQ(engine().model.sound_count, 2u);
}

TEST_F(BackupTest, UnpackingSkipsTakenNamesAndHandleFormsMatch) {
    std::uint32_t s = sound("s.wav", 1000);
    ASSERT_EQ(trvAddElemDirect(element(s, 0, 0, 1000)), 0);
    // The handle form: the archive is written through an open file handle with mode 0.
    platform::Handle out = platform::files::create(archive_);
    ASSERT_EQ(trvSaveBackup(out, 0), 0);
    platform::files::close(out);

    // 0000.wav already exists, so the sound must go to 0001.wav and the existing file must stay as
    // it was.
    fixtures::write_file(unpacked_ / "0000.wav", fixtures::text("taken"));
    platform::Handle in = platform::files::open(archive_, platform::files::Access::Read);
    ASSERT_EQ(trvDecompileBackup(in, 0, unpacked_.c_str()), 0);
    platform::files::close(in);
    EXPECT_EQ(fixtures::read_file(unpacked_ / "0000.wav"), fixtures::text("taken"));
    EXPECT_EQ(fixtures::wav_data(unpacked_ / "0001.wav"), fixtures::wav_data(files_ / "s.wav"));
    EXPECT_EQ(trvGetElemNumb(), 1);
}

TEST_F(BackupTest, DamagedArchivesClearTheMixAndLeaveNoFiles) {
    std::uint32_t s = sound("s.wav", 1000);
    ASSERT_EQ(trvAddElemDirect(element(s, 0, 0, 1000)), 0);
    ASSERT_EQ(trvSaveBackup(as_path(archive_), 2), 0);
    Bytes whole = fixtures::read_file(archive_);
    // Each case damages the good archive in one way and names the error it must give. A foreign
    // magic is a format error. An archive cut short anywhere is a read error, and so is one that
    // claims 300 sounds after its first 5 bytes.
    struct Case {
        const char* what;
        Bytes archive;
        std::int32_t code;
    } cases[] = {
        {"foreign", fixtures::text("TRVM and more"), trv::err_format},
        {"short magic", fixtures::text("EF0"), trv::err_disk_read},
        {"sound data cut", Bytes(whole.begin(), whole.begin() + 100), trv::err_disk_read},
        {"element cut", Bytes(whole.begin(), whole.end() - 1), trv::err_disk_read},
        {"more sounds than a mix holds", Bytes(whole.begin(), whole.begin() + 5) + fixtures::little_endian(300, 4) +
                                             fixtures::little_endian(0, 4),
         trv::err_disk_read},
    };
    for (const Case& c : cases) {
        std::string bad = (config_ / "bad.bak").string();
        fixtures::write_file(bad, c.archive);
        // The folder is emptied before each case, so any file found afterwards came from this
        // call.
        fs::remove_all(unpacked_);
        EXPECT_EQ(trvDecompileBackup(as_path(bad), 2, unpacked_.c_str()), c.code) << c.what;
        bool any_wav = fs::exists(unpacked_) && !fs::is_empty(unpacked_);
        EXPECT_FALSE(any_wav) << c.what << ": written files are deleted again";
    }
    // A missing archive fails on open. Mode 7 is refused as an invalid path form.
    EXPECT_EQ(trvDecompileBackup(as_path((config_ / "missing").string()), 2, unpacked_.c_str()), trv::err_source_open);
    EXPECT_EQ(trvDecompileBackup(as_path(archive_), 7, unpacked_.c_str()), trv::err_invalid_path);
}

TEST_F(BackupTest, FailedSaveKeepsThePreviousArchiveAndLeavesNoPartOne) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::int32_t code;
    };
    // Two ways for a save to fail part-way: writes through the memory-mapped writer fail after
    // 1000 bytes, or the sound file the element needs is deleted.
    const Case cases[] = {
        {"a write fails", [] { platform::mmio::fail_writes_after(1000); }, trv::err_disk_write},
        {"a sound file is missing", [&] { fs::remove(files_ / "s.wav"); }, trv::err_disk_read},
    };
    for (const Case& c : cases) {
        for (bool earlier_archive : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (earlier_archive ? ", over an earlier archive" : ""));
            // Each round starts from an empty mix with no archive and writes s.wav again, since
            // the second case deletes it.
            trvClear();
            fs::remove(archive_);
            std::uint32_t s = sound("s.wav", 1000);
            ASSERT_EQ(trvAddElemDirect(element(s, 0, 0, 1000)), 0);
            if (earlier_archive) {
                ASSERT_EQ(trvSaveBackup(as_path(archive_), 2), 0);
            }
            const Bytes before = earlier_archive ? fixtures::read_file(archive_) : Bytes{};
            c.arrange();
            EXPECT_EQ(trvSaveBackup(as_path(archive_), 2), c.code);
            // Failing writes are lifted right after the save, so the checks and the next round
            // read and write normally.
            platform::mmio::fail_writes_after(-1);
            if (earlier_archive)
                EXPECT_TRUE(fixtures::read_file(archive_) == before) << "the earlier archive is intact";
            else
                EXPECT_FALSE(fs::exists(archive_));
            // No temporary .TMP file may remain in the config folder after a failed save.
            for (const auto& entry : fs::directory_iterator(config_))
                EXPECT_FALSE(entry.path().extension() == ".TMP") << "left behind: " << entry.path();
        }
    }
}

}  // namespace
