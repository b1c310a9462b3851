// Writes the seed corpus for the fuzz targets (sound files and mix files)
// and checks that each valid seed is read as it should be, so the fuzzers
// start from inputs that reach deep into the readers.

#include <string>

#include "wave_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::operator+;
namespace fs = std::filesystem;

// The seed folder is given by the TRV_FUZZ_SEEDS_DIR macro. The corpus goes into its wave and mix
// subfolders.
const fs::path seeds = TRV_FUZZ_SEEDS_DIR;

// SoundTest provides put(), which writes a file into the test's own folder and returns its path.
class FuzzSeeds : public SoundTest {};

TEST_F(FuzzSeeds, SoundFilesProbeAsExpected) {
    const float floats[] = {0.5f, -0.25f, 1.0f, -1.0f, 0.0f, 0.75f};
    struct Seed {
        const char* name;
        Bytes file;
        // The float, K4C and 4-bit format-2 seeds are still written, but the engine must refuse to
        // register them.
        bool registers;
    } cases[] = {
        {"pcm16.wav", fixtures::cd_audio(40), true},
        {"pcm8_mono_22k.wav", fixtures::wav(fixtures::format(1, 22050, 8), fixtures::numbered_frames(1000, 1)), true},
        {"pcm24_48k.wav", fixtures::wav(fixtures::format(2, 48000, 24), fixtures::numbered_frames(2000, 6)), true},
        {"float.wav", fixtures::float_wav(2, 44100, floats), false},
        {"aiff16.aif", fixtures::aiff(2, 44100, 16, fixtures::numbered_frames(2000, 4)), true},
        {"four.K4C", fixtures::k4c(fixtures::numbered_frames(2000, 8)), false},
        {"adpcm.wav", fixtures::wav(fixtures::format(2, 44100, 4, 2), fixtures::numbered_frames(100, 4)), false},
    };
    fs::create_directories(seeds / "wave");
    for (const Seed& seed : cases) {
        fixtures::write_file(seeds / "wave" / seed.name, seed.file);
        // The engine registers a copy in the test folder, and the seed itself stays in the corpus.
        fs::path copy = put(seed.name, seed.file);
        std::uint32_t sound = 0;
        EXPECT_EQ(trvRegisterWave(copy.c_str(), &sound) == 0, seed.registers) << seed.name;
    }
}

TEST_F(FuzzSeeds, MixFilesLoad) {
    fs::create_directories(seeds / "mix");
    std::uint32_t sound = 0;
    ASSERT_EQ(trvRegisterWave(put("s.wav", fixtures::cd_audio(1000)).c_str(), &sound), 0);
    std::string empty = (seeds / "mix" / "empty.kvm").string();
    // The first mix file is saved before any element is added, so it holds an empty mix.
    ASSERT_EQ(trvSave(empty.data()), 0);
    for (std::uint16_t track = 0; track < 3; ++track) {
        TrvElemRecord e{};
        ASSERT_EQ(trvInitEditElem(&e, sound, 0), 1);
        // The three elements differ in track, fine start (0, 5 and 10) and stretch ratio (1000,
        // 1250 and 1500), so loading the file reaches more of the element reader.
        e.track = track;
        e.fine_start = static_cast<std::int16_t>(track * 5);
        e.stretch_ratio = static_cast<std::uint16_t>(1000 + track * 250);
        ASSERT_EQ(trvAddElemDirect(e), 0);
    }
    std::string mix = (seeds / "mix" / "three.kvm").string();
    ASSERT_EQ(trvSave(mix.data()), 0);
    // Reloading the saved mix must bring back all three elements.
    ASSERT_EQ(trvLoad(mix.c_str(), nullptr, 128, 65535), 0);
    EXPECT_EQ(trvGetElemNumb(), 3);
}

}  // namespace
