// Sound files the engine does not read itself go into a mix made by
// `kvmix new` through a working copy beside the mix file.

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "kvmix_fixture.h"

namespace kvmix_test {
namespace {

std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// a.wav and b.wav, a.flac made from a.wav by sox, and a folder for mixes.
class KvmixConvert : public KvmixTest {
protected:
    void SetUp() override {
        tone_file("a.wav", 440, 300);
        tone_file("b.wav", 660, 500);
        const std::string sox = "sox '" + path("a.wav").string() + "' '" + path("a.flac").string() + "'";
        ASSERT_EQ(std::system(sox.c_str()), 0) << sox;
        fs::create_directory(path("mix"));
        fs::create_directory(path("temp"));
        ::setenv("TMPDIR", path("temp").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("TMPDIR"); }

    // The samples of a render of the mix.
    std::string rendered(const std::string& mix) {
        Outcome run = kvmix({"render", mix, "-o", "render.wav"});
        EXPECT_EQ(run.status, 0) << describe(run);
        EXPECT_EQ(run.err.find("kvmix:"), std::string::npos) << describe(run);
        return read_wave(path("render.wav")).value_or(Wave{}).data;
    }
};

// The FLAC goes in through mix/a.wav, which the mix names: the mix renders
// as the one made of the WAV file, also without the FLAC and after its
// folder moved, and a second `new` uses the same copy.
TEST_F(KvmixConvert, AFlacFileGoesInThroughAWorkingCopyBesideTheMix) {
    ASSERT_EQ(kvmix({"new", "mix/wav.KVM", "a.wav", "--at", "0.1", "b.wav"}).status, 0);
    const std::string expected = rendered("mix/wav.KVM");
    ASSERT_FALSE(expected.empty());

    Outcome run = kvmix({"new", "mix/flac.KVM", "a.flac", "--at", "0.1", "b.wav"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.err, "kvmix: a.flac: through the working copy " + path("mix/a.wav").string() + "\n");
    EXPECT_EQ(files_in(path("mix")), (std::vector<std::string>{"a.wav", "flac.KVM", "wav.KVM"}));
    EXPECT_TRUE(fs::is_empty(path("temp")));
    const std::string listing = kvmix({"info", "mix/flac.KVM"}).out;
    EXPECT_NE(listing.find(path("mix/a.wav").string()), std::string::npos) << listing;
    EXPECT_EQ(listing.find("a.flac"), std::string::npos) << listing;
    EXPECT_TRUE(rendered("mix/flac.KVM") == expected);

    fs::remove(path("a.flac"));
    fs::rename(path("mix"), path("moved"));
    EXPECT_TRUE(rendered("moved/flac.KVM") == expected);

    fs::rename(path("moved"), path("mix"));
    ASSERT_EQ(std::system(("sox '" + path("a.wav").string() + "' '" + path("a.flac").string() + "'").c_str()), 0);
    Outcome again = kvmix({"-q", "new", "mix/again.KVM", "a.flac", "a.flac"});
    ASSERT_EQ(again.status, 0) << describe(again);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(files_in(path("mix")), (std::vector<std::string>{"a.wav", "again.KVM", "flac.KVM", "wav.KVM"}));
}

// A different file already under the name: the copy takes the next name.
TEST_F(KvmixConvert, ANameThatIsTakenIsLeftAlone) {
    fs::copy_file(path("b.wav"), path("mix/a.wav"));
    ASSERT_EQ(kvmix({"new", "mix/flac.KVM", "a.flac"}).status, 0);
    EXPECT_TRUE(read_text(path("mix/a.wav")) == read_text(path("b.wav")));
    EXPECT_EQ(files_in(path("mix")), (std::vector<std::string>{"a-2.wav", "a.wav", "flac.KVM"}));
    ASSERT_EQ(kvmix({"new", "mix/wav.KVM", "a.wav"}).status, 0);
    EXPECT_TRUE(rendered("mix/flac.KVM") == rendered("mix/wav.KVM"));
}

// When `new` fails, or a file cannot be decoded at all, no mix, working
// copy or temporary file is left behind. A WAV file the engine refuses (a
// rate of 100 Hz) is not taken through FFmpeg, which would read it.
TEST_F(KvmixConvert, AFailedNewLeavesNoCopies) {
    std::ofstream(path("notes.txt")) << "not a sound\n";
    ASSERT_TRUE(kvmix::write_wave(path("slow.wav"), 100, 2, std::vector<std::int16_t>(200, 1000)));
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    for (const Case& c : {Case{{"new", "mix/m.KVM", "a.flac", "none.wav"}, "kvmix: none.wav: Invalid Path..."},
                          Case{{"new", "mix/m.KVM", "a.flac", "notes.txt"},
                               "kvmix: notes.txt: WAVE File Format not supported... (code 6)\n"},
                          Case{{"new", "mix/m.KVM", "a.flac", "slow.wav"},
                               "kvmix: slow.wav: WAVE File Format not supported... (code 6)\n"}}) {
        SCOPED_TRACE(c.arguments.back());
        Outcome run = kvmix(c.arguments);
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << describe(run);
        EXPECT_TRUE(fs::is_empty(path("mix")));
        EXPECT_TRUE(fs::is_empty(path("temp")));
    }
}

// Ctrl-C while `new` converts (sixteen names of a two-minute FLAC, each
// extracted on its own): kvmix stops, and no mix, copy or temporary file is
// left.
TEST_F(KvmixConvert, AnInterruptedNewLeavesNoCopies) {
    const std::string sox = "sox -n -r 44100 -c 2 '" + path("long.flac").string() + "' synth 120 sine 440 vol 0.3";
    ASSERT_EQ(std::system(sox.c_str()), 0);
    std::vector<std::string> arguments{"new", "mix/long.KVM"};
    for (int i = 0; i < 16; ++i) {
        const std::string name = "long" + std::to_string(i) + ".flac";
        fs::create_symlink("long.flac", path(name));
        arguments.push_back(name);
    }
    const pid_t child = start(arguments);
    ASSERT_GT(child, 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fs::is_empty(path("mix")) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(child, SIGINT);
    Outcome run = finish(child);
    EXPECT_EQ(run.status, 128 + SIGINT) << describe(run);
    EXPECT_NE(run.err.find("kvmix: interrupted\n"), std::string::npos) << describe(run);
    EXPECT_TRUE(fs::is_empty(path("mix")));
    EXPECT_TRUE(fs::is_empty(path("temp")));
}

}  // namespace
}  // namespace kvmix_test
