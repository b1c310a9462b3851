// The text listings: what each part of a project and of a mix lists, and
// where a listing goes without overwriting a file of the user's.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "core/listings.h"
#include "core/markers.h"

namespace {

namespace fs = std::filesystem;

// Listings are checked by fragments, so the order of the sections and any lines between them do
// not matter.
bool holds(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

// Each project part is given a value so that every section of the listing has a row to show, and
// the expected fragments pin down the column layout of each section.
TEST(Listings, ProjectListingHoldsEveryPart) {
    core::OpenDocument document{"/music/song.KVP", "song"};
    core::Project parts;
    parts.comment = "first line\nsecond line";
    parts.mixes = {{"/music/verse.KVM", "rough", {}}};
    core::Marker marker = core::new_marker(1500);
    marker.key = 3;
    marker.comment = "chorus";
    parts.add_marker(marker);
    // The optional is given an empty set of device lists before the first list gets its entry. The
    // full volume 0xFFFF is expected to show as "100 %".
    parts.devices = core::DeviceVolumes{};
    (*parts.devices)[0].push_back({"Line In", 0xFFFF});
    core::TrackSettings tracks = core::TrackSettings::defaults();
    // Track index 1 is listed as row 2, "Track 002". With enabled at 0 its row ends in OFF, and
    // its port value 2 is expected to show as C.
    tracks.port[1] = 2;
    tracks.enabled[1] = 0;
    core::MixerLayout mixer;
    // A strip for track index 4 shows as track 5 in strip row 1, and because group index 1 holds
    // it, the X falls in the second group column.
    mixer.add_strip(4);
    mixer.groups[1][4] = core::MixerLayout::member;
    const core::TrackChain chains[] = {{4, {"Reverberator", "Stereo Delay"}}};

    const std::string text = core::project_listing({document, parts, tracks, mixer, chains, 1});
    for (const std::string& line : {
             std::string("PROJECT & COMMENTS :\n song  (/music/song.KVP)\n   first line\n   second line\n"),
             std::string("MIXS & COMMENTS :\n 1        | /music/verse.KVM\n   rough\n"),
             std::string(" 2        | Track 002  | C        | 128       | 64       | OFF\n"),
             std::string(" 1        | ---------  | Shift + F03 | 1500         | chorus\n"),
             std::string(" 120        | 4          | 4          | 0        | 0\n"),
             std::string(" Line In                          | 100 %\n"),
             std::string(" 5          | Reverberator, Stereo Delay\n"),
             std::string(" 1     | 5          |     |  X  |     |     |     |     |     |     |\n"),
             std::string("DIRECTX :\n"),
         })
        EXPECT_TRUE(holds(text, line)) << line << "\nin\n" << text;
}

// Elements name their sound by id, and the listing turns that id into the sound's row number and
// file name. Id 12 is the second entry, so it shows as 2 with bass.wav. Id 99 matches no entry and
// shows "-" with an empty name. Track 5 is listed as "Track 006".
TEST(Listings, MixListingNamesTheSourceOfEachElement) {
    core::OpenDocument document{"/music/verse.KVM", "verse"};
    const core::SoundList::Entry sounds[] = {{11, "/music/takes/guitar_take_2.wav"}, {12, "/music/bass.wav"}};
    std::vector<TrvElemRecord> elements(2);
    elements[0].sound = 12;
    elements[0].track = 5;
    elements[0].start = 250;
    elements[0].end = 1250;
    elements[0].stretch_ratio = 1000;
    elements[1].sound = 99;  // a sound no longer registered
    elements[1].stretch_ratio = 2000;
    elements[1].end = 100;
    elements[1].real_end = 200;
    const std::string text = core::mix_listing({document, sounds, elements, core::TrackSettings::defaults(), 1});
    EXPECT_TRUE(holds(text, "SOUND SOURCES :\n 1        | /music/takes/guitar_take_2.wav\n 2        | /music/bass.wav\n"));
    EXPECT_TRUE(holds(text, " 250          | 2        | bass.wav   | Track 006  | 1250        \n")) << text;
    EXPECT_TRUE(holds(text, " 0            | -        |            | Track 001  | 200         \n")) << text;
}

class ListingFile : public app_test::FolderTest {};

// The listing goes beside the document with a TXT extension. With no document and no name it goes
// to the temporary folder as UNTITLED.TXT.
TEST_F(ListingFile, GoesBesideTheDocumentUnlessThatOverwritesAFile) {
    const fs::path temporary = folder / "tmp";
    fs::create_directories(temporary);
    const fs::path song = folder / "song.KVP";
    EXPECT_EQ(core::listing_file(song, "song", temporary), folder / "song.TXT");
    EXPECT_EQ(core::listing_file({}, "", temporary), temporary / "UNTITLED.TXT");

    { std::ofstream(folder / "song.TXT") << "the user's own notes"; }
    // Once song.TXT exists beside the song, the listing is sent to the temporary folder instead,
    // and writing it leaves the user's file as it was.
    const fs::path file = core::listing_file(song, "song", temporary);
    EXPECT_EQ(file, temporary / "song.TXT");
    ASSERT_TRUE(core::write_listing(file, "MIX :\n"));
    std::ifstream kept(folder / "song.TXT");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own notes");
    // A folder that does not exist is not created; the write reports false instead.
    EXPECT_FALSE(core::write_listing(folder / "no such folder" / "x.TXT", "MIX :\n"));
}

}  // namespace
