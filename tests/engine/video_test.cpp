// The engine's video functions over the video bridge library, which the
// build puts beside this program so that trvOpen binds it.

#include <memory>

#include "media_fixtures.h"
#include "mix_fixture.h"
#include "platform/ui_bridge.h"

namespace {

namespace fs = std::filesystem;
namespace media = media_fixtures;

// The title expected for the rendered mix, offered and written after the film's own streams.
constexpr const char* mix_name = "Movane Audio Mix";
// Length of every tone here; the length checks derive from it, e.g. 44100 * 600 / 1000 = 26460
// frames at 44100 Hz.
constexpr int sound_ms = 600;

// With the defaults this is the 600 ms, 44100 Hz stereo reference for the mix and the ADPCM
// "Music" track.
std::vector<std::int16_t> stereo_tone(int rate = 44100, int ms = sound_ms) { return media::tone(rate, 2, ms, 440); }

// A film with a picture, a PCM track and an ADPCM track.
media::Media film(std::size_t extra_tracks = 0) {
    // Stream order matters: index 0 is the picture, 1 the 22050 Hz mono PCM "Speech" and 2 the
    // ADPCM "Music". audio_stream_answer counts audio only, so 1 picks "Music", while read_media
    // index 2 is the ADPCM track.
    media::Media m{{{AV_CODEC_ID_MPEG4, 15, "Picture"}},
                   {{AV_CODEC_ID_PCM_S16LE, 22050, 1, media::tone(22050, 1, sound_ms, 300), "Speech"},
                    {AV_CODEC_ID_ADPCM_MS, 44100, 2, stereo_tone(), "Music"}}};
    // Pads with untitled 40 ms mono tracks: film(22) has 1 + 2 + 22 = 25 streams, which the saving
    // test expects to be refused once the mix makes 26.
    m.audio.insert(m.audio.end(), extra_tracks, {AV_CODEC_ID_PCM_S16LE, 8000, 1, media::tone(8000, 1, 40, 440), ""});
    return m;
}

// Titles in stream order, so one comparison checks both the names and their order.
std::vector<std::string> titles(const std::vector<media::StreamContent>& streams) {
    std::vector<std::string> result;
    for (const auto& s : streams) result.push_back(s.title);
    return result;
}

// Installs a scripted UI bridge on top of MixTest. Every dialog the video functions open gets a
// preset answer, and the bridge records what was offered.
class VideoTest : public MixTest {
protected:
    void SetUp() override {
        MixTest::SetUp();
        // Keeps the bridge that was installed before, so TearDown can put it back.
        previous_ = platform::ui::install(ui_);
    }
    void TearDown() override {
        // Runs while the scripted bridge is still installed, before it is replaced.
        trvEndProgress();
        platform::ui::install(previous_);
        MixTest::TearDown();
    }

    fs::path make(const std::string& name, const media::Media& m) {
        // A failure is reported with the name, but the path is still returned, so the test goes on
        // to the call that needs the file.
        EXPECT_TRUE(media::write_media(files_ / name, m)) << name;
        return files_ / name;
    }

    std::int32_t extract(const fs::path& source, const fs::path& destination) {
        // The extra arguments stay zero and null. A non-null last argument makes the engine ask
        // for the sound format under that title, as the format test shows.
        return trvExtractAudioFromAvi(source.c_str(), destination.c_str(), 0, 0, nullptr);
    }

    std::int32_t save_mix(const fs::path& video, const fs::path& destination) {
        // Returns an engine code: 0 on success, and also when the user chose nothing or cancelled.
        return trvSaveMixInAvi(video.c_str(), destination.c_str(), 0, 0);
    }

    // A 600 ms tone on track 0 from 0 ms.
    void make_mix() {
        const auto samples = stereo_tone();
        // An ASSERT in a void helper returns only from the helper, so the calling test goes on
        // after a failed placement.
        ASSERT_EQ(place(add_sound("tone.wav", Frames(samples.begin(), samples.end())), 0, 0), 0);
    }

    std::shared_ptr<platform::ui::ScriptedBridge> ui_ = std::make_shared<platform::ui::ScriptedBridge>();
    std::shared_ptr<platform::ui::Bridge> previous_;
};

TEST_F(VideoTest, WithoutTheBridgeEveryVideoFunctionAnswers37) {
    // The library is bound when the engine opens, so only the unbinding below makes the calls
    // answer 37.
    EXPECT_EQ(trvIsTrvAvi(), 1) << "bound at open from the program's folder";
    const fs::path video = make("film.avi", film());
    const fs::path adpcm = make("music.wav", {{}, {{AV_CODEC_ID_ADPCM_MS, 44100, 2, stereo_tone(), ""}}});
    make_mix();
    // From here the engine runs as if the library were missing.
    unbind_video_bridge();
    EXPECT_EQ(trvIsTrvAvi(), 0);
    EXPECT_EQ(save_mix(video, files_ / "out.avi"), 37);
    EXPECT_EQ(extract(video, files_ / "out.wav"), 37);
    EXPECT_EQ(trvFilesToAvi(video.c_str(), nullptr, nullptr, (files_ / "out.avi").c_str()), 37);
    TrvPcmFormat eight_bit = fixtures::format(1, 22050, 8);
    EXPECT_EQ(trvWaveUniConvert(adpcm.c_str(), (files_ / "out.wav").c_str(), &eight_bit), 37);
    std::uint32_t sound = 0;
    // Registering ADPCM fails with 6, the same code DamagedFilesAreRefused expects for unreadable
    // files, rather than 37.
    EXPECT_EQ(trvRegisterWave(adpcm.c_str(), &sound), 6) << "only the bridge decodes ADPCM";
    // No refused call may leave an output file behind.
    EXPECT_FALSE(fs::exists(files_ / "out.avi"));
    EXPECT_FALSE(fs::exists(files_ / "out.wav"));
}

TEST_F(VideoTest, WavesOfOtherCodingsRegisterThroughTheBridge) {
    struct Case {
        const char* name;
        AVCodecID coding;
        std::uint16_t tag;
        int channels;
        double error;  // largest relative error against the tone; negative: not compared (encoder delay)
    };
    // The tag field is the format tag the record must keep for each source coding.
    for (const Case& c :
         {Case{"adpcm.wav", AV_CODEC_ID_ADPCM_MS, 2, 2, 0.01}, Case{"adpcm-mono.wav", AV_CODEC_ID_ADPCM_MS, 2, 1, 0.01},
          Case{"mp3.wav", AV_CODEC_ID_MP3, 0x55, 2, -1}}) {
        SCOPED_TRACE(c.name);
        const fs::path path =
            make(c.name, {{}, {{c.coding, 44100, c.channels, media::tone(44100, c.channels, sound_ms, 440), ""}}});
        std::uint32_t sound = 0;
        // Registration decodes to a working copy: the record keeps the source's tag and path atom,
        // while the working path lies in temp_ and holds the play format.
        ASSERT_EQ(trvRegisterWave(path.c_str(), &sound), 0);
        const TrvSoundRecord r = record_of(sound);
        EXPECT_EQ(r.source_format_tag, c.tag);
        EXPECT_EQ(platform::atoms::name(r.source_atom), path.native());
        EXPECT_EQ(fs::path(r.working_path).parent_path(), temp_);
        EXPECT_EQ(std::memcmp(&r.format, &engine().play_format, sizeof r.format), 0) << "16-bit stereo at 44100 Hz";
        EXPECT_EQ(temp_files().size(), 1u) << "the working copy only";
        const Frames copy = samples_of(r.working_path);
        // The copy holds two samples per frame, so size / 2 is frames; 44100 * 600 / 1000 = 26460
        // frames, give or take 2048.
        EXPECT_NEAR(static_cast<double>(copy.size()) / 2, 44100.0 * sound_ms / 1000, 2048);
        if (c.error >= 0) {
            EXPECT_LT(media::relative_error(copy, stereo_tone()), c.error)
                << "mono goes to both channels at full level";
        }
        ASSERT_EQ(trvUnRegisterWave(sound), 0);
        // Unregistering deletes the working copy, so every case starts with an empty temporary
        // folder.
        EXPECT_TRUE(temp_files().empty());
    }
}

TEST_F(VideoTest, OtherFormatsAreConvertedByTheBridge) {
    const auto samples = stereo_tone();
    add_sound("tone.wav", Frames(samples.begin(), samples.end()));
    trvClear();
    TrvPcmFormat target = fixtures::format(1, 22050, 8);
    // The target is 8-bit mono at 22050 Hz, so one byte per frame and a data length of 22050 * 600
    // / 1000 = 13230 bytes, give or take 64.
    ASSERT_EQ(trvWaveUniConvert((files_ / "tone.wav").c_str(), (files_ / "low.wav").c_str(), &target), 0);
    TrvPcmFormat written{};
    const std::uint32_t length = trvWaveFileFormat((files_ / "low.wav").c_str(), &written);
    EXPECT_EQ(std::memcmp(&written, &target, sizeof target), 0);
    EXPECT_NEAR(length, 22050.0 * sound_ms / 1000, 64);
}

TEST_F(VideoTest, ExtractsTheChosenStreamAtTheWorkFrequency) {
    const fs::path video = make("film.avi", film());
    // The source track is 44100 Hz, so a 48000 Hz result shows the work frequency, not the source
    // rate, decides the output.
    ASSERT_EQ(trvSetBaseWorkFreq(48000), 0);
    ui_->audio_stream_answer = 1;
    ASSERT_EQ(extract(video, files_ / "music.wav"), 0);
    EXPECT_EQ(ui_->offered_streams, (std::vector<std::string>{"Speech", "Music"}));
    TrvPcmFormat format{};
    const std::uint32_t length = trvWaveFileFormat((files_ / "music.wav").c_str(), &format);
    EXPECT_EQ(+format.samples_per_second, 48000u);
    EXPECT_EQ(+format.channels, 2);
    EXPECT_EQ(+format.bits_per_sample, 16);
    // 16-bit stereo is 4 bytes per frame: 48000 * 4 * 600 / 1000 = 115200 bytes, give or take 2048
    // frames.
    EXPECT_NEAR(length, 48000.0 * 4 * sound_ms / 1000, 4 * 2048.0);
    EXPECT_EQ(ui_->shows, 1u) << "the progress window";
    // The progress window is shown once and is closed again when the extraction returns.
    EXPECT_FALSE(ui_->open);

    // -1, or an index past the two offered streams, returns 0 and writes no file.
    ui_->audio_stream_answer = -1;
    EXPECT_EQ(extract(video, files_ / "none.wav"), 0) << "the user chose none";
    ui_->audio_stream_answer = 7;
    EXPECT_EQ(extract(video, files_ / "none.wav"), 0) << "an answer out of range chooses none";
    EXPECT_FALSE(fs::exists(files_ / "none.wav"));
}

TEST_F(VideoTest, ExtractionFailuresMapToEngineCodes) {
    const fs::path video = make("film.avi", film());
    make_mix();
    const fs::path registered = files_ / "tone.wav";
    // tone.wav is a sound registered for the mix; the first case aims the extraction at it, must
    // get 32 and must leave its bytes unchanged.
    const auto before = fixtures::read_file(registered);
    struct Case {
        fs::path source, destination;
        std::int32_t code;
    };
    // Expected codes: 32 for a registered sound as destination, 11 for a missing source and for a
    // film with no audio, 8 for a destination folder that does not exist.
    const Case cases[] = {
        {video, registered, 32},
        {files_ / "missing.avi", files_ / "out.wav", 11},
        {make("silent.avi", {{{AV_CODEC_ID_MPEG4, 3, ""}}, {}}), files_ / "out.wav", 11},
        {video, files_ / "no" / "out.wav", 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extract(c.source, c.destination), c.code) << c.source << " -> " << c.destination;
    EXPECT_EQ(fixtures::read_file(registered), before);
    EXPECT_FALSE(fs::exists(files_ / "out.wav"));
}

TEST_F(VideoTest, CancellingTheExtractionKeepsThePartConverted) {
    const fs::path long_sound =
        make("long.wav", {{}, {{AV_CODEC_ID_ADPCM_MS, 44100, 2, stereo_tone(44100, 4000), ""}}});
    // The scripted bridge cancels after 20 progress polls; the checks below expect the part kept
    // to lie between a quarter and three quarters of the 4000 ms tone.
    ui_->cancel_after_polls = 20;
    // Cancelling is not an error: the call returns 0 and writes what was converted.
    ASSERT_EQ(extract(long_sound, files_ / "part.wav"), 0);
    const Frames part = samples_of(files_ / "part.wav");
    const auto whole = stereo_tone(44100, 4000);
    EXPECT_GT(part.size(), whole.size() / 4);
    EXPECT_LT(part.size(), whole.size() * 3 / 4);
    EXPECT_LT(media::relative_error(part, whole), 0.01);
}

TEST_F(VideoTest, SavesTheRenderedMixIntoACopyOfTheFilm) {
    const fs::path video = make("film.avi", film());
    make_mix();
    // Rendered before saving, as the reference the saved mix track must match sample for sample.
    const Frames rendered = render(trvBegOfTrackPos(), trvEndOfTrackPos());
    const auto temporary_before = temp_files();
    ASSERT_EQ(save_mix(video, files_ / "out.avi"), 0);
    // The stream dialog offers every source stream and then the mix, last.
    EXPECT_EQ(ui_->offered_streams, (std::vector<std::string>{"Picture", "Speech", "Music", mix_name}));
    EXPECT_EQ(temp_files(), temporary_before) << "the rendered mix is deleted";
    const auto source = media::read_media(video);
    const auto merged = media::read_media(files_ / "out.avi");
    ASSERT_EQ(merged.size(), 4u);
    // Copied streams keep their packets unchanged; only the mix is new.
    EXPECT_EQ(merged[0].packets, source[0].packets) << "the picture as it was";
    EXPECT_EQ(merged[2].packets, source[2].packets) << "the ADPCM track as it was";
    EXPECT_EQ(titles(merged), (std::vector<std::string>{"Picture", "Speech", "Music", mix_name}));
    EXPECT_EQ(media::decode_audio(files_ / "out.avi", 3), std::vector<std::int16_t>(rendered.begin(), rendered.end()));
}

TEST_F(VideoTest, TheStreamChoiceDropsRenamesOrCancels) {
    const fs::path video = make("film.avi", film());
    make_mix();
    // Keeps the picture and the mix only. The mix gets a 70-character name, which the saved file
    // holds cut to 63.
    ui_->selection_answer = std::vector<bool>{true, false, false, true};
    ui_->names_answer = std::vector<std::string>{"Picture", "Speech", "Music", std::string(70, 'm')};
    ASSERT_EQ(save_mix(video, files_ / "out.mkv"), 0);
    EXPECT_EQ(titles(media::read_media(files_ / "out.mkv")),
              (std::vector<std::string>{"Picture", std::string(63, 'm')}));

    // Choosing no stream and cancelling the stream dialog both return 0 and write no file.
    ui_->selection_answer = std::vector<bool>(4, false);
    EXPECT_EQ(save_mix(video, files_ / "none.avi"), 0) << "nothing chosen, nothing saved";
    // Without a preset selection, the cancel flag decides the dialog.
    ui_->selection_answer.reset();
    ui_->streams_cancel = true;
    EXPECT_EQ(save_mix(video, files_ / "none.avi"), 0);
    EXPECT_FALSE(fs::exists(files_ / "none.avi"));
}

TEST_F(VideoTest, TheUserChoosesHowTheFilmIsSavedAndTheFormatOfItsSound) {
    const fs::path video = make("film.avi", film());
    make_mix();
    platform::ui::SaveStreamOptions coded;
    // Choosing a compressor re-encodes the picture, as the coding of the output's stream 0 shows.
    coded.compressor = "mjpeg";
    ui_->video_options_answer = coded;
    ASSERT_EQ(save_mix(video, files_ / "out.avi"), 0);
    EXPECT_EQ(media::read_media(files_ / "out.avi")[0].coding, AV_CODEC_ID_MJPEG);
    const auto temporary_before = temp_files();
    // Cancelling the save options returns 0, writes nothing and still deletes the rendered mix.
    ui_->save_options_cancel = true;
    EXPECT_EQ(save_mix(video, files_ / "none.avi"), 0);
    EXPECT_FALSE(fs::exists(files_ / "none.avi"));
    EXPECT_EQ(temp_files(), temporary_before) << "the rendered mix is deleted";

    ui_->audio_stream_answer = 1;
    // The chosen mono 22050 Hz 24-bit format is applied to the extracted file, and the dialog
    // receives the title passed as the last argument.
    ui_->format_answer = platform::ui::PcmChoice{1, 22050, 24};
    ASSERT_EQ(trvExtractAudioFromAvi(video.c_str(), (files_ / "music.wav").c_str(), 0, 0, "Sound Format"), 0);
    EXPECT_EQ(ui_->format_title, "Sound Format");
    TrvPcmFormat format{};
    EXPECT_GT(trvWaveFileFormat((files_ / "music.wav").c_str(), &format), 0u);
    EXPECT_EQ(+format.channels, 1);
    EXPECT_EQ(+format.samples_per_second, 22050u);
    EXPECT_EQ(+format.bits_per_sample, 24);
}

TEST_F(VideoTest, SavingFailuresMapToEngineCodes) {
    const fs::path video = make("film.avi", film());
    // Before make_mix there is no mix to render, so saving answers 17.
    EXPECT_EQ(save_mix(video, files_ / "out.avi"), 17) << "no mix to render";
    make_mix();
    struct Case {
        fs::path video, destination;
        std::int32_t code;
    };
    // Expected codes: 11 for a film that would carry 26 streams and for a missing film, 8 for a
    // missing folder, and 2 for raw video saved as mp4.
    const Case cases[] = {
        {make("crowded.avi", film(22)), files_ / "out.avi", 11},  // 25 streams and the mix
        {files_ / "missing.avi", files_ / "out.avi", 11},
        {video, files_ / "no" / "out.avi", 8},
        {make("raw.avi", {{{AV_CODEC_ID_RAWVIDEO, 3, ""}}, {}}), files_ / "out.mp4", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(save_mix(c.video, c.destination), c.code) << c.video << " -> " << c.destination;
        // No failure may leave the destination behind.
        EXPECT_FALSE(fs::exists(c.destination));
    }
    // A final successful save shows the failures left the engine able to save.
    EXPECT_EQ(save_mix(video, files_ / "ok.avi"), 0);
}

TEST_F(VideoTest, FilesToAviCombinesAndMapsFailures) {
    const fs::path video = make("film.avi", film());
    const fs::path wave = make("mix.wav", {{}, {{AV_CODEC_ID_PCM_S16LE, 44100, 2, stereo_tone(), ""}}});
    const std::uint8_t midi_bytes[] = {'M', 'T', 'h', 'd', 0,   0, 0, 6, 0, 0, 0,    1,    0,
                                       96,  'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
    // These bytes are written as song.mid and passed as the third file.
    const fs::path midi =
        put("song.mid", fixtures::Bytes(reinterpret_cast<const std::byte*>(midi_bytes),
                                        reinterpret_cast<const std::byte*>(midi_bytes) + sizeof midi_bytes));
    // The Matroska output holds the video, the wave and the MIDI file: 3 streams, with the
    // attachment last.
    ASSERT_EQ(trvFilesToAvi(video.c_str(), wave.c_str(), midi.c_str(), (files_ / "all.mkv").c_str()), 0);
    const auto all = media::read_media(files_ / "all.mkv");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].type, AVMEDIA_TYPE_ATTACHMENT);

    EXPECT_EQ(trvFilesToAvi(video.c_str(), wave.c_str(), midi.c_str(), (files_ / "all.avi").c_str()), 2)
        << "AVI carries no MIDI file";
    // A missing wave and a null video both give 11, and a missing destination folder gives 8.
    EXPECT_EQ(trvFilesToAvi(video.c_str(), (files_ / "missing.wav").c_str(), nullptr, (files_ / "x.avi").c_str()), 11);
    EXPECT_EQ(trvFilesToAvi(nullptr, nullptr, nullptr, (files_ / "x.avi").c_str()), 11);
    EXPECT_EQ(trvFilesToAvi(video.c_str(), nullptr, nullptr, (files_ / "no" / "x.avi").c_str()), 8);
    EXPECT_FALSE(fs::exists(files_ / "all.avi"));
    EXPECT_FALSE(fs::exists(files_ / "x.avi"));
}

}  // namespace
