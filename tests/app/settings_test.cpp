/*
 * Checks how settings reach and leave the profile file. A table of rows maps each key to a
 * Settings member, a section, a kind and a size. The tests cover reading with defaults and device
 * checks, full and partial writes that keep foreign lines, text limits, the file location and the
 * comment font kept in the FONT fields. distinct_settings fills every row through that table, so a
 * round trip shows any row that is lost or mixed up. Tests run in the folder fixture and inspect
 * the raw text with write_raw, read_raw and has_line.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <variant>

#include "app_fixture.h"
#include "core/comment_font.h"
#include "core/settings.h"
#include "platform/profile.h"

namespace {

using app_test::FolderTest;
using core::Settings;
namespace fs = std::filesystem;

// Device counts large enough that the port checks drop no port number in range.
constexpr core::DeviceCounts plenty{16, 16, 16, 16};

// Joins lambdas into one visitor so std::visit can pick the one matching the member-pointer type a
// row holds.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A different, recognisable value in every row: negative numbers, 32-bit
// values whose low word is above 32767, texts named after their key.
Settings distinct_settings() {
    Settings s;
    int n = 0;
    // n counts rows from 1, so each row's value is built from its own number.
    for (const core::SettingsRow& row : core::settings_table()) {
        ++n;
        std::string name(row.key);
        // Each int16 row gets -1000 - n, and each uint16 row gets 48000, above 32767. Each uint32
        // row gets n in the high word and 0xFFF0 in the low word. Arrays get values built from n
        // and the index, and texts carry their key, with each of the eight exepth rows filling its
        // own element of one array.
        std::visit(Overloaded{
                       [&](std::int16_t Settings::*m) { s.*m = static_cast<std::int16_t>(-1000 - n); },
                       [&](std::uint16_t Settings::*m) { s.*m = 48000; },
                       [&](std::uint32_t Settings::*m) { s.*m = 0x10000u * static_cast<unsigned>(n) + 0xFFF0u; },
                       [&](std::array<std::int16_t, 10> Settings::*m) {
                           for (std::size_t i = 0; i < 10; ++i) (s.*m)[i] = static_cast<std::int16_t>(n * 100 + i);
                       },
                       [&](std::array<std::int16_t, 32> Settings::*m) {
                           for (std::size_t i = 0; i < 32; ++i) (s.*m)[i] = static_cast<std::int16_t>(-n - i);
                       },
                       [&](std::string Settings::*m) { s.*m = "/data/" + name; },
                       [&](std::array<std::string, 8> Settings::*m) { (s.*m)[row.element] = "/bin/" + name; },
                   },
                   row.member);
    }
    return s;
}

// The full key order is checked because the rows_ lists and the shapes below name rows by their
// index.
TEST(SettingsTable, RowsAreNumberedAsTheFileDefines) {
    const std::vector<std::string> keys{
        "midi_in", "midiout", "wave_in", "waveout", "grdzoom", "grdfact", "wavzoom", "wavfact", "recform",
        "grdwave", "synchro", "leftloc", "righloc", "tmppath", "pnlpath", "edtpath", "wavpath", "mixpath",
        "exepath", "dirpath", "prjpath", "adppath", "mainpos", "spacebr", "scrollh", "scrollv", "undolev",
        "waveo_b", "waveo_c", "waveo_d", "clocktp", "_recbuf", "playbuf", "addpath", "autoaud", "recpath",
        "rectemp", "timfreq", "locking", "disform", "mtcform", "preview", "lstwind", "wvcolor", "pscolor",
        "exepthn", "exepth0", "exepth1", "exepth2", "exepth3", "exepth4", "exepth5", "exepth6", "exepth7",
        "_tempo_", "_bpm___", "_bpmdiv", "midpath", "avipath", "mocflag", "dropout", "autpath", "workfrq",
        "cuescro", "_height", "__width", "__escap", "_orient", "_weight", "ita_und", "stk_set", "out_clp",
        "qua_fam", "facenam", "upperwd", "so_bak0", "so_bak1", "so_sau0", "so_sau1", "so_stim", "fbufsiz",
        "updfreq"};
    auto table = core::settings_table();
    ASSERT_EQ(table.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(table[i].key, keys[i]) << "row " << i;

    struct Shape {
        int row;
        std::string_view section;
        core::RowKind kind;
        std::size_t size;
    };
    // These are spot checks of section, kind and size. 32-bit rows such as recform and fbufsiz
    // take two words, path texts 256 bytes and facenam 32 bytes. mainpos and upperwd take ten
    // words and pscolor 32 words.
    const Shape shapes[] = {
        {8, "OPTIONS", core::RowKind::words, 2},   {13, "PATHS", core::RowKind::text, 256},
        {22, "WINDOWS", core::RowKind::words, 10}, {42, "WINDOWS", core::RowKind::integer, 1},
        {44, "OPTIONS", core::RowKind::words, 32}, {45, "PATHS", core::RowKind::integer, 1},
        {53, "PATHS", core::RowKind::text, 256},   {62, "OPTIONS", core::RowKind::integer, 1},
        {64, "FONT", core::RowKind::integer, 1},   {73, "FONT", core::RowKind::text, 32},
        {74, "WINDOWS", core::RowKind::words, 10}, {80, "OPTIONS", core::RowKind::words, 2},
    };
    for (const Shape& shape : shapes) {
        const auto& row = table[static_cast<std::size_t>(shape.row)];
        EXPECT_EQ(row.section, shape.section) << row.key;
        EXPECT_EQ(row.kind, shape.kind) << row.key;
        EXPECT_EQ(row.size, shape.size) << row.key;
    }
}

// Each rows_ list holds the rows one dialog saves through write_settings_rows, and their order is
// checked as well.
TEST(SettingsTable, EachDialogWritesItsOwnRows) {
    auto names = [](std::span<const int> rows) {
        std::vector<std::string> keys;
        for (int row : rows) keys.emplace_back(core::settings_table()[static_cast<std::size_t>(row)].key);
        return keys;
    };
    using Keys = std::vector<std::string>;
    EXPECT_EQ(names(core::rows_ports), (Keys{"midi_in", "midiout", "playbuf", "wave_in", "waveout", "waveo_b",
                                             "waveo_c", "waveo_d", "fbufsiz"}));
    EXPECT_EQ(names(core::rows_locking), (Keys{"locking", "dropout"}));
    EXPECT_EQ(names(core::rows_clock_out), (Keys{"mocflag"}));
    EXPECT_EQ(names(core::rows_directories),
              (Keys{"tmppath", "recpath", "rectemp", "exepthn", "exepth0", "exepth1", "exepth2", "exepth3", "exepth4",
                    "exepth5", "exepth6", "exepth7", "autpath"}));
    EXPECT_EQ(names(core::rows_format), (Keys{"disform", "_tempo_", "_bpm___", "_bpmdiv"}));
    EXPECT_EQ(names(core::rows_time_code), (Keys{"mtcform"}));
    EXPECT_EQ(names(core::rows_internal_clock), (Keys{"timfreq"}));
    EXPECT_EQ(names(core::rows_file_backups), (Keys{"so_bak0", "so_bak1", "so_sau0", "so_sau1", "so_stim"}));
}

using SettingsFile = FolderTest;

TEST_F(SettingsFile, AFreshInstallationStartsWithTheDefaults) {
    // A missing file reads as the defaults without creating it. The spot checks pin a few default
    // values one by one, so a changed default shows by name.
    Settings s = core::read_settings(ini, plenty);
    EXPECT_EQ(s, Settings{});
    EXPECT_EQ(s.mainpos, (std::array<std::int16_t, 10>{2, 3, -1, -1, -5, -5, 64, 128, 704, 481})) << "maximised";
    EXPECT_EQ(s.workfrq, 44100);
    EXPECT_EQ(s.preview, 2) << "Real Time";
    EXPECT_EQ(s.lstwind, 41) << "Edit Elements";
    EXPECT_EQ(s.righloc, 50000u);
    EXPECT_EQ(s.wvcolor, 0x00808000u);
    EXPECT_EQ(s.fbufsiz, 44144u);
    EXPECT_EQ(s.undolev, 2);
    EXPECT_EQ(s._weight, 400);
    EXPECT_EQ(s.so_stim, 5);
    EXPECT_EQ(s.midi_in, -1);
    EXPECT_EQ(s.waveo_d, -1);
    EXPECT_FALSE(fs::exists(ini)) << "reading creates nothing";
}

TEST_F(SettingsFile, EveryRowComesBackAsWritten) {
    Settings written = distinct_settings();
    // The write_table mask writes the table rows; no mixer layout or remote table is passed and
    // the recent lists are empty.
    ASSERT_TRUE(core::write_settings(ini, written, core::write_table, nullptr, nullptr, core::RecentFiles{}));
    Settings expected = written;
    // Reading checks the ports against the device counts, so the expectation goes through the same
    // check with the same counts.
    core::check_ports(expected, plenty);
    EXPECT_EQ(core::read_settings(ini, plenty), expected);
    // Guards against a round trip that passes only because nothing differs from the defaults.
    EXPECT_NE(written, Settings{});
}

TEST_F(SettingsFile, ThirtyTwoBitValuesAreTwoSignedWordsLowFirst) {
    Settings s;
    s.righloc = 0x0001C350;  // 115536: low word 50000
    ASSERT_TRUE(core::write_settings(ini, s, core::write_table, nullptr, nullptr, core::RecentFiles{}));
    // 0xC350 is 50000, above 32767, so as a signed word it is 50000 - 65536 = -15536; the high
    // word is 1.
    EXPECT_TRUE(has_line("righloc0=-15536"));
    EXPECT_TRUE(has_line("righloc1=1"));
    // The wvcolor default 0x00808000 splits into 0x8000, written as -32768, and 0x0080, written as
    // 128.
    EXPECT_TRUE(has_line("wvcolor0=-32768"));
    EXPECT_TRUE(has_line("wvcolor1=128"));
    EXPECT_TRUE(has_line("mainpos9=481"));
    EXPECT_TRUE(has_line("workfrq=44100")) << "the frequency is unsigned";

    // Reading reverses this: -15536 and 0 give leftloc 50000, and workfrq -17536 is 48000 - 65536.
    // fbufsiz has no fbufsiz1 line, and undolev 65538 is 0x10002, whose low 16 bits give 2.
    write_raw("[OPTIONS]\nleftloc0=-15536\nleftloc1=0\nworkfrq=-17536\nfbufsiz0=100\nundolev=65538\n");
    Settings read = core::read_settings(ini, plenty);
    EXPECT_EQ(read.leftloc, 50000u);
    EXPECT_EQ(read.workfrq, 48000) << "stored as a signed word";
    EXPECT_EQ(read.fbufsiz, 100u) << "a missing high word keeps its default, 0";
    EXPECT_EQ(read.undolev, 2) << "a number keeps its low 16 bits";
}

TEST_F(SettingsFile, TextsAreCutToTheirBuffer) {
    // tmppath holds 256 bytes, so 255 characters stay. facenam holds 32 bytes, leaving 31, which
    // would end inside the two-byte accent, so the cut falls back to the 30 letters before it.
    std::string long_path(300, 'p');
    std::string face = std::string(30, 'a') + "\xC3\xA9" + "z";  // the accent would be cut in two
    write_raw("[PATHS]\ntmppath=" + long_path + "\n[FONT]\nfacenam=" + face + "\n");
    Settings s = core::read_settings(ini, plenty);
    EXPECT_EQ(s.tmppath, std::string(255, 'p'));
    EXPECT_EQ(s.facenam, std::string(30, 'a'));
}

TEST_F(SettingsFile, PortsBeyondTheDevicesAreDropped) {
    struct Case {
        std::string file;
        core::DeviceCounts counts;
        std::array<std::int16_t, 7> ports;  // midi_in, midiout, wave_in, waveout, waveo_b, waveo_c, waveo_d
    };
    // Counts run midi in, midi out, wave in, wave out, and waveo_b to waveo_d must fit the wave
    // out count. Case one: midiout 1 is beyond one device, waveo_c 2 is beyond two, and -7 becomes
    // -1. Case two: waveout 2 is beyond two devices, and the extra outputs go with it although
    // they fit. With no devices everything reads -1.
    const Case cases[] = {
        {"midi_in=1\nmidiout=1\nwave_in=0\nwaveout=1\nwaveo_b=0\nwaveo_c=2\nwaveo_d=-7\n",
         {2, 1, 1, 2},
         {1, -1, 0, 1, 0, -1, -1}},
        {"waveout=2\nwaveo_b=0\nwaveo_c=1\nwaveo_d=1\n", {0, 0, 0, 2}, {-1, -1, -1, -1, -1, -1, -1}},
        {"midi_in=0\nwave_in=0\nwaveout=0\n", {0, 0, 0, 0}, {-1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        write_raw("[OPTIONS]\n" + c.file);
        Settings s = core::read_settings(ini, c.counts);
        EXPECT_EQ((std::array{s.midi_in, s.midiout, s.wave_in, s.waveout, s.waveo_b, s.waveo_c, s.waveo_d}), c.ports)
            << c.file;
    }
}

TEST_F(SettingsFile, WritingSomeRowsKeepsEveryOtherLine) {
    // CRLF line ends, comments, an unknown key and another section must all survive byte for byte.
    const std::string before =
        "; my settings\r\n[OPTIONS]\r\nmtcform=1\r\n; keep me\r\nunknown=42\r\nplaybuf=7\r\n\r\n[Other]\r\nx=1\r\n";
    write_raw(before);
    Settings s = core::read_settings(ini, plenty);
    EXPECT_EQ(s.playbuf, 7);
    s.mtcform = 3;
    s._tempo_ = 90;
    s.playbuf = 12;  // not among the rows written
    // rows_time_code holds only mtcform, so the file may differ only there; replace swaps the nine
    // characters of mtcform=1.
    ASSERT_TRUE(core::write_settings_rows(ini, s, core::rows_time_code));
    std::string expected = before;
    expected.replace(expected.find("mtcform=1"), 9, "mtcform=3");
    EXPECT_EQ(read_raw(), expected);

    // rows_format writes _tempo_ but not playbuf, so playbuf keeps the 7 from the file and the 12
    // in memory is never stored.
    ASSERT_TRUE(core::write_settings_rows(ini, s, core::rows_format));
    EXPECT_EQ(core::read_settings(ini, plenty)._tempo_, 90);
    EXPECT_EQ(core::read_settings(ini, plenty).playbuf, 7);
    EXPECT_NE(read_raw().find("; keep me\r\nunknown=42\r\n"), std::string::npos);
    EXPECT_NE(read_raw().find("[Other]\r\nx=1\r\n"), std::string::npos);
}

TEST_F(SettingsFile, ATextWithALineBreakIsLeftOutAndReported) {
    Settings s;
    // After a line break the text would continue as its own line, here a section header, so it
    // cannot be stored as one value.
    s.tmppath = "/tmp\n[OPTIONS]";
    s.recpath = "/rec";
    // The write returns false yet still writes the other rows of the list; tmppath reads back
    // empty.
    EXPECT_FALSE(core::write_settings_rows(ini, s, core::rows_directories));
    Settings read = core::read_settings(ini, plenty);
    EXPECT_EQ(read.tmppath, "");
    EXPECT_EQ(read.recpath, "/rec") << "the other rows are written";
}

// Root writes into any folder: the write then runs in a child process that
// has given up its privileges.
bool write_as_unprivileged(const fs::path& ini, const Settings& s) {
    // Without root the folder permissions already apply, so the write runs in this process.
    if (::geteuid() != 0) return core::write_settings_rows(ini, s, core::rows_time_code);
    pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        // The child exits with 2 if it cannot switch to nobody; otherwise it exits with 1 when the
        // write succeeded and 0 when it was refused.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
        ::_exit(core::write_settings_rows(ini, s, core::rows_time_code) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Any result other than a clean exit 0, including 2 or a crash, reports a write, so a child
    // that could not drop privileges fails the test's false expectation.
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

TEST_F(SettingsFile, AFolderThatCannotBeWrittenKeepsThePreviousFile) {
    const std::string before = "[OPTIONS]\nmtcform=1\n";
    write_raw(before);
    // The file and folder are made writable only by their owner; the write runs as another user,
    // which can read them but cannot create or replace anything there.
    fs::permissions(ini,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    Settings s;
    s.mtcform = 3;
    EXPECT_FALSE(write_as_unprivileged(ini, s));
    EXPECT_EQ(read_raw(), before);
    // The folder must still hold only the ini after the failed write.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1) << "no temporary file left";
}

TEST_F(SettingsFile, OneWriteHoldsEverySectionTheMaskNames) {
    Settings s = distinct_settings();
    core::MixerLayout mixer;
    // Values sit at the edges: track 127, group 7 slot 127, remote general 25 and track 100.
    mixer.strip_tracks = {5, 0, 127};
    mixer.groups[7][127] = core::MixerLayout::member | core::MixerLayout::inverted;
    core::RemoteTable remote;
    remote.in_port = 2;
    remote.general[25].enabled = 1;
    remote.tracks[100][0].low = 9;
    core::RecentFiles recent;
    std::ofstream(folder / "a.wav") << "x";
    recent.add(core::RecentList::sounds, (folder / "a.wav").string());
    recent.add(core::RecentList::mixes, (folder / "gone.kvm").string());

    // The mask picks the sections: with write_mixer and write_recent only MIXER and the four
    // recent lists appear, and none of the table sections.
    ASSERT_TRUE(core::write_settings(ini, s, core::write_mixer | core::write_recent, &mixer, &remote, recent));
    auto sections = platform::profile::sections(ini);
    EXPECT_EQ(std::set<std::string>(sections.begin(), sections.end()),
              (std::set<std::string>{"MIXER", "LF_PRJ", "LF_MIX", "LF_AUTO", "LF_SND"}));

    // write_all with no mixer layout leaves the MIXER section from the first write in place, which
    // is why stored.mixer still matches.
    ASSERT_TRUE(core::write_settings(ini, s, core::write_all, nullptr, &remote, recent));
    core::StoredSettings stored = core::read_stored_settings(ini, plenty);
    // The expectation gets the same port check that reading applies.
    core::check_ports(s, plenty);
    EXPECT_EQ(stored.settings, s);
    EXPECT_EQ(stored.mixer, mixer) << "without a layout the section stays as it was";
    EXPECT_EQ(stored.remote, remote);
    EXPECT_EQ(stored.recent.entries(core::RecentList::sounds), recent.entries(core::RecentList::sounds));
    // gone.kvm was never created, so the mixes list reads back empty.
    EXPECT_TRUE(stored.recent.entries(core::RecentList::mixes).empty()) << "a file that no longer opens";
}

// Sets MOVANE_CONFIG_DIR for one test and, when it goes out of scope, restores the earlier value
// or removes the variable if there was none.
struct EnvironmentGuard {
    explicit EnvironmentGuard(const fs::path& dir) {
        if (const char* old = std::getenv("MOVANE_CONFIG_DIR")) saved = old;
        ::setenv("MOVANE_CONFIG_DIR", dir.c_str(), 1);
    }
    ~EnvironmentGuard() {
        if (saved)
            ::setenv("MOVANE_CONFIG_DIR", saved->c_str(), 1);
        else
            ::unsetenv("MOVANE_CONFIG_DIR");
    }
    std::optional<std::string> saved;
};

TEST_F(SettingsFile, TheFileLivesBesideTheProgramWhenThatFolderIsWritable) {
    EnvironmentGuard config(folder / "config");
    // A writable program folder holds the file itself; a folder that does not exist sends it to
    // the config directory named by the environment.
    EXPECT_EQ(core::settings_file_path(folder), folder / "MOVANAUD.INI");
    EXPECT_EQ(core::settings_file_path(folder / "missing"), folder / "config" / "MOVANAUD.INI");
    EXPECT_EQ(core::default_project_path(folder), folder / "DEF.TVP");
}

// The comment font as the FONT section keeps it: either sign of height, the
// style bits in their bytes, the character set kept.
TEST(CommentFont, ComesBackFromTheFontSection) {
    // Default settings give the default FontChoice.
    core::Settings settings;
    EXPECT_EQ(core::comment_font(settings), core::FontChoice{});
    settings._height = 14;  // a cell height from another program
    settings.stk_set = static_cast<std::int16_t>(0x0200);
    settings.__escap = 900;
    // A positive height is taken as it stands; the character-set byte and the escapement do not
    // change it.
    EXPECT_EQ(core::comment_font(settings).pixel_height, 14);

    const core::FontChoice choice{"DejaVu Serif", 17, 700, true, true, true};
    core::set_comment_font(settings, choice);
    EXPECT_EQ(core::comment_font(settings), choice);
    // Written back, the height is negative and ita_und holds italic and underline one per byte.
    // Strikeout takes the low byte of stk_set while the 0x02 character-set byte stays, and the
    // escapement is cleared.
    EXPECT_EQ(settings._height, -17);
    EXPECT_EQ(settings.ita_und, 0x0101);
    EXPECT_EQ(settings.stk_set, 0x0201);
    EXPECT_EQ(settings.__escap, 0);

    // Oversized values are clamped: the face name to 31 characters, the height to 1000 (stored as
    // -1000) and the weight to 900.
    core::set_comment_font(settings, {std::string(40, 'x'), 5000, 2000, false, false, false});
    EXPECT_EQ(settings.facenam.size(), 31u);
    EXPECT_EQ(settings._height, -1000);
    EXPECT_EQ(settings._weight, 900);
}

}  // namespace
