/*
 * Reads and writes the mixer layout and the MIDI remote table as sections of a profile document.
 * document_of turns INI-style text into a document, so malformed value lists can be fed straight
 * to read_mixer_layout and read_remote_table. write_mixer_layout and write_remote_table are
 * checked key by key and then read back, so each write and read must round-trip. The remote
 * defaults are also checked rule by rule.
 */
#include "app_fixture.h"
#include "core/mixer_layout.h"
#include "core/remote_table.h"
#include "platform/profile.h"

namespace {

using core::MixerLayout;
using core::RemoteRule;
using core::RemoteTable;
namespace profile = platform::profile;

// A line starting with '[' opens a section, and any line with '=' becomes a key of the current
// section. Other lines are skipped, and a key that the document refuses fails the test.
profile::Document document_of(const std::string& text) {
    profile::Document document;
    std::string section;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with('[')) {
            // Drops the first and last characters, so a header must end in ']' with nothing after
            // it.
            section = line.substr(1, line.size() - 2);
        } else if (auto equals = line.find('='); equals != std::string::npos) {
            EXPECT_TRUE(document.set(section, line.substr(0, equals), line.substr(equals + 1))) << line;
        }
    }
    return document;
}

using Bytes = std::vector<std::uint8_t>;

TEST(MixerSection, MalformedListsKeepWhatTheyCanAndNeverMore) {
    struct Case {
        std::string file;
        Bytes strips;
        Bytes group1_start;
    };
    // In the first case, objnumb=5 leaves 9 and 1 unread, and 300 and the repeated 3 are dropped,
    // which gives {3, 7}. In group1, abc and -1 come back as 0, 7 comes back as 3, and the empty
    // item takes no byte, so seven items fill six bytes. The same skipping of empty items puts the
    // 1 after 5000 commas into the first byte.
    const Case cases[] = {
        {"objnumb=5\nobjtrak=3,,x, 7 ,300,3,9,1\ngroup1=1,3,abc,-1,7,,2\n", {3, 7}, {1, 3, 0, 0, 3, 2}},
        {"objnumb=2\nobjtrak=4,5,6\n", {4, 5}, {0}},
        {"objtrak=4,5,6\n", {}, {0}},
        {"objnumb=-3\nobjtrak=4\n", {}, {0}},
        {"objnumb=99999999999\nobjtrak=1,2\ngroup1=" + std::string(5000, ',') + "1\n", {1, 2}, {1, 0}},
        {"objnumb=1\nobjtrak=\ngroup1=255,256,1e2,0x1\n", {}, {3, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        MixerLayout layout = core::read_mixer_layout(document_of("[MIXER]\n" + c.file));
        EXPECT_EQ(layout.strip_tracks, c.strips) << c.file;
        // Only as many leading bytes as the case lists are compared.
        EXPECT_TRUE(std::equal(c.group1_start.begin(), c.group1_start.end(), layout.groups[0].begin())) << c.file;
        // Every group after the first must stay exactly as a default layout has it.
        for (std::size_t group = 1; group < MixerLayout::group_count; ++group)
            EXPECT_EQ(layout.groups[group], MixerLayout{}.groups[group]) << c.file;
    }
}

TEST(MixerSection, ALayoutIsWrittenAsCommaSeparatedNumbers) {
    MixerLayout layout;
    layout.strip_tracks = {5, 0, 127};
    // groups[1] is written under the key group2, one number per track, with member as 1 and
    // member|inverted as 3. The 128 items are therefore 1, then 126 zeros, then 3.
    layout.groups[1][0] = MixerLayout::member;
    layout.groups[1][127] = MixerLayout::member | MixerLayout::inverted;
    profile::Document document;
    core::write_mixer_layout(document, layout);
    EXPECT_EQ(document.read_string("MIXER", "objnumb"), "3");
    EXPECT_EQ(document.read_string("MIXER", "objtrak"), "5,0,127");
    EXPECT_EQ(
        document.read_string("MIXER", "group2"), "1," + [] {
            std::string zeros;
            for (int i = 0; i < 126; ++i) zeros += "0,";
            return zeros;
        }() + "3");
    EXPECT_EQ(core::read_mixer_layout(document), layout);
}

TEST(RemoteTable, DefaultsDriveTransportAndTheFirstSixteenTracks) {
    RemoteTable table;
    EXPECT_EQ(table.in_port, -1);
    // Builds a rule whose last four bytes hold the default 0, 127, 0, 0.
    auto rule = [](std::uint8_t event, std::uint8_t channel, std::uint8_t number, std::uint8_t enabled) {
        return RemoteRule{event, channel, number, enabled, 0, 127, 0, 0};
    };
    EXPECT_EQ(table.general[0], rule(2, 0, 0, 1)) << "Play: MIDI start";
    EXPECT_EQ(table.general[1], rule(3, 0, 0, 1)) << "Stop: MIDI stop";
    EXPECT_EQ(table.general[2], rule(4, 0, 0, 1)) << "Loop: MIDI continue";
    // General rules 3 to 7 take numbers 64 to 68 on channel 0.
    for (std::uint8_t i = 0; i < 5; ++i) EXPECT_EQ(table.general[3 + i], rule(0, 0, 64 + i, 1));
    for (std::size_t i = 8; i < RemoteTable::general_count; ++i) EXPECT_EQ(table.general[i].enabled, 0) << i;
    // Each of the first sixteen tracks has four rules on its own channel, with numbers 7, 10, 70
    // and 71.
    EXPECT_EQ(table.tracks[3][0], rule(0, 3, 7, 1));
    EXPECT_EQ(table.tracks[3][1], rule(0, 3, 10, 1));
    EXPECT_EQ(table.tracks[15][2], rule(0, 15, 70, 1));
    EXPECT_EQ(table.tracks[15][3], rule(0, 15, 71, 1));
    for (std::size_t track = 16; track < RemoteTable::track_count; ++track)
        for (const RemoteRule& r : table.tracks[track]) EXPECT_EQ(r.enabled, 0) << track;
}

TEST(RemoteTable, IsStoredInItsListForms) {
    RemoteTable table;
    table.general[0].counter = 5;  // run-time state, never stored
    profile::Document document;
    core::write_remote_table(document, table);
    EXPECT_EQ(document.read_string("REMOTE", "midiout"), "-1");
    EXPECT_EQ(document.read_string("REMOTE", "Hexa"), "0");
    // Each general rule is stored as its eight bytes, with the counter written as 0.
    EXPECT_EQ(document.read_string("REMOTE", "genCmd0"), "2,0,0,1,0,127,0,0");
    EXPECT_EQ(document.read_string("REMOTE", "genCmd7"), "0,0,68,1,0,127,0,0");
    // trkCmd holds the first four bytes of each of a track's four rules, sixteen numbers in all.
    // trkmm holds eight numbers: the last four bytes of the track's first two rules.
    EXPECT_EQ(document.read_string("REMOTE", "trkCmd3"), "0,3,7,1,0,3,10,1,0,3,70,1,0,3,71,1");
    EXPECT_EQ(document.read_string("REMOTE", "trkmm3"), "0,127,0,0,0,127,0,0");
    EXPECT_EQ(document.read_string("REMOTE", "trkmm127"), "0,127,0,0,0,127,0,0");
    // The counter is cleared before comparing, because the table read back has it at 0.
    table.general[0].counter = 0;
    EXPECT_EQ(core::read_remote_table(document), table);
}

TEST(RemoteTable, MalformedListsChangeOnlyTheBytesTheyHold) {
    RemoteTable table =
        core::read_remote_table(document_of("[REMOTE]\nmidiout=-9\nHexa=7\n"
                                            "genCmd8=0,1,99\n"
                                            "genCmd9=a,b,,300,1\n"
                                            "genCmd10=1,2,3,1,4,5,6,9\n"
                                            "trkCmd0=1,5,60,0,1,5,61,0,1,5,62,0,1,5,63,0,1,9,9,9\n"
                                            "trkmm0=1,2,3,4,5,6,7,8,9,10\n"
                                            "trkmm1=x,x,x,x,x,x,x,x\n"));
    const RemoteTable defaults;
    // midiout=-9 leaves in_port at its default of -1, and Hexa=7, being nonzero, turns hexadecimal
    // on.
    EXPECT_EQ(table.in_port, -1);
    EXPECT_TRUE(table.hexadecimal);
    // genCmd8 gives only three numbers, so only the first three bytes change; its enabled byte
    // keeps the default 0.
    EXPECT_EQ(table.general[8], (RemoteRule{0, 1, 99, 0, 0, 127, 0, 0}));
    // In genCmd9, a and b read as 0, the empty item is skipped and 300 reads as 0. The four items
    // therefore land in the first four bytes and set enabled to 1.
    EXPECT_EQ(table.general[9], (RemoteRule{0, 0, 0, 1, 0, 127, 0, 0}));
    EXPECT_EQ(table.general[10], (RemoteRule{1, 2, 3, 1, 4, 5, 6, 0})) << "the counter starts at 0";
    // trkmm0 gives 1, 2, 3 to the last bytes of rule 0 and 5, 6, 7 to those of rule 1; the 4 and 8
    // that fall on the counters do not reach them.
    EXPECT_EQ(table.tracks[0][0], (RemoteRule{1, 5, 60, 0, 1, 2, 3, 0}));
    EXPECT_EQ(table.tracks[0][1], (RemoteRule{1, 5, 61, 0, 5, 6, 7, 0}));
    // The last four of trkCmd0's twenty numbers are not read, and rule 3's last bytes keep their
    // defaults.
    EXPECT_EQ(table.tracks[0][3], (RemoteRule{1, 5, 63, 0, 0, 127, 0, 0})) << "only sixteen bytes are read";
    EXPECT_EQ(table.tracks[1], defaults.tracks[1]);
    EXPECT_EQ(table.general[11], defaults.general[11]);
}

}  // namespace
