/*
 * Tests the RIFF project format with form type "KVP ". format_project and parse_project must
 * round-trip every part, and hand-built files from file_of exercise single chunks. The tests also
 * check that odd or older data is brought into shape and that damaged files are refused with a
 * message naming the cause. write_project and read_project are checked on disk, with an optional
 * backup of the previous file. full_project sets every part away from its default, and parsed
 * turns a parse error into a test failure plus an empty project.
 */
#include <fstream>
#include <functional>
#include <iterator>
#include <variant>

#include "app_fixture.h"
#include "core/byte_io.h"
#include "core/project_file.h"

namespace {

using app_test::FolderTest;
using core::ByteWriter;
using core::ProjectFile;
using Bytes = std::vector<std::byte>;
namespace fs = std::filesystem;

// Copies the text's bytes as they are, with no terminating zero, so "MIX " gives exactly four
// bytes.
Bytes raw(std::string_view text) {
    auto bytes = std::as_bytes(std::span(text));
    return {bytes.begin(), bytes.end()};
}

// A project with every part set to something other than its default.
ProjectFile full_project() {
    ProjectFile p;
    // The second mix has neither a comment nor events, which covers the empty case of both.
    p.mixes = std::vector<core::ProjectMix>{
        {"/music/song/verse.KVM", "first take", {{0, 128, 3, 1}, {1500, 64, 3, 2}, {1500, 90, 127, 0x81}}},
        {"/music/song/chorus.KVM", "", {}},
    };
    p.markers = std::vector<core::Marker>{{"intro", 1, 0, "count in"}, {"bridge", 12, 61000, ""}};
    core::TrackSettings tracks = core::TrackSettings::defaults();
    tracks.names[5] = "Bass";
    tracks.port[5] = 2;
    tracks.volume[5] = 90;
    tracks.balance[5] = 10;
    tracks.enabled[6] = 0;
    p.tracks = tracks;
    // Three device lists, holding one, two and no entries.
    p.devices = core::DeviceVolumes{{{{"Master", 0xC000}}, {{"Card One", 0x8000}, {"Card Two", 0xFFFF}}, {}}};
    core::SlaveBlock slaves;
    // Each byte holds i*7 cut to eight bits; for example, byte 40 holds 280 - 256 = 24. The first
    // six bytes are then overwritten by the MCIPAR signature.
    for (std::size_t i = 0; i < slaves.bytes.size(); ++i) slaves.bytes[i] = static_cast<std::byte>(i * 7);
    std::ranges::copy(raw("MCIPAR"), slaves.bytes.begin());
    p.slaves = slaves;
    p.comment = "Session of the 3rd\r\nwith strings";
    p.musical = core::MusicalSettings{96, 3, 8, 2, 1, 3600000, 6};
    p.effect_chains = raw("chains as the effects host wrote them");
    p.effect_states = raw("states!");  // odd size: a pad byte follows
    core::MixerLayout mixer;
    mixer.strip_tracks = {4, 0, 127};
    mixer.groups[2][4] = core::MixerLayout::member | core::MixerLayout::inverted;
    p.mixer = mixer;
    // Kept chunks are id and data pairs that are written back as chunks. "odd" has three bytes, so
    // its chunk needs a pad byte.
    p.kept = {{0x58465841 /* AXFX */, raw("processor data")}, {0x5A5A5A5A, raw("odd")}};
    return p;
}

// A parse error is reported as a failure and an empty project is returned, so the comparison that
// follows also fails instead of reading a value that is not there.
ProjectFile parsed(const Bytes& bytes) {
    auto result = core::parse_project(bytes);
    if (auto* error = std::get_if<core::ProjectFileError>(&result)) ADD_FAILURE() << error->message;
    return std::holds_alternative<ProjectFile>(result) ? std::get<ProjectFile>(result) : ProjectFile{};
}

// The size field counts only the data. An odd-sized chunk is followed by one zero byte that the
// size leaves out, so "odd" takes 4 + 4 + 3 + 1 = 12 bytes.
void put_chunk(ByteWriter& w, std::string_view id, const Bytes& data) {
    w.bytes(raw(id));
    w.u32(static_cast<std::uint32_t>(data.size()));
    w.bytes(data);
    if (data.size() % 2) w.u8(0);
}

// A project file of the given chunks, each built by a writer function.
Bytes file_of(std::initializer_list<std::pair<std::string_view, std::function<void(ByteWriter&)>>> chunks) {
    // Each chunk's data is built in its own writer first, so its size is known before its header
    // is written.
    ByteWriter body;
    for (const auto& [id, fill] : chunks) {
        ByteWriter data;
        fill(data);
        put_chunk(body, id, data.data());
    }
    ByteWriter file;
    file.bytes(raw("RIFF"));
    // The RIFF size covers the form type "KVP " and the chunks. For example, one chunk of 6 data
    // bytes makes a body of 14 and a size of 18.
    file.u32(static_cast<std::uint32_t>(body.data().size() + 4));
    file.bytes(raw("KVP "));
    file.bytes(body.data());
    return file.take();
}

TEST(ProjectFile, EveryPartComesBackAsWritten) {
    const ProjectFile project = full_project();
    // Comparing whole projects checks every optional part, including the kept chunks.
    EXPECT_EQ(parsed(core::format_project(project)), project);
    // A file of no chunks is a project that changes nothing.
    EXPECT_EQ(parsed(core::format_project({})), ProjectFile{});
}

// The fuzz target of the reader starts from these.
TEST(ProjectFile, WritesTheFuzzSeeds) {
    const fs::path seeds = fs::path(TRV_FUZZ_SEEDS_DIR) / "project";
    fs::create_directories(seeds);
    for (const auto& [name, project] : {std::pair{"full.kvp", full_project()}, {"empty.kvp", ProjectFile{}}}) {
        std::ofstream out(seeds / name, std::ios::binary);
        const Bytes bytes = core::format_project(project);
        // Seeds are written as raw bytes in binary mode, and a stream left in a failed state stops
        // the test.
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out) << name;
    }
}

// AUTO comes before the MIX chunk it adds to, and CUE comes before both. The events still reach
// mix 0 and the markers still come back sorted, so the reader does not depend on chunk order.
TEST(ProjectFile, ChunksInAnyOrderAndMarkersSortedByPosition) {
    const Bytes file = file_of({
        {"CUE ", [](ByteWriter& w) {
             // A count, then 18-byte records: a 10-byte name, a u16, the u32 position and another
             // u16.
             w.u16(3);
             for (auto [name, at] : {std::pair{"late", 9000u}, {"early", 10u}, {"middle", 500u}}) {
                 w.text(name, 10);
                 w.u16(0);
                 w.u32(at);
                 w.u16(0);
             }
         }},
        {"AUTO", [](ByteWriter& w) {
             // A record size of 8 and a count of 1, then the event as a u32, a u16 and two u8.
             w.u16(8);
             w.u16(1);
             w.u32(250), w.u16(100), w.u8(7), w.u8(1);
         }},
        {"MIX ", [](ByteWriter& w) {
             w.u16(1);
             // Paths and comments are written as a length followed by that many bytes; here the
             // length 6 is one more than the five characters of "a.KVM".
             w.u16(6);
             w.text("a.KVM", 6);
             w.u16(0);
         }},
    });
    const ProjectFile p = parsed(file);
    ASSERT_TRUE(p.mixes && p.markers);
    EXPECT_EQ((*p.mixes)[0].events, (std::vector<core::AutomationEvent>{{250, 100, 7, 1}}));
    std::vector<std::string> names;
    for (const auto& marker : *p.markers) names.push_back(marker.name);
    EXPECT_EQ(names, (std::vector<std::string>{"early", "middle", "late"}));
    EXPECT_FALSE(p.tracks) << "a missing chunk leaves its part alone";
}

TEST(ProjectFile, PartsFromOlderFilesAndOddValues) {
    struct Case {
        const char* what;
        Bytes file;
        std::function<void(const ProjectFile&)> check;
    };
    const Case cases[] = {
        {"six bytes of musical settings set only tempo, beats and divisions",
         file_of({{"GVAR", [](ByteWriter& w) { w.u16(140), w.u16(7), w.u16(3); }}}),
         [](const ProjectFile& p) {
             ASSERT_TRUE(p.musical);
             // fields records that three of the values came from the file.
             EXPECT_EQ(p.musical->fields, 3u);
             EXPECT_EQ(p.musical->tempo, 140);
             EXPECT_EQ(p.musical->divisions_per_beat, 3);
         }},
        {"an older slave block gets the signature and the last fields' defaults",
         file_of({{"MCI ", [](ByteWriter& w) { w.bytes(Bytes(core::SlaveBlock::older_size, std::byte{0x11})); }}}),
         [](const ProjectFile& p) {
             ASSERT_TRUE(p.slaves);
             const auto& b = p.slaves->bytes;
             // The older block's 0x11 bytes come after the signature, filling offsets 6 through 6
             // + older_size - 1, and the byte after them is 0.
             EXPECT_TRUE(std::ranges::equal(std::span(b).first(6), raw("MCIPAR")));
             EXPECT_EQ(b[6], std::byte{0x11});
             EXPECT_EQ(b[6 + core::SlaveBlock::older_size - 1], std::byte{0x11});
             EXPECT_EQ(b[6 + core::SlaveBlock::older_size], std::byte{0});
             // Offset 574 comes back as 5 even though the file never set it.
             EXPECT_EQ(b[574], std::byte{5});
         }},
        {"track tables of another count are left aside",
         file_of({{"TRK ", [](ByteWriter& w) {
                       // A table of 127 tracks of 14 bytes each.
                       w.u16(127);
                       w.bytes(Bytes(127 * 14));
                   }}}),
         [](const ProjectFile& p) { EXPECT_FALSE(p.tracks); }},
        {"events of another size are left aside",
         file_of({{"MIX ", [](ByteWriter& w) { w.u16(1), w.u16(2), w.text("x", 2), w.u16(0); }},
                  {"AUTO", [](ByteWriter& w) { w.u16(6), w.u16(1), w.bytes(Bytes(6)); }}}),
         [](const ProjectFile& p) {
             // The mix itself is still read; only its events of record size 6 are dropped.
             ASSERT_TRUE(p.mixes);
             EXPECT_TRUE((*p.mixes)[0].events.empty());
         }},
        {"texts without their terminating zero are read to their length",
         file_of({{"MIX ", [](ByteWriter& w) { w.u16(1), w.u16(5), w.text("a.KVM", 5), w.u16(2), w.text("hi", 2); }}}),
         [](const ProjectFile& p) {
             ASSERT_TRUE(p.mixes);
             // Lengths of 5 and 2 with no zero byte still give the full texts.
             EXPECT_EQ((*p.mixes)[0].path, "a.KVM");
             EXPECT_EQ((*p.mixes)[0].comment, "hi");
         }},
        {"mixer strips of tracks past 127 or repeated are dropped; group bytes keep their bits",
         file_of({{"MXER", [](ByteWriter& w) {
                       // Four strips: 3, 200, 3 and 9. Because 200 is past 127 and the second 3
                       // repeats, {3, 9} is left.
                       w.u16(4), w.u8(3), w.u8(200), w.u8(3), w.u8(9);
                       // Then 8 groups of 128 bytes each, with every byte set to 0xFF.
                       w.u16(8), w.u16(128);
                       Bytes groups(8 * 128, std::byte{0xFF});
                       w.bytes(groups);
                   }}}),
         [](const ProjectFile& p) {
             ASSERT_TRUE(p.mixer);
             EXPECT_EQ(p.mixer->strip_tracks, (std::vector<std::uint8_t>{3, 9}));
             // 0xFF comes back as 3, which is the member and inverted bits.
             EXPECT_EQ(p.mixer->groups[7][127], 3);
         }},
        {"a device name filling its whole field keeps room for its end, so it writes back the same",
         file_of({{"AUX ", [](ByteWriter& w) {
                       // One device with a 36-byte name and volume 7, then counts of zero for the
                       // other two lists.
                       w.u16(1), w.text(std::string(36, 'd'), 36), w.u16(7);
                       w.u16(0), w.u16(0);
                   }}}),
         [](const ProjectFile& p) {
             ASSERT_TRUE(p.devices);
             // The name loses its last character so that a terminating zero fits in the 36-byte
             // field.
             EXPECT_EQ((*p.devices)[0][0].name, std::string(35, 'd'));
             EXPECT_EQ(parsed(core::format_project(p)), p);
         }},
        {"out-of-range track values are brought into range",
         file_of({{"TRK ", [](ByteWriter& w) {
                       w.u16(128);
                       w.bytes(Bytes(1280));
                       // Every byte after the first 1280 is 200.
                       w.bytes(Bytes(128 * 4, std::byte{200}));
                   }}}),
         [](const ProjectFile& p) {
             ASSERT_TRUE(p.tracks);
             // None of the four values reads back as the 200 that was written.
             EXPECT_EQ(p.tracks->port[0], 0);
             EXPECT_EQ(p.tracks->volume[0], 128);
             EXPECT_EQ(p.tracks->balance[0], 128);
             EXPECT_EQ(p.tracks->enabled[0], 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(parsed(c.file));
    }
}

TEST(ProjectFile, DamagedFilesAreRefusedWithAReason) {
    // Writes a count followed by that many zeroed records, enough for the count alone to be the
    // fault.
    auto many = [](std::size_t count, std::size_t record_bytes) {
        return [=](ByteWriter& w) {
            w.u16(static_cast<std::uint16_t>(count));
            w.bytes(Bytes(count * record_bytes));
        };
    };
    Bytes cut = core::format_project(full_project());
    // Removing 40 bytes leaves the RIFF size in the header counting bytes that are no longer
    // there.
    cut.resize(cut.size() - 40);
    // The last chunk holds "odd" and its pad byte: 12 bytes with its header.
    Bytes between_chunks = core::format_project(full_project());
    // Removing exactly those 12 bytes ends the file on a chunk boundary, so only the RIFF size
    // shows that it is short.
    between_chunks.resize(between_chunks.size() - 12);
    struct Case {
        const char* what;
        Bytes file;
        const char* reason;
    };
    const Case cases[] = {
        {"a sound file", raw(std::string_view("RIFF\4\0\0\0WAVE", 12)), "not a project"},
        {"no RIFF at all", raw("PRJ1 old project"), "not a project"},
        {"65 mixes", file_of({{"MIX ", many(65, 4)}}), "65 mixes (at most 64)"},
        {"65 markers", file_of({{"CUE ", many(65, 18)}}), "65 markers (at most 64)"},
        {"8193 events for a mix",
         file_of({{"MIX ", [](ByteWriter& w) { w.u16(1), w.u16(2), w.text("x", 2), w.u16(0); }},
                  {"AUTO", [](ByteWriter& w) { w.u16(8), w.u16(8193), w.bytes(Bytes(8193 * 8)); }}}),
         "8193 automation events"},
        {"129 mixer strips", file_of({{"MXER", many(129, 1)}}), "129 mixer strips"},
        {"a mix list shorter than its count", file_of({{"MIX ", [](ByteWriter& w) { w.u16(2), w.u16(2), w.text("x", 2), w.u16(0); }}}),
         "\"MIX \" chunk is cut short"},
        {"a comment longer than its chunk", file_of({{"PCOM", [](ByteWriter& w) { w.u16(50), w.text("short", 5); }}}),
         "\"PCOM\" chunk is cut short"},
        {"a slave block too short", file_of({{"MCI ", [](ByteWriter& w) { w.bytes(raw("MCIPAR12")); }}}),
         "\"MCI \" chunk is cut short"},
        {"a file cut inside its last chunk", cut, "cut short"},
        {"a file cut between two chunks", between_chunks, "cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = core::parse_project(c.file);
        ASSERT_TRUE(std::holds_alternative<core::ProjectFileError>(result));
        const std::string& message = std::get<core::ProjectFileError>(result).message;
        // The message need only contain the reason, so it may carry more text around it.
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
}

struct ProjectFileOnDisk : FolderTest {
    // Reads the whole file as bytes, so it can be compared with the output of format_project.
    Bytes contents(const fs::path& file) const {
        std::ifstream in(file, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), {}};
        return raw(text);
    }
};

// With the backup flag set, the second save leaves the first contents in song.~AP beside the
// project.
TEST_F(ProjectFileOnDisk, SaveReplacesTheFileAndKeepsTheOldOneAsBackup) {
    const fs::path file = folder / "song.KVP";
    ProjectFile first = full_project();
    ASSERT_TRUE(core::write_project(file, first, true));
    EXPECT_FALSE(fs::exists(folder / "song.~AP")) << "nothing to back up the first time";
    ProjectFile second = first;
    second.comment = "second version";
    ASSERT_TRUE(core::write_project(file, second, true));
    EXPECT_EQ(contents(folder / "song.~AP"), core::format_project(first));
    auto read = core::read_project(file);
    ASSERT_TRUE(std::holds_alternative<ProjectFile>(read));
    EXPECT_EQ(std::get<ProjectFile>(read), second);
    // The folder holds exactly two entries, song.KVP and song.~AP; anything left over from the
    // save would make a third.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 2) << "no temporary file left";
}

TEST_F(ProjectFileOnDisk, AFailedSaveLeavesThePreviousFile) {
    const fs::path file = folder / "song.KVP";
    // Saved without a backup, so song.~AP does not exist yet.
    ASSERT_TRUE(core::write_project(file, full_project(), false));
    const Bytes before = contents(file);
    // The backup cannot be made: a folder stands where it would go.
    fs::create_directory(folder / "song.~AP");
    // The folder has an entry inside, so the backup path cannot be taken over by a file.
    fs::create_directory(folder / "song.~AP" / "inside");
    ProjectFile changed = full_project();
    changed.comment = "lost?";
    // The save reports false, and the project file keeps its previous bytes.
    EXPECT_FALSE(core::write_project(file, changed, true));
    EXPECT_EQ(contents(file), before);
    // A file that does not exist gives an error value rather than a project.
    auto missing = core::read_project(folder / "none.KVP");
    EXPECT_TRUE(std::holds_alternative<core::ProjectFileError>(missing));
}

}  // namespace
