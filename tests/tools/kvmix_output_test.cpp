// Where kvmix writes its sound: the container by the output's extension,
// and WAV on standard output for "-o -".

#include <sndfile.h>

#include <cmath>
#include <memory>

#include "kvmix_fixture.h"

namespace kvmix_test {
namespace {

// A sound file as libsndfile decodes it, the samples scaled to 32 bits.
struct Decoded {
    int format = 0;
    int rate = 0;
    int channels = 0;
    std::vector<int> samples;

    double peak() const {
        double peak = 0;
        for (int sample : samples) peak = std::max(peak, std::abs(static_cast<double>(sample)));
        return peak;
    }
    double rms() const {
        double sum = 0;
        for (int sample : samples) sum += static_cast<double>(sample) * sample;
        return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(samples.size(), 1)));
    }
};

std::optional<Decoded> decode(const fs::path& file) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, decltype(&sf_close)> sound(sf_open(file.c_str(), SFM_READ, &info), sf_close);
    if (!sound) return std::nullopt;
    Decoded decoded{info.format, info.samplerate, info.channels,
                    std::vector<int>(static_cast<std::size_t>(info.frames * info.channels))};
    if (sf_readf_int(sound.get(), decoded.samples.data(), info.frames) != info.frames) return std::nullopt;
    return decoded;
}

double db(double ratio) { return 20 * std::log10(ratio); }

std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

using KvmixOutput = KvmixMix;

// FLAC holds the render's samples exactly, at either width; the extension
// counts in any case.
TEST_F(KvmixOutput, FlacHoldsTheSamplesOfTheWavRender) {
    for (const std::string bits : {"16", "24"}) {
        SCOPED_TRACE(bits + "-bit");
        render({"--bits", bits, "--gain", "-2"});
        const auto wave = decode(path("out.wav"));
        ASSERT_TRUE(wave);
        for (const std::string name : {"out.flac", "OUT.FLAC"}) {
            Outcome run = kvmix({"render", "mix.KVM", "-o", name, "--bits", bits, "--gain", "-2"});
            ASSERT_EQ(run.status, 0) << describe(run);
            EXPECT_EQ(run.err, report);  // the same level report
            EXPECT_NE(run.out.find("FLAC " + bits + "-bit"), std::string::npos) << run.out;
            const auto flac = decode(path(name));
            ASSERT_TRUE(flac) << name;
            EXPECT_EQ(flac->format, SF_FORMAT_FLAC | (bits == "16" ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24));
            EXPECT_EQ(flac->rate, 44100);
            EXPECT_EQ(flac->channels, 2);
            EXPECT_TRUE(flac->samples == wave->samples) << flac->samples.size() << " vs " << wave->samples.size();
        }
    }
}

// Ogg Vorbis is lossy: the same length, and about the same level.
TEST_F(KvmixOutput, OggVorbisHasTheLengthAndLevelOfTheWavRender) {
    render({"--rate", "48000"});
    const auto wave = decode(path("out.wav"));
    ASSERT_TRUE(wave);
    Outcome run = kvmix({"render", "mix.KVM", "-o", "out.ogg", "--rate", "48000"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const auto ogg = decode(path("out.ogg"));
    ASSERT_TRUE(ogg);
    EXPECT_EQ(ogg->format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    EXPECT_EQ(ogg->rate, 48000);
    EXPECT_EQ(ogg->samples.size(), wave->samples.size());
    EXPECT_NEAR(db(ogg->rms() / wave->rms()), 0, 0.5);
    EXPECT_NEAR(db(ogg->peak() / wave->peak()), 0, 1.0);
}

// "-o -": standard output carries the WAV file and nothing else, byte for
// byte what a render into a file writes; the reports go to stderr.
TEST_F(KvmixOutput, DashWritesTheWavFileToStandardOutput) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--bits", "24", "--gain", "3"}, {"--start", "100", "--end", "0:00.4"}, {"--adpcm"}}) {
        SCOPED_TRACE(options.empty() ? "plain" : options[0]);
        render(options);
        std::vector<std::string> arguments{"render", "mix.KVM", "-o", "-"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        Outcome run = kvmix(arguments);
        ASSERT_EQ(run.status, 0) << describe(run);
        EXPECT_TRUE(run.out == read_text(path("out.wav"))) << run.out.size() << " bytes on stdout";
        EXPECT_TRUE(run.err.starts_with(report)) << run.err;
        EXPECT_NE(run.err.find("standard output: mix.KVM, 44100 Hz"), std::string::npos) << run.err;
    }
}

struct RefusedOutput {
    std::vector<std::string> options;
    std::string message;
};

class KvmixRefusedOutput : public KvmixMix, public ::testing::WithParamInterface<RefusedOutput> {};

// A container kvmix cannot write is refused before anything is rendered:
// status 2, the option named, no file made.
TEST_P(KvmixRefusedOutput, NamesTheProblemAndWritesNothing) {
    const std::vector<std::string> before = files_in(path(""));
    std::vector<std::string> arguments{"render", "mix.KVM"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    Outcome run = kvmix(arguments);
    EXPECT_EQ(run.status, 2) << describe(run);
    EXPECT_EQ(run.err, "kvmix render: " + GetParam().message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(files_in(path("")), before);
}

const std::string writable = "; kvmix writes .wav, .flac or .ogg (or - for WAV on standard output)";

INSTANTIATE_TEST_SUITE_P(
    Cases, KvmixRefusedOutput,
    ::testing::Values(RefusedOutput{{"-o", "x.mp3"}, "-o: x.mp3 has the extension .mp3" + writable},
                      RefusedOutput{{"-o", "x"}, "-o: x has no extension" + writable},
                      RefusedOutput{{"-o", "x.wav.gz"}, "-o: x.wav.gz has the extension .gz" + writable},
                      RefusedOutput{{"-o", "x.flac", "--adpcm"}, "--adpcm: only into a WAV file"},
                      RefusedOutput{{"-o", "x.ogg", "--bits", "24"},
                                    "--bits: not with an Ogg Vorbis output, which has no sample width"}));

// A FLAC file that cannot be written is reported; no temporary file is
// left behind.
TEST_F(KvmixOutput, AnUnwritableFlacIsReported) {
    const fs::path temp = path("temp");
    fs::create_directory(temp);
    const std::vector<std::string> before = files_in(path(""));
    ::setenv("TMPDIR", temp.c_str(), 1);
    Outcome run = kvmix({"render", "mix.KVM", "-o", "none/out.flac"});
    ::unsetenv("TMPDIR");
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_NE(run.err.find("kvmix: none/out.flac: Disk write error..."), std::string::npos) << run.err;
    EXPECT_EQ(files_in(path("")), before);
    EXPECT_TRUE(fs::is_empty(temp));
}

}  // namespace
}  // namespace kvmix_test
