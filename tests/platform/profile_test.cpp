/*
 * Exercises the INI-style profile reader and writer against real files in a per-test temporary
 * folder. It covers lookups that ignore case, trimming and unquoting of values, integer parsing
 * with clamping, and in-place rewrites that keep comments, blank lines, line endings and unparsed
 * junk. It also covers deletions, refusal of names and values that would not read back, the
 * batched Document that writes only on save, and the environment-driven config folder with its
 * registry file. ProfileTest gives each test a fresh folder and raw byte access to TEST.INI, so
 * expectations compare whole files. ConfigDirTest saves and restores the three environment
 * variables that config_dir reads.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "platform/profile.h"

namespace {

namespace fs = std::filesystem;
namespace profile = platform::profile;

// Each test gets its own folder from mkdtemp, which replaces the XXXXXX in the string's buffer in
// place, so pattern holds the real name afterwards; TearDown removes the folder with everything
// the test left in it.
struct ProfileTest : ::testing::Test {
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "profile-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        file = folder / "TEST.INI";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Binary mode on both sides keeps CR LF pairs and NUL bytes exactly as given, so tests can
    // compare whole files byte for byte.
    void write_raw(const std::string& text) const { std::ofstream(file, std::ios::binary) << text; }
    std::string read_raw() const {
        std::ostringstream text;
        text << std::ifstream(file, std::ios::binary).rdbuf();
        return text.str();
    }
    // Lists the folder's names, used to show that a write leaves no temporary or backup file
    // beside TEST.INI.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path folder;
    fs::path file;
};

// Covers a key before any section, padding around '=' and a trailing space after 44100, double and
// single quotes, an unclosed quote, an empty value, and numbers with trailing text, a sign or an
// out-of-range size. It also has a later [sound] that differs from [Sound] only in case.
constexpr const char* sample = R"(; settings
top=outside
[Sound]
Rate = 44100 
name="  quoted  "
single='x'
half="open
empty=
neg=-12abc
plus=+7
junk=abc
big=99999999999
small=-99999999999

[Other]
Rate=2
[sound]
rate=1
)";

// One lookup in sample: text is what read_string returns with the default "default", number is
// what read_int returns with the default -5.
struct ReadCase {
    const char* section;
    const char* key;
    std::string text;
    int number;
    // Names the parameter in gtest's output by section and key instead of a byte dump.
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.section << "/" << c.key; }
};

class ProfileRead : public ProfileTest, public ::testing::WithParamInterface<ReadCase> {};

// read_int takes the leading digits with an optional sign, so -12abc gives -12 and abc gives 0; a
// missing key or section gives the default.
TEST_P(ProfileRead, FindsTrimmedValuesWithoutRegardToCase) {
    write_raw(sample);
    const ReadCase& c = GetParam();
    EXPECT_EQ(profile::read_string(file, c.section, c.key, "default"), c.text) << c.section << "/" << c.key;
    EXPECT_EQ(profile::read_int(file, c.section, c.key, -5), c.number) << c.section << "/" << c.key;
}

// big and small are clamped to INT_MAX and INT_MIN rather than wrapped; "  quoted  " loses its
// quotes but keeps the inner spaces, while the unclosed "open keeps its quote; top lies before any
// section header, so the empty section name does not reach it.
INSTANTIATE_TEST_SUITE_P(
    Values, ProfileRead,
    ::testing::Values(ReadCase{"sound", "RATE", "44100", 44100},  // the first of two same-named sections
                      ReadCase{"Sound", "name", "  quoted  ", 0}, ReadCase{"Sound", "single", "x", 0},
                      ReadCase{"Sound", "half", "\"open", 0}, ReadCase{"Sound", "empty", "", 0},
                      ReadCase{"Sound", "neg", "-12abc", -12}, ReadCase{"Sound", "plus", "+7", 7},
                      ReadCase{"Sound", "junk", "abc", 0}, ReadCase{"Sound", "big", "99999999999", INT_MAX},
                      ReadCase{"Sound", "small", "-99999999999", INT_MIN}, ReadCase{"Other", "rate", "2", 2},
                      ReadCase{"Sound", "missing", "default", -5}, ReadCase{"Missing", "rate", "default", -5},
                      ReadCase{"", "top", "default", -5}));

// keys lists only the first Sound section, in file order and with the case written there, so rate
// from the later [sound] is absent; sections names each section once, by the first spelling seen.
// A missing file reads as empty and gives defaults.
TEST_F(ProfileTest, ListsKeysAndSections) {
    write_raw(sample);
    EXPECT_EQ(profile::keys(file, "SOUND"), (std::vector<std::string>{"Rate", "name", "single", "half", "empty", "neg",
                                                                      "plus", "junk", "big", "small"}));
    EXPECT_EQ(profile::sections(file), (std::vector<std::string>{"Sound", "Other"}));
    EXPECT_TRUE(profile::keys(file, "Missing").empty());
    EXPECT_TRUE(profile::sections(folder / "none.ini").empty());
    EXPECT_EQ(profile::read_string(folder / "none.ini", "a", "b", "d"), "d");
}

// The file uses CR LF. A replaced key takes the caller's spelling, so y=2 becomes Y=20. A new key
// goes after the section's last key and before its blank line, and a new section is appended after
// an added blank line, all with CR LF. Comment lines stay where they were.
TEST_F(ProfileTest, WritesInPlaceAndKeepsEveryOtherLine) {
    write_raw("; keep me\r\n[A]\r\nx=1\r\n; note\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
    ASSERT_TRUE(profile::write_string(file, "a", "Y", "20"));
    // Spaces around the value are written as given, as the expected "w= spaced " line shows.
    ASSERT_TRUE(profile::write_string(file, "A", "w", " spaced "));
    ASSERT_TRUE(profile::write_string(file, "C", "v", "5"));
    EXPECT_EQ(read_raw(),
              "; keep me\r\n[A]\r\nx=1\r\n; note\r\nY=20\r\nw= spaced \r\n\r\n[B]\r\nz=3\r\n\r\n[C]\r\nv=5\r\n");
    EXPECT_EQ(profile::read_string(file, "a", "y"), "20");
    EXPECT_EQ(profile::read_string(file, "B", "z"), "3");
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"TEST.INI"}) << "no temporary file left";
}

// A Document holds the loaded lines in memory: set edits them and refuses what would not read
// back, reads see the edits, and only save touches the file.
TEST_F(ProfileTest, ADocumentChangesManyKeysAndWritesThemOnlyWhenSaved) {
    const std::string before = "; keep me\n[A]\nx=1\n; note\n\n[B]\nz=3\n";
    write_raw(before);
    auto document = profile::Document::load(file);
    ASSERT_TRUE(document);
    // Even i go to the new section C and odd i to A, 150 keys each; K298 is then read through
    // lower-case c, showing the unsaved lookup ignores case.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(document->set(i % 2 ? "A" : "C", "k" + std::to_string(i), std::to_string(-i)));
    ASSERT_TRUE(document->set("a", "X", "10"));
    EXPECT_FALSE(document->set("B", "z", "3\n[A]")) << "a value that would not read back";
    EXPECT_EQ(document->read_int("c", "K298", 0), -298);
    EXPECT_EQ(document->read_string("B", "z"), "3");
    EXPECT_EQ(read_raw(), before) << "nothing is written before the save";

    ASSERT_TRUE(document->save(file));
    EXPECT_EQ(profile::read_int(file, "A", "k299", 0), -299);
    EXPECT_EQ(profile::read_int(file, "C", "k0", 1), 0);
    EXPECT_EQ(profile::read_string(file, "A", "x"), "10");
    // A's new keys follow the comment line: existing lines keep their order, and new keys start
    // right after A's last line that is not blank.
    EXPECT_TRUE(read_raw().starts_with("; keep me\n[A]\nX=10\n; note\nk1=-1\n")) << read_raw();
    // The refused set left B with its single key.
    EXPECT_EQ(profile::keys(file, "B"), std::vector<std::string>{"z"});
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"TEST.INI"}) << "no temporary file left";

    // Replacing the file by a folder of the same name makes save fail, and the folder is left
    // standing.
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_FALSE(document->save(file)) << "the name belongs to a folder";
    EXPECT_TRUE(fs::is_directory(file));
}

// Writing to a path whose folders do not exist creates them, two levels deep here, and the new
// file reads back regardless of case.
TEST_F(ProfileTest, WriteCreatesTheFileAndItsFolder) {
    fs::path nested = folder / "new" / "deeper" / "NEW.INI";
    ASSERT_TRUE(profile::write_string(nested, "S", "k", "v"));
    EXPECT_EQ(profile::read_string(nested, "s", "K"), "v");
}

// The write goes to the link's target and the link itself stays a link rather than being replaced
// by a plain file.
TEST_F(ProfileTest, WriteThroughALinkKeepsTheLink) {
    write_raw("[S]\nk=1\n");
    fs::path link = folder / "LINK.INI";
    fs::create_symlink(file, link);
    ASSERT_TRUE(profile::write_string(link, "S", "k", "2"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(profile::read_string(file, "S", "k"), "2");
}

// delete_key removes every case-insensitive match of the key in every section whose name matches:
// a=1 and A=3 in [S] and a=5 in [s], but not a=4 in [T]. delete_section then drops both [S] and
// [s] with their lines.
TEST_F(ProfileTest, DeletesKeysAndSectionsEverywhereTheyOccur) {
    write_raw("[S]\na=1\nb=2\nA=3\n[T]\na=4\n[s]\na=5\n");
    ASSERT_TRUE(profile::delete_key(file, "s", "A"));
    EXPECT_EQ(read_raw(), "[S]\nb=2\n[T]\na=4\n[s]\n");
    ASSERT_TRUE(profile::delete_section(file, "S"));
    EXPECT_EQ(read_raw(), "[T]\na=4\n");

    // Deleting what is not there still succeeds, and the unchanged modification time shows the
    // file was not rewritten; deleting from a missing file succeeds without creating it.
    auto modified = fs::last_write_time(file);
    EXPECT_TRUE(profile::delete_key(file, "T", "missing"));
    EXPECT_TRUE(profile::delete_section(file, "missing"));
    EXPECT_EQ(fs::last_write_time(file), modified) << "nothing to change: the file is not rewritten";
    EXPECT_TRUE(profile::delete_section(folder / "none.ini", "T"));
    EXPECT_FALSE(fs::exists(folder / "none.ini"));
}

// Arguments that write_string must refuse; PrintTo quotes them so line breaks show readably in
// test output.
struct RefusedCase {
    const char* section;
    const char* key;
    const char* value;
    friend void PrintTo(const RefusedCase& c, std::ostream* os) {
        *os << ::testing::PrintToString(std::string(c.section)) << " " << ::testing::PrintToString(std::string(c.key))
            << " " << ::testing::PrintToString(std::string(c.value));
    }
};

class ProfileRefusal : public ProfileTest, public ::testing::WithParamInterface<RefusedCase> {};

// Each refusal returns false and leaves the file byte for byte as it was.
TEST_P(ProfileRefusal, NamesAndValuesThatWouldNotReadBack) {
    write_raw("[S]\nk=1\n");
    const RefusedCase& c = GetParam();
    EXPECT_FALSE(profile::write_string(file, c.section, c.key, c.value));
    EXPECT_EQ(read_raw(), "[S]\nk=1\n");
}

// Refused: empty or blank keys, keys with '=' or starting with ';' or '[', sections holding ']' or
// a line break, and values with a line break.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileRefusal,
                         ::testing::Values(RefusedCase{"S", "", "v"}, RefusedCase{"S", "  ", "v"},
                                           RefusedCase{"S", "a=b", "v"}, RefusedCase{"S", ";k", "v"},
                                           RefusedCase{"S", "[k", "v"}, RefusedCase{"a]b", "k", "v"},
                                           RefusedCase{"S\n[T", "k", "v"}, RefusedCase{"S", "k", "a\nb"}));

// A folder named like the file makes the write fail; the folder survives and nothing else appears
// beside it.
TEST_F(ProfileTest, AFailedWriteLeavesNoTrace) {
    fs::create_directory(file);
    EXPECT_FALSE(profile::write_string(file, "S", "k", "v")) << "the name belongs to a folder";
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"TEST.INI"});
}

TEST_F(ProfileTest, AnOversizedFileIsNeitherReadNorRewritten) {
    // 17u << 20 is 17 MiB of padding after a valid section. A file this large is not parsed, so
    // the default comes back, and it is not rewritten, so its size stays the same.
    std::string text = "[S]\nk=1\n" + std::string(17u << 20, 'x');
    write_raw(text);
    EXPECT_EQ(profile::read_string(file, "S", "k", "d"), "d");
    EXPECT_FALSE(profile::write_string(file, "S", "k", "2"));
    EXPECT_FALSE(profile::delete_section(file, "S"));
    EXPECT_EQ(fs::file_size(file), text.size());
}

TEST_F(ProfileTest, JunkLinesAreKeptButNotParsed) {
    // Nine bytes, built with an explicit length so the embedded NULs stay in the string.
    std::string junk("\x01\xff\0[\0=\0]", 9);
    // After the junk come a line with no key, a header with no closing bracket and a 1 MiB line of
    // '=' characters, all before the real section.
    std::string text = junk + "\n=no key\n[unterminated\n" + std::string(1u << 20, '=') + "\n[S]\nk=v\n";
    write_raw(text);
    EXPECT_EQ(profile::read_string(file, "S", "k"), "v");
    EXPECT_EQ(profile::sections(file), std::vector<std::string>{"S"});
    ASSERT_TRUE(profile::write_string(file, "S", "k", "w"));
    // Dropping the final "v" and line break (two bytes) and adding "w" and a line break gives the
    // expected file, so every junk line is copied through untouched.
    EXPECT_EQ(read_raw(), text.substr(0, text.size() - 2) + "w\n");
}

// One state of the three variables config_dir reads; nullopt means unset, which differs from set
// to the empty string.
struct Environment {
    std::optional<std::string> movane, xdg, home;
};

struct ConfigDirTest : ::testing::Test {
    // Saves the variables so TearDown can put them back, unsetting those that were absent, since
    // the tests change the process environment.
    void SetUp() override { saved = {get("MOVANE_CONFIG_DIR"), get("XDG_CONFIG_HOME"), get("HOME")}; }
    void TearDown() override { apply(saved); }

    static std::optional<std::string> get(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    // An empty string sets the variable to empty rather than removing it, which the cases below
    // tell apart from unset.
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    static void apply(const Environment& e) {
        set("MOVANE_CONFIG_DIR", e.movane);
        set("XDG_CONFIG_HOME", e.xdg);
        set("HOME", e.home);
    }
    Environment saved;
};

// config_dir reads the environment on each call. MOVANE_CONFIG_DIR wins when set and not empty;
// otherwise XDG_CONFIG_HOME with movane appended is used; otherwise HOME/.config/movane. The empty
// values in the second and fourth cases count as unset.
TEST_F(ConfigDirTest, FollowsTheEnvironmentAtEachCall) {
    struct Case {
        Environment environment;
        fs::path expected;
    };
    const Case cases[] = {
        {{"/cfg", "/xdg", "/home/u"}, "/cfg"},
        {{"", "/xdg", "/home/u"}, "/xdg/movane"},
        {{std::nullopt, std::nullopt, "/home/u"}, "/home/u/.config/movane"},
        {{std::nullopt, "", "/home/u"}, "/home/u/.config/movane"},
    };
    for (const Case& c : cases) {
        apply(c.environment);
        EXPECT_EQ(profile::config_dir(), c.expected);
    }
    // win_ini follows the last case applied, where XDG_CONFIG_HOME is empty and HOME is /home/u.
    EXPECT_EQ(profile::win_ini(), fs::path("/home/u/.config/movane/WIN.INI"));
}

// Registry values live in REGISTRY.INI in the config folder, one section per key path and one
// entry per value name, matched without regard to case; an absent value reads as nullopt.
TEST_F(ConfigDirTest, RegistryValuesAreSectionsNamedByKeyPath) {
    std::string pattern = (fs::temp_directory_path() / "registry-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Points the config folder at the fresh folder while keeping the saved HOME.
    apply({pattern, std::nullopt, saved.home});
    std::ofstream(fs::path(pattern) / "REGISTRY.INI")
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELOR]\nFxPack1Path=/opt/fx/\n";
    EXPECT_EQ(profile::registry_read_string("hkey_local_machine\\software\\velor", "fxpack1path"), "/opt/fx/");
    EXPECT_EQ(profile::registry_read_string("HKEY_LOCAL_MACHINE\\SOFTWARE\\VELOR", "FxPack2Path"), std::nullopt);
    ASSERT_TRUE(profile::registry_write_string("HKEY_LOCAL_MACHINE\\SOFTWARE\\VELOR", "FxPack2Path", "/b/"));
    EXPECT_EQ(profile::registry_read_string("HKEY_LOCAL_MACHINE\\SOFTWARE\\VELOR", "FxPack2Path"), "/b/");
    // Only the folder is removed here; TearDown restores the environment.
    fs::remove_all(pattern);
}

}  // namespace
