// Extracting and converting sound tracks into PCM WAV files.

#include <cstring>

#include "bridge_fixture.h"

namespace bridge_test {
namespace {

// One second of sound, in milliseconds, so a 44100 Hz stereo tone of this length holds 44100 × 2 =
// 88200 samples.
constexpr int seconds_of_sound_ms = 1000;

// The reference stereo tone at 440 Hz; the ADPCM tracks are made from it and decoded output is
// compared against it.
std::vector<std::int16_t> stereo_tone(int ms = seconds_of_sound_ms) { return tone(44100, 2, ms, 440); }

// A film with a picture, a PCM track of its own and an ADPCM track.
Media film() {
    // Track order matters: the chooser is offered the audio tracks in file order, so index 0 is
    // the mono 22050 Hz PCM "Speech" and index 1 the stereo ADPCM "Music".
    return {{{AV_CODEC_ID_MPEG4, 25, "Picture"}},
            {{AV_CODEC_ID_PCM_S16LE, 22050, 1, tone(22050, 1, seconds_of_sound_ms, 300), "Speech"},
             {AV_CODEC_ID_ADPCM_MS, 44100, 2, stereo_tone(), "Music"}}};
}

// The audio chooser that picks the stream set here and remembers what it was offered.
struct Chooser {
    // Static so the plain function pointer handed to the bridge can reach it; tests set it before
    // each extraction.
    static inline std::int32_t answer = 0;
    static inline std::vector<std::string> offered;
    // Copies the offered names into strings for later checks; the returned index picks the track,
    // and the tests expect -1 or an index past the end to extract nothing.
    static std::int32_t choose(std::int32_t count, const TrvAviStreamName* names) {
        offered.assign(names, names + count);
        return answer;
    }
};

class ExtractTest : public BridgeTest {
protected:
    // Always attaches the progress log and passes 0 as the fourth argument; rate and format_title
    // default to 44100 Hz and no title, so no format question is asked.
    std::int32_t extract(const fs::path& source, const fs::path& destination, TrvAviAudioChoiceProc choose = nullptr,
                         std::uint32_t rate = 44100, const char* format_title = nullptr) {
        return trvAviExctractWave(source.c_str(), destination.c_str(), choose, 0, ProgressLog::callback, format_title,
                                  rate);
    }
};

// A lone ADPCM track needs no chooser; the result is 16-bit PCM with block_align 2 channels × 2
// bytes = 4.
TEST_F(ExtractTest, AdpcmBecomes16BitPcmThatMatchesTheSource) {
    const fs::path source = make("music.wav", {{}, {{AV_CODEC_ID_ADPCM_MS, 44100, 2, stereo_tone(), ""}}});
    ASSERT_EQ(extract(source, path("out.wav")), 0);
    auto wave = read_wave(path("out.wav"));
    ASSERT_TRUE(wave);
    EXPECT_EQ(+wave->format.format_tag, 1);
    EXPECT_EQ(+wave->format.channels, 2);
    EXPECT_EQ(+wave->format.samples_per_second, 44100u);
    EXPECT_EQ(+wave->format.bits_per_sample, 16);
    EXPECT_EQ(+wave->format.block_align, 4);
    const auto samples = wave->samples16();
    const auto expected = stereo_tone();
    EXPECT_GE(samples.size(), expected.size());
    // write_audio pads the encoder's last frame with silence, so the decoded sound may run longer
    // than the tone; the bound allows 2048 extra frames of two channels.
    EXPECT_LT(samples.size(), expected.size() + 2 * 2048) << "at most one padded ADPCM block more";
    EXPECT_LT(relative_error(samples, expected), 0.01);
    // Compares the whole folder listing, so any temporary file written beside the destination must
    // be gone after success.
    EXPECT_EQ(files_in(folder_), (std::vector<std::string>{"music.wav", "out.wav"})) << "no temporary file left";
}

// The speech is 22050 Hz mono; asking for 44100 Hz resamples it but keeps one channel, giving
// 44100 × 2 = 88200 data bytes for one second, within 64.
TEST_F(ExtractTest, PcmKeepsItsChannelsAndTakesTheRate) {
    const fs::path source = make("film.avi", film());
    Chooser::answer = 0;
    ASSERT_EQ(extract(source, path("speech.wav"), Chooser::choose, 44100), 0);
    EXPECT_EQ(Chooser::offered, (std::vector<std::string>{"Speech", "Music"}));
    auto wave = read_wave(path("speech.wav"));
    ASSERT_TRUE(wave);
    EXPECT_EQ(+wave->format.channels, 1);
    EXPECT_EQ(+wave->format.samples_per_second, 44100u);
    EXPECT_NEAR(static_cast<double>(wave->data.size()), 44100 * 2.0, 64);
    // The reference is the same 300 Hz tone made directly at 44100 Hz, so the resampled copy must
    // match it within 1 % RMS.
    EXPECT_LT(relative_error(wave->samples16(), tone(44100, 1, seconds_of_sound_ms, 300)), 0.01);
}

TEST_F(ExtractTest, TheChooserPicksTheStreamOrNone) {
    const fs::path source = make("film.avi", film());
    Chooser::answer = 1;
    ASSERT_EQ(extract(source, path("music.wav"), Chooser::choose), 0);
    auto wave = read_wave(path("music.wav"));
    ASSERT_TRUE(wave);
    EXPECT_EQ(+wave->format.channels, 2) << "ADPCM gives stereo";
    EXPECT_LT(relative_error(wave->samples16(), stereo_tone()), 0.01);
    // -1 and 2 both fall outside the two offered tracks; each must return 0 yet create no file and
    // send no progress event.
    for (std::int32_t refusal : {-1, 2}) {
        Chooser::answer = refusal;
        ProgressLog::reset();
        EXPECT_EQ(extract(source, path("none.wav"), Chooser::choose), 0) << refusal;
        EXPECT_FALSE(fs::exists(path("none.wav")));
        EXPECT_TRUE(ProgressLog::events.empty());
    }
}

TEST_F(ExtractTest, CancelKeepsWhatWasConverted) {
    const fs::path source = make("long.wav", {{}, {{AV_CODEC_ID_ADPCM_MS, 44100, 2, stereo_tone(4000), ""}}});
    ProgressLog::cancel_at = 20;  // of some 45 reports
    ASSERT_EQ(extract(source, path("part.wav")), 0);
    auto wave = read_wave(path("part.wav"));
    ASSERT_TRUE(wave);
    const auto part = wave->samples16();
    const auto whole = stereo_tone(4000);
    // Cancelling after 20 of about 45 reports keeps roughly 44 %, so the part must lie between a
    // quarter and three quarters of the 4 × 88200 = 352800 values.
    EXPECT_GT(part.size(), whole.size() / 4);
    EXPECT_LT(part.size(), whole.size() * 3 / 4);
    EXPECT_LT(relative_error(part, whole), 0.01) << "the beginning of the sound";
    // A cancelled run still starts with the (0, 1, 0) opening event and ends with an event of kind
    // 1.
    EXPECT_EQ(ProgressLog::events.front(), (std::array<std::int32_t, 3>{0, 1, 0})) << "opened for converting";
    EXPECT_EQ(ProgressLog::events.back()[0], 1) << "closed";
    EXPECT_EQ(files_in(folder_), (std::vector<std::string>{"long.wav", "part.wav"}));
}

// Expected codes: 1 when the source is missing, unreadable or has no usable sound, 5 when the
// destination cannot be written, 8 when the rate is 0.
TEST_F(ExtractTest, FilesWithoutUsableSoundGiveCodes) {
    const fs::path film_file = make("film.avi", film());
    const fs::path earlier = write_text("earlier.wav", "an earlier file");
    struct Case {
        fs::path source;
        fs::path destination;
        std::int32_t result;
    };
    // A missing file, a video-only file, a text file starting with "RIFF", a copy cut to 64 bytes,
    // a destination in a folder that does not exist, and the test folder itself as destination.
    const Case cases[] = {
        {path("missing.avi"), path("out.wav"), 1},
        {make("silent.avi", {{{AV_CODEC_ID_MPEG4, 3, ""}}, {}}), path("out.wav"), 1},
        {write_text("text.wav", "RIFF but not really"), path("out.wav"), 1},
        {cut_copy(film_file, "cut.avi", 64), path("out.wav"), 1},
        {film_file, path("no/such/folder/out.wav"), 5},
        {film_file, folder_, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extract(c.source, c.destination), c.result) << c.source << " -> " << c.destination;
        // After every failure out.wav must still be absent, so no partial file is left.
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
    // earlier.wav holds the 15 bytes of "an earlier file"; failed calls, including null source or
    // destination and rate 0, must leave it as it was, which the failed read_wave and unchanged
    // size confirm.
    EXPECT_EQ(extract(path("missing.avi"), earlier), 1);
    EXPECT_EQ(trvAviExctractWave(nullptr, earlier.c_str(), nullptr, 0, nullptr, nullptr, 44100), 1);
    EXPECT_EQ(trvAviExctractWave(film_file.c_str(), nullptr, nullptr, 0, nullptr, nullptr, 44100), 5);
    EXPECT_EQ(extract(film_file, earlier, nullptr, 0), 8) << "no rate";
    EXPECT_EQ(read_wave(earlier), std::nullopt) << "left as it was";
    EXPECT_EQ(fs::file_size(earlier), 15u);
}

// Half the file's bytes hold about half the sound; the tolerance of 2 × 2048 values covers the
// header's share and a partial last block.
TEST_F(ExtractTest, AFileCutShortGivesTheSoundThatIsThere) {
    const fs::path whole = make("music.wav", {{}, {{AV_CODEC_ID_ADPCM_MS, 44100, 2, stereo_tone(), ""}}});
    const fs::path cut = cut_copy(whole, "cut.wav", fs::file_size(whole) / 2);
    ASSERT_EQ(extract(cut, path("out.wav")), 0);
    auto wave = read_wave(path("out.wav"));
    ASSERT_TRUE(wave);
    EXPECT_NEAR(static_cast<double>(wave->samples16().size()), stereo_tone().size() / 2.0, 2 * 2048.0);
}

// The format choice answered by a scripted user interface.
class FormatChoiceTest : public ExtractTest {
protected:
    // Every test starts from the film with chooser answer 0, so the format dialog concerns the
    // mono PCM speech.
    void SetUp() override {
        ExtractTest::SetUp();
        source_ = make("film.avi", film());
        Chooser::answer = 0;  // the mono PCM speech
    }

    std::int32_t extract_with_title(const char* title) {
        return extract(source_, path("out.wav"), Chooser::choose, 44100, title);
    }

    // Installed by its constructor before the test body runs, so every extraction sees the
    // scripted dialog; the previous interface comes back when the fixture is destroyed.
    ScriptedUi ui_;
    fs::path source_;
};

// The offer carries the source's one channel with the requested 44100 Hz and 16 bits; the answer
// then decides the file: block_align 2 × 8 / 8 = 2 and 22050 × 2 data bytes.
TEST_F(FormatChoiceTest, TheTitleOffersTheFormatAndTakesTheAnswer) {
    ui_->format_answer = platform::ui::PcmChoice{2, 22050, 8};
    ASSERT_EQ(extract_with_title("Sound Format"), 0);
    EXPECT_EQ(ui_->format_title, "Sound Format");
    ASSERT_TRUE(ui_->offered_format);
    EXPECT_EQ(ui_->offered_format->channels, 1) << "the PCM source's channels";
    EXPECT_EQ(ui_->offered_format->samples_per_second, 44100u);
    EXPECT_EQ(ui_->offered_format->bits_per_sample, 16);
    auto wave = read_wave(path("out.wav"));
    ASSERT_TRUE(wave);
    EXPECT_EQ(+wave->format.channels, 2);
    EXPECT_EQ(+wave->format.samples_per_second, 22050u);
    EXPECT_EQ(+wave->format.bits_per_sample, 8);
    EXPECT_EQ(+wave->format.block_align, 2);
    EXPECT_NEAR(static_cast<double>(wave->data.size()), 22050 * 2.0, 64);
}

// Cancelling the dialog returns 0 like a refused chooser, while 12 bits or 0 channels return 8;
// none of the three may create out.wav or send progress.
TEST_F(FormatChoiceTest, CancelOrAFormatThatCannotBeWrittenWritesNothing) {
    ui_->format_cancel = true;
    EXPECT_EQ(extract_with_title("Sound Format"), 0);
    ui_->format_cancel = false;
    ui_->format_answer = platform::ui::PcmChoice{2, 44100, 12};
    EXPECT_EQ(extract_with_title("Sound Format"), 8);
    ui_->format_answer = platform::ui::PcmChoice{0, 44100, 16};
    EXPECT_EQ(extract_with_title("Sound Format"), 8);
    EXPECT_FALSE(fs::exists(path("out.wav")));
    EXPECT_TRUE(ProgressLog::events.empty());
}

// The dialog is set to cancel, so a file appearing proves it was never shown, for a null and an
// empty title alike.
TEST_F(FormatChoiceTest, WithoutATitleNothingIsAsked) {
    ui_->format_cancel = true;
    for (const char* title : {static_cast<const char*>(nullptr), ""}) {
        ASSERT_EQ(extract_with_title(title), 0);
        EXPECT_FALSE(ui_->format_title);
        EXPECT_TRUE(fs::exists(path("out.wav")));
        fs::remove(path("out.wav"));
    }
}

// data_bytes is channels × bytes per sample × rate, e.g. 2 × 3 × 48000 for 24-bit stereo.
struct ConvertCase {
    TrvPcmFormat format;
    std::size_t data_bytes;  // for the one-second source
};

class ConvertTest : public BridgeTest, public ::testing::WithParamInterface<ConvertCase> {};

TEST_P(ConvertTest, WritesTheAskedFormat) {
    const fs::path source = make("music.mkv", {{}, {{AV_CODEC_ID_PCM_S16LE, 44100, 2, stereo_tone(), ""}}});
    const TrvWaveFormatEx target{GetParam().format, 0};
    ASSERT_EQ(trvAviConvert(source.c_str(), path("out.wav").c_str(), 0, ProgressLog::callback, &target), 0);
    auto wave = read_wave(path("out.wav"));
    ASSERT_TRUE(wave);
    const TrvPcmFormat& f = target.pcm;
    EXPECT_EQ(+wave->format.channels, f.channels);
    EXPECT_EQ(+wave->format.samples_per_second, f.samples_per_second);
    EXPECT_EQ(+wave->format.bits_per_sample, f.bits_per_sample);
    // The request leaves these derived fields zero and the bridge must fill them in, e.g. 6 × 32 /
    // 8 = 24 bytes per block and 24 × 44100 bytes per second.
    EXPECT_EQ(+wave->format.block_align, f.channels * f.bits_per_sample / 8) << "completed";
    EXPECT_EQ(+wave->format.average_bytes_per_second, wave->format.block_align * f.samples_per_second);
    // The tolerance is 32 whole blocks, e.g. 32 × 24 = 768 bytes in the six-channel case.
    EXPECT_NEAR(static_cast<double>(wave->data.size()), static_cast<double>(GetParam().data_bytes),
                wave->format.block_align * 32.0);
}

// 8-bit mono at 22050 Hz, 24-bit stereo at 48000 Hz, and 32-bit six channels, all from a 44100 Hz
// stereo source.
INSTANTIATE_TEST_SUITE_P(Formats, ConvertTest,
                         ::testing::Values(ConvertCase{{1, 1, 22050, 0, 0, 8}, 22050},
                                           ConvertCase{{1, 2, 48000, 0, 0, 24}, 48000 * 6},
                                           ConvertCase{{1, 6, 44100, 0, 0, 32}, 44100 * 24}));

// 4 and 12 bits, 0 and 9 channels, and a null target must all return 8 without creating out.wav.
TEST_F(BridgeTest, ConvertRefusesFormatsItCannotWrite) {
    const fs::path source = make("music.wav", {{}, {{AV_CODEC_ID_PCM_S16LE, 44100, 2, stereo_tone(100), ""}}});
    for (const TrvPcmFormat& format : {TrvPcmFormat{2, 2, 44100, 0, 0, 4}, TrvPcmFormat{1, 2, 44100, 0, 0, 12},
                                       TrvPcmFormat{1, 0, 44100, 0, 0, 16}, TrvPcmFormat{1, 9, 44100, 0, 0, 16}}) {
        const TrvWaveFormatEx target{format, 0};
        EXPECT_EQ(trvAviConvert(source.c_str(), path("out.wav").c_str(), 0, nullptr, &target), 8);
    }
    EXPECT_EQ(trvAviConvert(source.c_str(), path("out.wav").c_str(), 0, nullptr, nullptr), 8);
    EXPECT_FALSE(fs::exists(path("out.wav")));
}

}  // namespace
}  // namespace bridge_test
