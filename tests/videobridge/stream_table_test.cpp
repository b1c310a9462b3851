/*
 * Checks the stream table of the video bridge: which streams of a file add_file takes under a kind
 * mask, how untitled streams are named, the 25-stream limit, how keep applies a selection with
 * edited names, and that files which are not media are refused. The static_asserts also pin the
 * exported entry points to the engine's procedure types at compile time.
 */
#include <cstring>
#include <type_traits>

#include "bridge_fixture.h"
#include "stream_table.h"
#include "video_bridge.h"

namespace bridge_test {
namespace {

using trvavi::StreamTable;

// The engine binds the entries by name with its own types: they must match.
static_assert(std::is_same_v<decltype(&trvAviMergeMix), trv::video::MergeMixProc>);
static_assert(std::is_same_v<decltype(&trvAviExctractWave), trv::video::ExtractWaveProc>);
static_assert(std::is_same_v<decltype(&trvAviMix), trv::video::MixProc>);
static_assert(std::is_same_v<decltype(&trvAviConvert), trv::video::ConvertProc>);

// A 16-bit mono PCM track at 8000 Hz, titled only when a title is given.
AudioTrack short_track(std::string title = "") {
    return {AV_CODEC_ID_PCM_S16LE, 8000, 1, tone(8000, 1, 40, 440), std::move(title)};
}

// count identical untitled tracks with no picture stream.
Media audio_tracks(std::size_t count) { return {{}, std::vector<AudioTrack>(count, short_track())}; }

// Stream names in table order.
std::vector<std::string> names(const StreamTable& table) {
    std::vector<std::string> result;
    for (const auto& stream : table.streams()) result.push_back(stream.name);
    return result;
}

class StreamTableTest : public BridgeTest {};

TEST_F(StreamTableTest, TakesTheKindsTheMaskAsks) {
    const fs::path file = make("a.avi", {{{AV_CODEC_ID_MPEG4, 3, ""}}, {short_track("Dialogue"), short_track()}});
    struct Case {
        unsigned mask;
        std::vector<std::string> names;
    };
    // Untitled streams are named by kind and position among all the file's streams: the second
    // audio track is Audio #3 because the picture is stream 1.
    for (const Case& c : {Case{trvavi::mask_all, {"Video #1", "Dialogue", "Audio #3"}},
                          Case{trvavi::mask_audio, {"Dialogue", "Audio #3"}},
                          Case{trvavi::mask_video | trvavi::mask_midi, {"Video #1"}}}) {
        StreamTable table;
        ASSERT_TRUE(table.add_file(file, c.mask)) << c.mask;
        EXPECT_EQ(names(table), c.names) << c.mask;
    }
    StreamTable table;
    // A mask that passes none of the streams makes add_file return false.
    EXPECT_FALSE(table.add_file(file, trvavi::mask_text)) << "nothing passes";
    // A given name replaces every taken stream's own and is cut to 63 characters, here from 80.
    ASSERT_TRUE(table.add_file(file, trvavi::mask_audio, std::string(80, 'n').c_str()));
    EXPECT_EQ(names(table), std::vector<std::string>(2, std::string(63, 'n'))) << "a given name, cut to fit";
}

TEST_F(StreamTableTest, HoldsAtMost25Streams) {
    const fs::path twenty = make("twenty.avi", audio_tracks(20));
    const fs::path five = make("five.mkv", audio_tracks(5));
    const fs::path six = make("six.mkv", audio_tracks(6));
    StreamTable table;
    ASSERT_TRUE(table.add_file(twenty, trvavi::mask_all));
    // 20 + 6 = 26 would pass 25, so the whole file is refused and none of its streams stay; 20 + 5
    // = 25 then fits.
    EXPECT_FALSE(table.add_file(six, trvavi::mask_audio));
    EXPECT_EQ(table.streams().size(), 20u);
    EXPECT_TRUE(table.add_file(five, trvavi::mask_audio));
    EXPECT_EQ(table.streams().size(), 25u);
}

TEST_F(StreamTableTest, KeepsTheSelectedStreamsUnderTheirEditedNames) {
    StreamTable table;
    ASSERT_TRUE(table.add_file(make("three.mkv", audio_tracks(3)), trvavi::mask_all));
    auto edited = table.name_table();
    std::strcpy(edited[2], "Renamed");
    const std::int32_t selection[] = {1, 0, 1};
    // Flags {1, 0, 1} drop the second stream and keep the edited name at position 2;
    // streams()[1].index still records that stream's position 2 in the file.
    table.keep(selection, std::span<const TrvAviStreamName>(edited.get(), 3));
    EXPECT_EQ(names(table), (std::vector<std::string>{"Audio #1", "Renamed"}));
    EXPECT_EQ(table.streams()[1].index, 2u);
}

TEST_F(StreamTableTest, FilesThatAreNotMediaAreRefused) {
    const fs::path video = make("a.avi", {{{AV_CODEC_ID_MPEG4, 12, ""}}, {short_track()}});
    // A missing file, text, a film cut to its first 100 bytes and an empty file are each refused.
    for (const fs::path& file : {path("missing.avi"), write_text("text.avi", "not a video file at all\n"),
                                 cut_copy(video, "cut.avi", 100), write_text("empty.avi", "")}) {
        StreamTable table;
        EXPECT_FALSE(table.add_file(file, trvavi::mask_all)) << file;
    }
}

}  // namespace
}  // namespace bridge_test
