// Saving streams into new video files: the mix merged into a film, and
// separate files combined.

#include <cstring>
#include <numeric>

#include "bridge_fixture.h"

namespace bridge_test {
namespace {

// Title the merge gives the added mix stream; the merged files, the offered names and the save
// options all expect it as the third stream's name.
constexpr const char* mix_name = "Movane Audio Mix";

// A film with one titled MPEG-4 picture stream of 10 pictures and titled stereo 16-bit PCM speech;
// its tone differs from the mix's only in the last argument (300 against 660), so decoded sound
// equal to the mix tone can only have come from the mix file.
Media film() {
    return {{{AV_CODEC_ID_MPEG4, 10, "Picture"}},
            {{AV_CODEC_ID_PCM_S16LE, 44100, 2, tone(44100, 2, 400, 300), "Speech"}}};
}

// Sound only, with an empty title, so the stream the merge adds carries no title of its own and
// ends up named mix_name.
Media mix_sound() { return {{}, {{AV_CODEC_ID_PCM_S16LE, 44100, 2, tone(44100, 2, 400, 660), ""}}}; }

// Stream titles in file order, so a whole stream layout compares in one expectation.
std::vector<std::string> titles(const std::vector<StreamContent>& streams) {
    std::vector<std::string> result;
    for (const auto& s : streams) result.push_back(s.title);
    return result;
}

// Answers the stream choice as set here; remembers what it was offered.
struct StreamChooser {
    // Returned to the engine after the flags are set; NothingChosenSavesNothing sets it to 0 and
    // expects no file written.
    static inline std::int32_t answer = 1;
    // Written into the engine's flags by position; entries past the offered count are ignored, and
    // while it is empty the flags stay as the engine set them.
    static inline std::vector<std::int32_t> selection;  // empty: keep all
    // Pairs of offered position and new name, written into the name array before choose returns;
    // the position is used as given, so it must be below the offered count.
    static inline std::vector<std::pair<std::size_t, std::string>> renames;
    // The names as the engine offered them, copied before any rename is applied.
    static inline std::vector<std::string> offered;

    // Records the offer first, then sets the flags, then renames, so offered never shows a rename;
    // each rename writes at most one byte less than the name array holds, leaving its final byte
    // as the engine filled it.
    static std::int32_t choose(std::int32_t count, TrvAviStreamName* names, std::int32_t* flags) {
        offered.assign(names, names + count);
        for (std::size_t i = 0; i < selection.size() && i < static_cast<std::size_t>(count); ++i)
            flags[i] = selection[i];
        for (const auto& [index, name] : renames) std::strncpy(names[index], name.c_str(), sizeof names[index] - 1);
        return answer;
    }
    // The members are static and outlive each test, so every MergeTest SetUp calls this before the
    // chooser is used.
    static void reset() {
        answer = 1;
        selection.clear();
        renames.clear();
        offered.clear();
    }
};

// Fixture that writes film.avi and mix.wav into the test folder before each test and merges
// through the scripted chooser and the progress log.
class MergeTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        StreamChooser::reset();
        video_ = make("film.avi", film());
        mix_ = make("mix.wav", mix_sound());
    }

    // Merges video and mix into destination, passing the chooser and ProgressLog::callback as the
    // engine's callbacks.
    std::int32_t merge(const fs::path& destination, const fs::path& video, const fs::path& mix) {
        return trvAviMergeMix(video.c_str(), mix.c_str(), mix_name, destination.c_str(), StreamChooser::choose, 0,
                              ProgressLog::callback);
    }
    // Merges the fixture's own film and mix.
    std::int32_t merge(const fs::path& destination) { return merge(destination, video_, mix_); }

    fs::path video_;
    fs::path mix_;
};

// A destination name whose extension chooses the container (out.AVI shows that upper case counts
// the same), the coding both sound streams end up in, and whether stream titles survive to be
// checked.
struct ContainerCase {
    const char* name;
    AVCodecID audio_coding;  // of the film's sound and the mix
    bool keeps_titles;
};

class MergeContainerTest : public MergeTest, public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(MergeContainerTest, KeepsThePicturePacketsAndAddsTheMix) {
    const ContainerCase& c = GetParam();
    ASSERT_EQ(merge(path(c.name)), 0);
    const auto source = read_media(video_);
    const auto merged = read_media(path(c.name));
    // The film's picture and speech, then the mix appended as the third stream.
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(merged[0].packets, source[0].packets) << "the picture is copied, not coded again";
    // Both sound streams end in the case's coding; for MP4 that is AAC, so the PCM sound is coded
    // again there.
    EXPECT_EQ(merged[1].coding, c.audio_coding);
    EXPECT_EQ(merged[2].coding, c.audio_coding);
    if (c.keeps_titles) {
        EXPECT_EQ(titles(merged), (std::vector<std::string>{"Picture", "Speech", mix_name}));
    }
    // Decodes stream 2, the mix.
    const auto mix = decode_audio(path(c.name), 2);
    // 400 ms of stereo at 44100 Hz is 44100 * 2 * 0.4 = 35280 values, allowed to differ by 2 *
    // 2048 = 4096.
    EXPECT_NEAR(static_cast<double>(mix.size()), 44100 * 2 * 0.4, 2 * 2048.0);
    // Only PCM comes back bit for bit; the AAC case is checked by length alone.
    if (c.audio_coding == AV_CODEC_ID_PCM_S16LE) {
        EXPECT_EQ(relative_error(mix, tone(44100, 2, 400, 660)), 0.0);
    }
    EXPECT_EQ(ProgressLog::events.front(), (std::array<std::int32_t, 3>{0, 0, 0})) << "opened for saving";
    EXPECT_EQ(ProgressLog::events.back()[0], 1);
    // Film, mix and the output: any other file left in the folder fails this count.
    EXPECT_EQ(files_in(folder_).size(), 3u) << "no temporary file left";
}

// The two AVI spellings and Matroska keep titles; MOV and MP4 are not checked for them, and MP4
// holds the sound as AAC.
INSTANTIATE_TEST_SUITE_P(Containers, MergeContainerTest,
                         ::testing::Values(ContainerCase{"out.avi", AV_CODEC_ID_PCM_S16LE, true},
                                           ContainerCase{"out.AVI", AV_CODEC_ID_PCM_S16LE, true},
                                           ContainerCase{"out.mkv", AV_CODEC_ID_PCM_S16LE, true},
                                           ContainerCase{"out.mov", AV_CODEC_ID_PCM_S16LE, false},
                                           ContainerCase{"out.mp4", AV_CODEC_ID_AAC, false}));

// Selection {1, 0, 1} drops the second stream, Speech, and the rename targets position 2, the mix;
// offered still lists the original names because it is recorded before renaming.
TEST_F(MergeTest, TheChoiceDropsAndRenamesStreams) {
    StreamChooser::selection = {1, 0, 1};
    StreamChooser::renames = {{2, "Final mix"}};
    ASSERT_EQ(merge(path("out.mkv")), 0);
    EXPECT_EQ(StreamChooser::offered, (std::vector<std::string>{"Picture", "Speech", mix_name}));
    const auto merged = read_media(path("out.mkv"));
    EXPECT_EQ(titles(merged), (std::vector<std::string>{"Picture", "Final mix"}));
}

// Declining in either way still returns 0: first every flag cleared with a nonzero answer, then a
// zero answer with the flags left alone.
TEST_F(MergeTest, NothingChosenSavesNothing) {
    const fs::path earlier = write_text("out.avi", "an earlier file");
    StreamChooser::selection = {0, 0, 0};
    EXPECT_EQ(merge(earlier), 0);
    // Clears the selection so the second call differs from the first only in the answer.
    StreamChooser::reset();
    StreamChooser::answer = 0;
    EXPECT_EQ(merge(earlier), 0);
    EXPECT_EQ(read_text(earlier), "an earlier file");
    // Nothing here clears the log between the two calls, so an empty log covers both.
    EXPECT_TRUE(ProgressLog::events.empty());
}

// Cancelling through the progress callback also returns 0, leaves the earlier file as it was and
// leaves no partly written file beside it.
TEST_F(MergeTest, CancelWritesNothing) {
    const fs::path earlier = write_text("out.avi", "an earlier file");
    ProgressLog::cancel_at = 10;
    EXPECT_EQ(merge(earlier), 0);
    EXPECT_EQ(read_text(earlier), "an earlier file");
    EXPECT_EQ(files_in(folder_), (std::vector<std::string>{"film.avi", "mix.wav", "out.avi"}));
}

// Each case names its expected code: 1 for a film that is missing or not media, 2 for a mix that
// is missing, has no sound or overfills the stream table, 3 for a destination folder that does not
// exist, 8 when the container cannot carry the pictures.
TEST_F(MergeTest, FailuresGiveCodesAndLeaveTheFilesAlone) {
    // One picture stream and 19 audio tracks make 20 streams; with the six tracks of six.mkv as
    // the mix that would be 26, past the 25 a StreamTable holds, hence code 2.
    const fs::path twenty =
        make("twenty.avi", {{{AV_CODEC_ID_MPEG4, 2, ""}},
                            std::vector<AudioTrack>(19, {AV_CODEC_ID_PCM_S16LE, 8000, 1, tone(8000, 1, 40, 440), ""})});
    const fs::path six =
        make("six.mkv", {{}, std::vector<AudioTrack>(6, {AV_CODEC_ID_PCM_S16LE, 8000, 1, tone(8000, 1, 40, 440), ""})});
    const fs::path raw = make("raw.avi", {{{AV_CODEC_ID_RAWVIDEO, 3, ""}}, {}});
    const fs::path text = write_text("notes.txt", "not a video\n");
    struct Case {
        fs::path video, mix, destination;
        std::int32_t result;
    };
    const Case cases[] = {
        {twenty, six, path("out.avi"), 2},       {path("missing.avi"), mix_, path("out.avi"), 1},
        {text, mix_, path("out.avi"), 1},        {video_, path("missing.wav"), path("out.avi"), 2},
        {video_, video_, path("out.avi"), 0},                                      // its sound is the mix
        {video_, raw, path("out.avi"), 2},                                         // no sound in it
        {video_, mix_, path("none/out.avi"), 3}, {raw, mix_, path("out.mp4"), 8},  // MP4 carries no raw pictures
    };
    for (const Case& c : cases) {
        EXPECT_EQ(merge(c.destination, c.video, c.mix), c.result)
            << c.video << " + " << c.mix << " -> " << c.destination;
        // A failed merge must not leave even a partial destination.
        if (c.result != 0) {
            EXPECT_FALSE(fs::exists(c.destination)) << c.destination;
        }
        // Removed after each case so the next one starts with no output in place.
        fs::remove(c.destination);
    }
    // Only the inputs remain: no output and no temporary file from any case.
    EXPECT_EQ(files_in(folder_),
              (std::vector<std::string>{"film.avi", "mix.wav", "notes.txt", "raw.avi", "six.mkv", "twenty.avi"}));
}

// The odd track's packets must reach the AVI output byte for byte, copied rather than coded again.
TEST_F(MergeTest, ATrackWhoseHeaderStatesAnotherRateIsCopiedWhole) {
    AudioTrack adpcm{AV_CODEC_ID_ADPCM_MS, 44100, 2, tone(44100, 2, 400, 440), "Music", 128000};
    const fs::path odd = make("odd.avi", {{{AV_CODEC_ID_MPEG4, 10, ""}}, {adpcm}});
    ASSERT_EQ(merge(path("out.avi"), odd, mix_), 0);
    EXPECT_EQ(read_media(path("out.avi"))[1].packets, read_media(odd)[1].packets);
}

TEST_F(MergeTest, SoundTheContainerCannotCarryIsCodedAgainWhateverItsRate) {
    // Matroska's own coding takes no fixed bit rate for one channel at 22050 Hz.
    AudioTrack adpcm{AV_CODEC_ID_ADPCM_MS, 22050, 1, tone(22050, 1, 400, 440), "Speech"};
    const fs::path film_with_adpcm = make("adpcm.avi", {{{AV_CODEC_ID_MPEG4, 10, ""}}, {adpcm}});
    ASSERT_EQ(merge(path("out.mkv"), film_with_adpcm, mix_), 0);
    const auto merged = read_media(path("out.mkv"));
    ASSERT_EQ(merged.size(), 3u);
    // Matroska gets another coding for the ADPCM track, yet the rate stays 22050 and the length
    // 22050 * 0.4 = 8820 values, within 2048.
    EXPECT_NE(merged[1].coding, AV_CODEC_ID_ADPCM_MS);
    EXPECT_EQ(merged[1].rate, 22050);
    EXPECT_NEAR(static_cast<double>(decode_audio(path("out.mkv"), 1).size()), 22050 * 0.4, 2048.0);
}

TEST_F(MergeTest, TimeCodesStayWhereTheContainerHasNoPlaceForThem) {
    // The extra true gives camera.mov a data stream besides the pictures; the AVI output holds
    // only the pictures, named Video #1 for lack of a title, and the mix.
    const fs::path camera = make("camera.mov", {{{AV_CODEC_ID_MPEG4, 10, "", true}}, {}});
    ASSERT_EQ(read_media(camera).size(), 2u);
    EXPECT_EQ(read_media(camera)[1].type, AVMEDIA_TYPE_DATA);
    ASSERT_EQ(merge(path("out.avi"), camera, mix_), 0);
    const auto merged = read_media(path("out.avi"));
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(titles(merged), (std::vector<std::string>{"Video #1", mix_name}));
}

TEST_F(MergeTest, AFilmCutShortGivesACodeOrWhatIsThere) {
    // The film cut to two thirds of its bytes: either a merge with at least one stream, or code 1
    // or 3, is accepted.
    const fs::path cut = cut_copy(video_, "cut.avi", fs::file_size(video_) * 2 / 3);
    const std::int32_t result = merge(path("out.avi"), cut, mix_);
    if (result == 0) {
        EXPECT_FALSE(read_media(path("out.avi")).empty());
    } else {
        EXPECT_TRUE(result == 1 || result == 3) << result;
    }
}

// The save-options choice answered by a scripted user interface.
class SaveOptionsTest : public MergeTest {
protected:
    // Sets the answer the scripted UI gives for the picture's save options; the defaults 7 and -1
    // match what the engine offers when nothing is asked.
    void ask_for(const std::string& compressor, int key_frame_every = 7, int quality = -1) {
        platform::ui::SaveStreamOptions options;
        options.compressor = compressor;
        options.key_frame_every = key_frame_every;
        options.quality = quality;
        ui_->video_options_answer = options;
    }

    // Total bytes of a stream's packets, to compare coded sizes.
    static std::size_t bytes_of(const StreamContent& stream) {
        return std::accumulate(stream.packets.begin(), stream.packets.end(), std::size_t{0},
                               [](std::size_t sum, const std::string& packet) { return sum + packet.size(); });
    }

    // The scripted UI, reached through -> for both its answers and what it was offered.
    ScriptedUi ui_;
};

TEST_F(SaveOptionsTest, EveryStreamIsOfferedWithCompressorsTheContainerHolds) {
    ASSERT_EQ(merge(path("out.avi")), 0);
    const auto& offered = ui_->offered_save_options;
    ASSERT_EQ(offered.size(), 3u);
    for (std::size_t i = 0; i < offered.size(); ++i) {
        EXPECT_EQ(offered[i].name, (std::vector<std::string>{"Picture", "Speech", mix_name})[i]);
        // Only the first stream, the picture, is offered as video.
        EXPECT_EQ(offered[i].video, i == 0);
        EXPECT_EQ(offered[i].compressor, "") << "copied unless the user asks";
        EXPECT_EQ(offered[i].key_frame_every, 7);
        EXPECT_EQ(offered[i].quality, -1);
        EXPECT_EQ(offered[i].bytes_per_second, 60000u);
    }
    std::vector<std::string> names;
    for (const auto& compressor : ui_->offered_compressors) names.push_back(compressor.name);
    // The compressor list is sorted by name and holds picture coders but no sound coder.
    EXPECT_TRUE(std::ranges::is_sorted(names));
    for (const char* expected : {"mpeg4", "mjpeg"}) EXPECT_NE(std::ranges::find(names, expected), names.end());
    EXPECT_EQ(std::ranges::find(names, "aac"), names.end()) << "only video compressors";
}

// Cancelling the options dialog behaves like declining: 0, no progress and no file written.
TEST_F(SaveOptionsTest, CancelSavesNothing) {
    const fs::path earlier = write_text("out.avi", "an earlier file");
    ui_->save_options_cancel = true;
    EXPECT_EQ(merge(earlier), 0);
    EXPECT_EQ(read_text(earlier), "an earlier file");
    EXPECT_TRUE(ProgressLog::events.empty());
    EXPECT_EQ(files_in(folder_), (std::vector<std::string>{"film.avi", "mix.wav", "out.avi"}));
}

TEST_F(SaveOptionsTest, AChosenCompressorCodesThePictureAgain) {
    struct Case {
        const char* destination;
        const char* compressor;
        int key_frame_every;
        AVCodecID coding;
        std::vector<bool> key_packets;
    };
    // MJPEG marks every one of the 10 pictures as a key frame whatever key_frame_every asks.
    const std::vector<bool> every(10, true);
    // MPEG-4 with a key frame every 4 pictures marks pictures 0, 4 and 8 of the 10.
    const Case cases[] = {
        {"out.avi", "mpeg4", 4, AV_CODEC_ID_MPEG4, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"out.mkv", "mjpeg", 7, AV_CODEC_ID_MJPEG, every},
    };
    const auto source = read_media(video_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compressor);
        // Each case sets its own answer, replacing the previous one on the shared UI.
        ask_for(c.compressor, c.key_frame_every);
        ASSERT_EQ(merge(path(c.destination)), 0);
        const auto merged = read_media(path(c.destination));
        ASSERT_EQ(merged.size(), 3u);
        EXPECT_EQ(merged[0].coding, c.coding);
        EXPECT_EQ(merged[0].key_packets, c.key_packets) << "every picture, key frames as asked";
        EXPECT_NE(merged[0].packets, source[0].packets);
        // Stream 1, the film's speech, still carries its original packets.
        EXPECT_EQ(merged[1].packets, source[1].packets) << "the sound is still copied";
        EXPECT_EQ(decode_audio(path(c.destination), 2), tone(44100, 2, 400, 660));
    }
}

// Quality 0 against 10000 with the same key frames: the higher setting must produce more than
// twice the picture bytes.
TEST_F(SaveOptionsTest, HigherQualityTakesMoreBytes) {
    ask_for("mpeg4", 7, 0);
    ASSERT_EQ(merge(path("low.avi")), 0);
    ask_for("mpeg4", 7, 10000);
    ASSERT_EQ(merge(path("high.avi")), 0);
    EXPECT_GT(bytes_of(read_media(path("high.avi"))[0]), 2 * bytes_of(read_media(path("low.avi"))[0]));
}

TEST_F(SaveOptionsTest, ACompressorThatCannotTakeThePicturesGives8) {
    // H.261 codes only its two picture sizes; the film's is neither.
    for (const char* compressor : {"no-such-coder", "aac", "h261"}) {
        // An unknown name, a sound coder and a coder that cannot take the picture size each give 8
        // and leave only the inputs.
        ask_for(compressor);
        EXPECT_EQ(merge(path("out.avi")), 8) << compressor;
        EXPECT_EQ(files_in(folder_), (std::vector<std::string>{"film.avi", "mix.wav"})) << compressor;
    }
}

// Combines a picture file, a wave file and a MIDI file through trvAviMix; any of the three may be
// passed as null.
class CombineTest : public BridgeTest {
protected:
    std::int32_t combine(const char* video, const char* wave, const char* midi, const fs::path& destination) {
        return trvAviMix(video, wave, midi, destination.c_str(), 0, ProgressLog::callback);
    }
};

// Bytes written as song.mid and expected back unchanged from the attachment.
std::string midi_file_bytes() {
    const unsigned char bytes[] = {'M', 'T', 'h', 'd', 0,  0, 0,    6,  0,   0,  0,    1,  0, 96, 'M',  'T',  'r',
                                   'k', 0,   0,   0,   12, 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0,  0xFF, 0x2F, 0};
    return {reinterpret_cast<const char*>(bytes), sizeof bytes};
}

TEST_F(CombineTest, PicturesSoundAndMidiIntoMatroska) {
    const fs::path video = make("film.avi", film());
    const fs::path wave = make("mix.wav", mix_sound());
    const fs::path midi = write_text("song.mid", midi_file_bytes());
    ASSERT_EQ(combine(video.c_str(), wave.c_str(), midi.c_str(), path("all.mkv")), 0);
    const auto all = read_media(path("all.mkv"));
    // The film's speech is not taken: the pictures, the wave's sound and the MIDI attachment make
    // the three streams.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].type, AVMEDIA_TYPE_VIDEO) << "only the film's pictures";
    EXPECT_EQ(all[0].packets, read_media(video)[0].packets);
    EXPECT_EQ(all[1].type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(all[2].type, AVMEDIA_TYPE_ATTACHMENT);
    // The attachment keeps the MIDI file's own name.
    EXPECT_EQ(all[2].file_name, "song.mid");
    const std::string kept(all[2].attachment.begin(), all[2].attachment.end());
    EXPECT_EQ(kept, midi_file_bytes()) << "the MIDI file whole";
}

// Code 8 when the container has no place for a MIDI attachment (AVI, MP4); 1 when an input is
// missing, unreadable or not what its place needs, or none is given at all, by null or by empty
// names.
TEST_F(CombineTest, WhatCannotBeCarriedOrReadGivesCodes) {
    const fs::path video = make("film.avi", film());
    const fs::path wave = make("mix.wav", mix_sound());
    const fs::path midi = write_text("song.mid", midi_file_bytes());
    const fs::path not_midi = write_text("notes.mid", "MThd but no more");
    struct Case {
        const char *video, *wave, *midi;
        const char* destination;
        std::int32_t result;
    };
    const Case cases[] = {
        {video.c_str(), nullptr, midi.c_str(), "out.avi", 8},  // AVI carries no MIDI file
        {nullptr, wave.c_str(), midi.c_str(), "out.mp4", 8},
        {video.c_str(), nullptr, not_midi.c_str(), "out.mkv", 1},
        {video.c_str(), "missing.wav", nullptr, "out.mkv", 1},
        {wave.c_str(), nullptr, nullptr, "out.mkv", 1},  // no pictures in it
        {nullptr, nullptr, nullptr, "out.mkv", 1},
        {"", "", "", "out.mkv", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(combine(c.video, c.wave, c.midi, path(c.destination)), c.result) << c.destination;
        // No case leaves an output.
        EXPECT_FALSE(fs::exists(path(c.destination)));
    }
    // Sound alone is enough for an AVI with one stream.
    ASSERT_EQ(combine(nullptr, wave.c_str(), nullptr, path("sound.avi")), 0);
    EXPECT_EQ(read_media(path("sound.avi")).size(), 1u);
}

}  // namespace
}  // namespace bridge_test
