// kvmix extract and mux, with the video bridge beside kvmix and without it.

#include <sndfile.h>

#include <memory>

#include "kvmix_fixture.h"
#include "media_fixtures.h"

namespace kvmix_test {
namespace {

namespace media = media_fixtures;

// Tests the kvmix extract, mux, render and new commands against a short AVI that SetUp writes
// before each test, holding 12 MPEG-4 pictures and two sound streams of sound_ms each: stereo
// 44100 Hz ADPCM and mono 22050 Hz PCM. Each test runs the program through the fixture's kvmix
// helper and checks the exit status, the text on standard error and the files left behind. Status
// 2 marks a refused command line and status 1 a failure while running. The last test runs a copy
// of the program with no video bridge beside it, so the two video commands must fail with code 37.
constexpr int sound_ms = 500;

class KvmixVideo : public KvmixTest {
protected:
    void SetUp() override {
        const media::Media film{{{AV_CODEC_ID_MPEG4, 12, "Picture"}},
                                {{AV_CODEC_ID_ADPCM_MS, 44100, 2, media::tone(44100, 2, sound_ms, 440), "Music"},
                                 {AV_CODEC_ID_PCM_S16LE, 22050, 1, media::tone(22050, 1, sound_ms, 300), "Speech"}}};
        // A failed write ends SetUp, so no test body runs against a missing or partial film.
        ASSERT_TRUE(media::write_media(path("film.avi"), film));
    }
};

// One refused overwrite: the command line, the exit status it must give, and the file whose bytes
// must not change.
struct OverwriteCase {
    std::vector<std::string> arguments;
    int status;
    std::string kept;  // the input the output names
};

// Beside the film: a mix of a.wav and b.wav, a folder, and links to the
// film, the mix and a.wav.
class KvmixOutputIsAnInput : public KvmixVideo, public ::testing::WithParamInterface<OverwriteCase> {
protected:
    // The base SetUp runs first, so film.avi exists before the links to it are made. The link
    // targets are bare names, so they resolve next to each link.
    void SetUp() override {
        KvmixVideo::SetUp();
        tone_file("a.wav", 440, 300);
        tone_file("b.wav", 660, 300);
        ASSERT_EQ(kvmix({"new", "mix.KVM", "a.wav", "b.wav"}).status, 0);
        fs::create_directory(path("sub"));
        for (const char* name : {"film.avi", "mix.KVM", "a.wav"})
            fs::create_symlink(name, path(std::string("link-") + name));
        // The .flac ending hides that this link leads to the mix, so a refusal here cannot rest on
        // the extension.
        fs::create_symlink("mix.KVM", path("mix-link.flac"));
    }
};

// Under any spelling an output that is one of the command's inputs is
// refused with status 2 (1 and the engine's message for a sound of the mix)
// and the input stays as it was, byte for byte.
TEST_P(KvmixOutputIsAnInput, IsRefusedAndTheInputStays) {
    const OverwriteCase& c = GetParam();
    // Read before the run, so a run that rewrites the file shows up as a difference.
    const std::string before = read_text(path(c.kept));
    Outcome run = kvmix(c.arguments);
    EXPECT_EQ(run.status, c.status) << describe(run);
    // Every refusal must explain itself on standard error.
    EXPECT_NE(run.err, "");
    EXPECT_TRUE(read_text(path(c.kept)) == before);
}

// The spellings reach the same file through "./", through "sub/.." and through links, on either
// the input or the output side. The two status-1 cases name a.wav, which is no argument but a
// sound inside the mix. For new, the first argument is the output, so "new link-a.wav a.wav"
// writes through a link onto its own input.
INSTANTIATE_TEST_SUITE_P(
    Cases, KvmixOutputIsAnInput,
    ::testing::Values(OverwriteCase{{"extract", "film.avi", "-o", "film.avi"}, 2, "film.avi"},
                      OverwriteCase{{"extract", "film.avi", "-o", "./film.avi"}, 2, "film.avi"},
                      OverwriteCase{{"extract", "link-film.avi", "-o", "sub/../film.avi"}, 2, "film.avi"},
                      OverwriteCase{{"mux", "film.avi", "mix.KVM", "-o", "film.avi"}, 2, "film.avi"},
                      OverwriteCase{{"mux", "film.avi", "mix.KVM", "-o", "link-film.avi"}, 2, "film.avi"},
                      OverwriteCase{{"mux", "film.avi", "mix.KVM", "-o", "sub/../mix.KVM"}, 2, "mix.KVM"},
                      OverwriteCase{{"mux", "film.avi", "mix.KVM", "-o", "link-a.wav"}, 1, "a.wav"},
                      OverwriteCase{{"render", "mix.KVM", "-o", "./mix.KVM"}, 2, "mix.KVM"},
                      OverwriteCase{{"render", "mix.KVM", "-o", "link-mix.KVM"}, 2, "mix.KVM"},
                      OverwriteCase{{"render", "link-mix.KVM", "-o", "sub/../mix.KVM"}, 2, "mix.KVM"},
                      OverwriteCase{{"render", "mix.KVM", "-o", "mix-link.flac"}, 2, "mix.KVM"},
                      OverwriteCase{{"render", "mix.KVM", "-o", "sub/../a.wav"}, 1, "a.wav"},
                      OverwriteCase{{"new", "link-a.wav", "a.wav"}, 2, "a.wav"},
                      OverwriteCase{{"new", "./b.wav", "a.wav", "sub/../b.wav"}, 2, "b.wav"}));

TEST_F(KvmixVideo, ExtractWritesTheFirstSoundTrackInTheFormatAsked) {
    struct Case {
        std::vector<std::string> options;
        std::uint32_t rate;
        int channels = 2;
        int bits = 16;
    };
    // Fields left out keep 2 channels and 16 bits, so only the third case asks for mono 24-bit.
    for (const Case& c : {Case{{}, 44100}, Case{{"--rate", "32000"}, 32000},
                          Case{{"--bits", "24", "--channels", "1"}, 44100, 1, 24}}) {
        std::vector<std::string> arguments{"extract", "film.avi", "-o", "out.wav"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        Outcome run = kvmix(arguments);
        ASSERT_EQ(run.status, 0) << describe(run);
        auto wave = read_wave(path("out.wav"));
        ASSERT_TRUE(wave);
        // Format tag 1 is plain integer PCM in a WAV header.
        EXPECT_EQ(wave->format_tag, 1);
        EXPECT_EQ(wave->channels, c.channels);
        EXPECT_EQ(wave->bits, c.bits);
        EXPECT_EQ(wave->rate, c.rate);
        // Example: stereo 16-bit is 4 bytes a frame, so 44100 × 4 × 500 / 1000 = 88200 bytes, with
        // a tolerance of 4 × 2048 = 8192. Mono 24-bit gives 66150 bytes, give or take 6144.
        const double frame_bytes = c.channels * c.bits / 8.0;
        EXPECT_NEAR(static_cast<double>(wave->data.size()), c.rate * frame_bytes * sound_ms / 1000,
                    frame_bytes * 2048.0);
        // peak16 is checked only for 16-bit output. A peak above 8000 shows the tone came through
        // and not silence.
        if (c.bits == 16) {
            EXPECT_GT(wave->peak16(), 8000);
        }
    }
}

TEST_F(KvmixVideo, MuxAddsTheRenderedMixToACopyOfTheFilm) {
    tone_file("a.wav", 660, 300);
    ASSERT_EQ(kvmix({"new", "mix.KVM", "a.wav"}).status, 0);
    Outcome run = kvmix({"mux", "film.avi", "mix.KVM", "-o", "out.mkv"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const auto streams = media::read_media(path("out.mkv"));
    // The film's picture stream and both sound streams, plus the rendered mix as the fourth.
    ASSERT_EQ(streams.size(), 4u);
    // Equal packets mean the pictures were copied without being coded again.
    EXPECT_EQ(streams[0].packets, media::read_media(path("film.avi"))[0].packets);
    EXPECT_EQ(streams[3].title, "Movane Audio Mix");
    // The mix holds one 300 ms sound, so 44100 × 2 × 0.3 = 26460, within 2.
    EXPECT_NEAR(static_cast<double>(media::decode_audio(path("out.mkv"), 3).size()), 44100 * 2 * 0.3, 2.0);
}

TEST_F(KvmixVideo, MuxCodesThePicturesWithTheCompressorNamed) {
    tone_file("a.wav", 660, 300);
    ASSERT_EQ(kvmix({"new", "mix.KVM", "a.wav"}).status, 0);
    Outcome run = kvmix({"mux", "film.avi", "mix.KVM", "-o", "out.avi", "--compressor", "mjpeg", "--quality", "9000"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const auto streams = media::read_media(path("out.avi"));
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_EQ(streams[0].coding, AV_CODEC_ID_MJPEG);
    // Coding again keeps all 12 pictures of the source.
    EXPECT_EQ(streams[0].packets.size(), 12u);

    // An unknown compressor fails at run time, not as a command-line refusal. The message lists
    // the coders the output can hold, and mpeg4 is among them.
    run = kvmix({"mux", "film.avi", "mix.KVM", "-o", "other.avi", "--compressor", "nonesuch"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_NE(run.err.find("cannot hold pictures coded by \"nonesuch\"; it can: "), std::string::npos)
        << describe(run);
    EXPECT_NE(run.err.find(" mpeg4"), std::string::npos) << describe(run);
    // The failed mux leaves no output file behind.
    EXPECT_FALSE(fs::exists(path("other.avi")));
}

// The extracted sound goes where -o says, as it does for render: standard
// output carries the WAV file, a .flac file holds its samples.
TEST_F(KvmixVideo, ExtractWritesFlacAndStandardOutput) {
    // This file is the reference for both the piped output and the FLAC output.
    ASSERT_EQ(kvmix({"extract", "film.avi", "-o", "out.wav", "--bits", "24"}).status, 0);
    Outcome piped = kvmix({"extract", "film.avi", "-o", "-", "--bits", "24"});
    ASSERT_EQ(piped.status, 0) << describe(piped);
    // The bytes on standard output must equal the WAV file byte for byte.
    EXPECT_TRUE(piped.out == read_text(path("out.wav"))) << piped.out.size() << " bytes on stdout";
    Outcome flac = kvmix({"extract", "film.avi", "-o", "out.flac", "--bits", "24"});
    ASSERT_EQ(flac.status, 0) << describe(flac);
    const auto wave = read_wave(path("out.wav"));
    ASSERT_TRUE(wave);
    SF_INFO info{};
    // sf_close runs on every way out of the test, including an early return from a failed ASSERT.
    std::unique_ptr<SNDFILE, decltype(&sf_close)> sound(sf_open(path("out.flac").c_str(), SFM_READ, &info), sf_close);
    ASSERT_TRUE(sound);
    EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    std::vector<int> samples(static_cast<std::size_t>(info.frames * info.channels));
    ASSERT_EQ(sf_readf_int(sound.get(), samples.data(), info.frames), info.frames);
    std::vector<int> expected;
    // sf_readf_int scales 24-bit data to the full int range, so each WAV sample is multiplied by
    // 256 before the two are compared.
    wave->for_each_sample([&expected](int sample) { expected.push_back(sample * 256); });
    EXPECT_TRUE(samples == expected);
}

TEST_F(KvmixVideo, BadCommandLinesAndFailures) {
    struct Refusal {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Refusals give status 2 and must match the message exactly, trailing newline included.
    for (const Refusal& r :
         {Refusal{{"extract", "film.avi"}, "kvmix extract: missing -o OUT\n"},
          Refusal{{"extract", "film.avi", "b.avi", "-o", "out.wav"}, "kvmix extract: unexpected argument b.avi\n"},
          Refusal{{"extract", "film.avi", "-o", "out.wav", "--rate", "22050"},
                  "kvmix extract: --rate: expected 32000, 44100 or 48000, got 22050\n"},
          Refusal{{"extract", "film.avi", "-o", "out.wav", "--bits", "12"},
                  "kvmix extract: --bits: expected 8, 16, 24 or 32, got 12\n"},
          Refusal{{"extract", "film.avi", "-o", "out.wav", "--channels", "0"},
                  "kvmix extract: --channels: expected 1 to 8, got 0\n"},
          Refusal{{"extract", "film.avi", "-o", "out.flac", "--bits", "32"},
                  "kvmix extract: --bits: FLAC holds at most 24 bits, got 32\n"},
          Refusal{{"mux", "film.avi", "-o", "out.avi"}, "kvmix mux: missing VIDEO MIX.KVM\n"},
          Refusal{{"mux", "film.avi", "mix.KVM", "-o", "out.avi", "--quality", "50"},
                  "kvmix mux: --quality: only with --compressor\n"},
          Refusal{{"mux", "film.avi", "mix.KVM", "-o", "out.avi", "--compressor", "mpeg4", "--quality", "10001"},
                  "kvmix mux: --quality: expected 0 to 10000, got 10001\n"},
          Refusal{{"mux", "film.avi", "mix.KVM"}, "kvmix mux: missing -o OUT.avi\n"}}) {
        Outcome run = kvmix(r.arguments);
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_EQ(run.err, r.message);
    }
    struct Failure {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Failures give status 1, and only the start of the message is matched.
    for (const Failure& f : {Failure{{"extract", "missing.avi", "-o", "out.wav"}, "Disk read error..."},
                             Failure{{"extract", "film.avi", "-o", "none/out.wav"}, "Disk write error..."},
                             Failure{{"mux", "film.avi", "missing.KVM", "-o", "out.avi"}, "Disk read error..."}}) {
        Outcome run = kvmix(f.arguments);
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_NE(run.err.find(f.message), std::string::npos) << describe(run);
    }
    // No refused or failed command may leave an output file.
    EXPECT_FALSE(fs::exists(path("out.wav")));
    EXPECT_FALSE(fs::exists(path("out.avi")));
}

TEST_F(KvmixVideo, WithoutTheBridgeTheVideoCommandsReport37) {
    const fs::path alone = path("kvmix");  // a copy with no video bridge beside it
    // TRV_KVMIX is the built program. Its copy sits in the test folder, away from the bridge.
    fs::copy_file(TRV_KVMIX, alone);
    tone_file("a.wav", 660, 300);
    // Creating a mix needs no bridge, so this command still succeeds.
    ASSERT_EQ(kvmix({"new", "mix.KVM", "a.wav"}, alone).status, 0);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"extract", "film.avi", "-o", "out.wav"},
                                                      {"mux", "film.avi", "mix.KVM", "-o", "out.avi"}}) {
        Outcome run = kvmix(arguments, alone);
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_NE(run.err.find("Video File Functions not available ! (code 37)"), std::string::npos) << describe(run);
    }
    // Neither video command writes anything when the bridge is missing.
    EXPECT_FALSE(fs::exists(path("out.wav")));
    EXPECT_FALSE(fs::exists(path("out.avi")));
}

}  // namespace
}  // namespace kvmix_test
