// What saves do to the file they are pointed at: a registered sound is never
// written over, however its path is spelt; a symbolic link stays a link and
// the file it leads to gets the new contents; a file keeps its permissions.

#include <sys/stat.h>

#include <functional>
#include <string>

#include "mix_fixture.h"
#include "trv_errors.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;

// Each test builds a one-sound mix, writes stereo WAV files into files_, and reaches the engine's
// save calls through wrappers. Every wrapper takes a filesystem path and returns the engine's
// code.
class SaveTargetTest : public MixTest {
protected:
    // A mix of one stereo sound, a.wav, rendered.
    void mix_of_one_sound() {
        // Starts from an empty engine, registers a.wav built by constant(4410, 1000), places it at
        // the start and renders. Tests rerun it before each save so an earlier save leaves nothing
        // behind.
        trvClear();
        ASSERT_EQ(place(add_sound("a.wav", constant(4410, 1000)), 0, 0), 0);
        ASSERT_EQ(trvRemix(0), 0);
    }

    fs::path stereo_file(const std::string& name, std::int16_t value) {
        // 441 frames of 4 bytes, the size of one 16-bit stereo frame, with every byte set from
        // value. Files made with different values therefore differ in content.
        return put(name, fixtures::wav(fixtures::format(2, 44100, 16), Bytes(4 * 441, std::byte(value))));
    }

    static std::int32_t save_render(const fs::path& file) {
        TrvPcmFormat format = fixtures::format(2, 44100, 16);
        return trvMixSave(file.c_str(), 0, &format);
    }

    static std::int32_t save_mix(const fs::path& file) {
        // The path is copied into a std::string so trvSave gets a pointer from data(), which is
        // non-const on a non-const string.
        std::string path = file.string();
        return trvSave(path.data());
    }

    static std::int32_t save_backup(const fs::path& file) {
        // trvSaveBackup takes the path as an integer, so the C string's address is cast to
        // std::uintptr_t.
        return trvSaveBackup(reinterpret_cast<std::uintptr_t>(file.c_str()), 2);
    }

    static fs::perms permissions(const fs::path& file) { return fs::status(file).permissions(); }

    // Collects every .TMP file under config_ except those below temp_. A save that leaves a
    // temporary file beside its target is caught, while the engine's own temporary folder is
    // ignored.
    std::vector<fs::path> temporary_files() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(config_))
            if (entry.path().extension() == ".TMP" && !entry.path().string().starts_with(temp_.string()))
                found.push_back(entry.path());
        return found;
    }
};

TEST_F(SaveTargetTest, RegisteredSoundsAreKnownByTheirFileNotByTheSpellingOfTheirPath) {
    const fs::path linked_folder = config_ / "linked";
    // A folder link to files_, so linked_folder / "a.wav" names the registered sound by another
    // spelling.
    fs::create_directory_symlink(files_, linked_folder);
    const fs::path stereo = stereo_file("stereo.wav", 3);
    const TrvPcmFormat mono = fixtures::format(1, 44100, 16);
    struct Save {
        const char* name;
        std::function<std::int32_t(const fs::path&)> save;
    };
    const Save saves[] = {
        {"render saved", save_render},
        {"render tracked", [](const fs::path& file) { return trvTracking(file.c_str(), 0); }},
        {"converted into", [&](const fs::path& file) { return trvWaveUniConvert(stereo.c_str(), file.c_str(), &mono); }},
        {"converted from",
         [&](const fs::path& file) { return trvWaveUniConvert(file.c_str(), (files_ / "out.wav").c_str(), &mono); }},
    };
    struct Target {
        const char* name;
        fs::path path;
        std::int32_t code;
    };
    // The first two targets are the registered a.wav spelt differently, and every save must refuse
    // them with err_sound_in_use. The third is a separate file whose name differs only in case,
    // and the save may go ahead.
    const Target targets[] = {
        {"through ./", files_ / "." / "a.wav", trv::err_sound_in_use},
        {"through a linked folder", linked_folder / "a.wav", trv::err_sound_in_use},
        {"another file whose name differs in case", files_ / "A.wav", trv::ok},
    };
    for (const Save& save : saves) {
        for (const Target& target : targets) {
            SCOPED_TRACE(testing::Message() << save.name << " " << target.name);
            mix_of_one_sound();
            const Bytes sound = fixtures::read_file(files_ / "a.wav");
            const Bytes other = fixtures::read_file(stereo_file("A.wav", 7));
            // On a file system that ignores case, writing A.wav would replace a.wav and the
            // contents would match. The test needs them to be two files.
            ASSERT_NE(sound, other) << "needs a file system that tells the case of names apart";
            EXPECT_EQ(save.save(target.path), target.code);
            EXPECT_TRUE(fixtures::read_file(files_ / "a.wav") == sound) << "the registered sound is untouched";
            // Only the "converted from" save writes out.wav; removing it starts each round without
            // it.
            fs::remove(files_ / "out.wav");
        }
    }
}

TEST_F(SaveTargetTest, SavesWriteThroughLinksAndKeepTheFilePermissions) {
    struct Save {
        const char* name;
        std::function<std::int32_t(const fs::path&)> save;
    };
    // Tracking puts the rendered file itself in the target's place.
    const Save saves[] = {{"mix file", save_mix},
                          {"rendered mix", save_render},
                          {"render tracked", [](const fs::path& file) { return trvTracking(file.c_str(), 0); }},
                          {"backup", save_backup}};
    // real lives outside files_, and link reaches it through a relative target. That target
    // resolves to real only when files_ sits directly inside config_.
    const fs::path elsewhere = config_ / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path real = elsewhere / "real.out";
    const fs::path link = files_ / "link.out";
    const Bytes old_contents = fixtures::text("old");
    constexpr auto private_file = fs::perms::owner_read | fs::perms::owner_write;
    constexpr auto shared_file = private_file | fs::perms::group_read | fs::perms::others_read;
    for (const Save& save : saves) {
        for (fs::perms mode : {private_file, shared_file}) {
            SCOPED_TRACE(testing::Message() << save.name << std::oct << ", mode " << static_cast<unsigned>(mode));
            mix_of_one_sound();
            // create_symlink fails on an existing path, so the previous round's link goes first.
            // real then gets the old contents and the mode afresh, so each save is judged on its
            // own result.
            fs::remove(link);
            fixtures::write_file(real, old_contents);
            fs::permissions(real, mode);
            fs::create_symlink("../elsewhere/real.out", link);

            ASSERT_EQ(save.save(link), 0);
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "the link stays a link";
            EXPECT_NE(fixtures::read_file(real), old_contents) << "the file it leads to holds the save";
            EXPECT_EQ(permissions(real), mode);

            mix_of_one_sound();
            // The same save made straight onto real must also keep the mode and leave no temporary
            // file behind.
            ASSERT_EQ(save.save(real), 0);
            EXPECT_EQ(permissions(real), mode) << "saved over directly";
            EXPECT_TRUE(temporary_files().empty());
        }
    }
}

}  // namespace
