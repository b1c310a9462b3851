/*
 * Tests how the host finds and loads plug-ins on start: which folders it searches and in what
 * order, which files it accepts for a language letter, the limit of 16 slots, the info block it
 * fills before each plug-in starts, the dialog font it holds, and how every entry behaves before
 * any start. HostTest gives each test a fresh configuration folder. start() hands the host
 * anchor.so from a scenario folder as its own module, and use_plugin_folder writes FXPATH into the
 * profile. TearDown frees the host so the next test begins uninitialised.
 */
#include <array>

#include "host_fixture.h"
#include "platform/fonts.h"
#include "platform/windows.h"

namespace fxtest {
namespace {

using Names = std::vector<std::string>;

TEST_F(HostTest, WithoutAnyPluginFolderStartsEmpty) {
    // With FXPATH unset, the host searches the folder the module sits in, which here is empty, and
    // still reports success.
    EXPECT_EQ(start("empty"), 1);
    EXPECT_EQ(trvFXGetNumber(), 0);
    // name_of starts with "unchanged", so XXXXXX shows that GetName writes a placeholder for a
    // slot with no plug-in.
    EXPECT_EQ(name_of(0), "XXXXXX");
}

struct LanguageCase {
    std::int32_t letter;
    Names names;
    friend void PrintTo(const LanguageCase& c, std::ostream* os) { *os << "letter " << c.letter; }
};

class PluginSelection : public HostTest, public ::testing::WithParamInterface<LanguageCase> {};

// The mixed folder holds, in name order: a plug-in without TRVFXSAVERIFF, a
// gain, a gain for language G, one without its parameter dialog, the tail
// generator and a gain with a lower-case extension. Incomplete ones leave
// their slot to the next file.
TEST_P(PluginSelection, LoadsCompletePluginsOfTheLanguageInNameOrder) {
    use_plugin_folder(plugin_folder("mixed"));
    ASSERT_EQ(start("empty", GetParam().letter), 1);
    EXPECT_EQ(loaded_names(), GetParam().names);
}

// Lower-case 'e' and 0x10000|'E' select the same files as 'E', so case and the high bits are not
// compared; no file matches 'F'.
INSTANTIATE_TEST_SUITE_P(Languages, PluginSelection,
                         ::testing::Values(LanguageCase{'E', {"Gain 1", "Tail 2", "Gain 3"}},
                                           LanguageCase{'e', {"Gain 1", "Tail 2", "Gain 3"}},
                                           LanguageCase{0x10000 | 'E', {"Gain 1", "Tail 2", "Gain 3"}},
                                           LanguageCase{'G', {"Gain 8"}}, LanguageCase{'F', {}}));

// The many folder holds more gains than there are slots, and loading stops once 16 are filled.
TEST_F(HostTest, LoadsNoMoreThanSixteenPlugins) {
    use_plugin_folder(plugin_folder("many"));
    ASSERT_EQ(start(), 1);
    Names expected;
    for (int n = 1; n <= 16; ++n) expected.push_back("Gain " + std::to_string(n));
    EXPECT_EQ(loaded_names(), expected);
    EXPECT_EQ(name_of(16), "XXXXXX") << "there is no 17th slot";
}

// fxpath is written as FXPATH in the profile (nullopt leaves it unwritten), packs are the numbered
// pack folders written to the registry, and names are the plug-ins expected in slot order.
struct FolderCase {
    const char* what;
    std::optional<std::string> fxpath;
    std::vector<std::pair<int, std::string>> packs;  // FxPack<n>Path values
    Names names;
    friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.what; }
};

class FolderChoice : public HostTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderChoice, SearchesTheChosenFoldersInOrder) {
    const FolderCase& c = GetParam();
    if (c.fxpath) use_plugin_folder(*c.fxpath);
    for (const auto& [n, folder] : c.packs)
        ASSERT_TRUE(platform::profile::registry_write_string("HKEY_LOCAL_MACHINE\\SOFTWARE\\VELOR",
                                                             "FxPack" + std::to_string(n) + "Path", folder));
    ASSERT_EQ(start("beside"), 1);
    EXPECT_EQ(loaded_names(), c.names) << c.what;
}

// Packs are searched by their number, not by the order they were written, and the module's folder
// comes last; a trailing slash changes nothing, and a non-empty FXPATH replaces every other
// folder.
INSTANTIATE_TEST_SUITE_P(
    Folders, FolderChoice,
    ::testing::Values(
        FolderCase{"only the module's folder", std::nullopt, {}, {"Gain 14"}},
        FolderCase{"an empty FXPATH counts as none", "", {}, {"Gain 14"}},
        FolderCase{"packs by number, then the module's folder",
                   std::nullopt,
                   {{3, plugin_folder("pack1").string()}, {1, plugin_folder("pack2").string() + "/"}},
                   {"Gain 12", "Gain 11", "Gain 14"}},
        FolderCase{
            "FXPATH alone", plugin_folder("override").string(), {{1, plugin_folder("pack1").string()}}, {"Gain 13"}},
        FolderCase{"a folder named twice is searched once",
                   std::nullopt,
                   {{2, plugin_folder("beside").string()}},
                   {"Gain 14"}},
        FolderCase{"a missing folder is passed over", std::nullopt, {{1, "/nonexistent/fx"}}, {"Gain 14"}}));

// The probe copied the block inside the plug-in's init, so it holds the values start() passed to
// trvFXInit, plus a rate of 44100 that start() does not pass.
TEST_F(MixedHostTest, FillsTheInfoBlockBeforeStartingThePlugin) {
    // The block is packed: its fields are copied out before comparing.
    const TrvFxInfo& seen = gain1->info_at_init;
    EXPECT_EQ(std::uint32_t{seen.parent_window}, parent_window);
    EXPECT_EQ(std::uint32_t{seen.notify_message}, notify_message);
    EXPECT_EQ(std::uint16_t{seen.sample_rate}, 44100);
    EXPECT_EQ(std::uint32_t{seen.frame_3d_routine}, frame_routine);
    EXPECT_EQ(std::uint32_t{seen.std_button_routine}, button_routine);
    EXPECT_EQ(std::uint32_t{seen.text_3d_routine}, text_routine);
    // The file-select routine in the block is the host's own trvFXFileSel, so plug-ins can call
    // it.
    EXPECT_EQ(platform::procedures::as<decltype(trvFXFileSel)>(seen.file_select_routine), &trvFXFileSel);

    std::array<std::uint8_t, 16> mark{};
    trvFXGetMark(tail_slot, mark.data());
    // The mark is 16 bytes padded with spaces, with no terminator inside them.
    EXPECT_EQ(std::string(mark.begin(), mark.end()), "TAIL 02         ");
    trvFXGetMark(5, mark.data());
    EXPECT_EQ(mark, (std::array<std::uint8_t, 16>{})) << "an empty slot has no mark";
}

TEST_F(HostTest, TheDialogFontLivesFromStartToFree) {
    constexpr const char* font = "POINT4X7.FON";
    // With font adding forced to fail, start returns 0 and the host stays as if never started.
    platform::fonts::fail_adds(true);
    EXPECT_EQ(start(), 0) << "no start without the font";
    platform::fonts::fail_adds(false);
    EXPECT_EQ(trvFXGetSet(0, 0), -1) << "still not initialised";

    use_plugin_folder(plugin_folder("mixed"));
    ASSERT_EQ(start(), 1);
    EXPECT_TRUE(platform::fonts::is_added(font));
    use_plugin_folder(plugin_folder("many"));
    // A second start returns 1 but leaves the three plug-ins from the mixed folder in place and
    // loads none from the new FXPATH.
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(trvFXGetNumber(), 3) << "a second start keeps the loaded plug-ins";

    trvFXFree();
    EXPECT_FALSE(platform::fonts::is_added(font)) << "one font reference per start that succeeded";
    EXPECT_EQ(trvFXGetNumber(), 0);
}

// Fonts are counted per name regardless of case: two adds need two removes, and both removing a
// name never added and adding an empty name fail.
TEST(Fonts, AreCountedByCaseInsensitiveName) {
    namespace fonts = platform::fonts;
    EXPECT_FALSE(fonts::add_resource(""));
    EXPECT_FALSE(fonts::remove_resource("SMALL.FON"));
    ASSERT_TRUE(fonts::add_resource("small.fon"));
    ASSERT_TRUE(fonts::add_resource("SMALL.FON"));
    EXPECT_TRUE(fonts::remove_resource("Small.Fon"));
    EXPECT_TRUE(fonts::is_added("SMALL.FON")) << "one reference left";
    EXPECT_TRUE(fonts::remove_resource("SMALL.FON"));
    EXPECT_FALSE(fonts::is_added("small.fon"));
}

// A KFX window made before the start survives a start that loads no plug-in, but is destroyed
// after a start that runs a plug-in's init (the override folder loads Gain 13).
TEST_F(HostTest, DestroysAHelperWindowLeftByAPlugin) {
    namespace win = platform::windows;
    auto helper = [] {
        return win::create([](win::Hwnd, std::uint32_t, win::WParam, win::LParam) { return win::LParam{0}; }, "KFX");
    };
    win::Hwnd left_alone = helper();
    ASSERT_EQ(start("empty"), 1);
    EXPECT_TRUE(win::exists(left_alone)) << "only a plug-in's start-up is followed by the clean-up";
    trvFXFree();

    use_plugin_folder(plugin_folder("override"));
    ASSERT_EQ(start(), 1);
    EXPECT_FALSE(win::exists(left_alone));
}

// Before trvFXInit, each entry returns its idle value (-1 for GetSet and Connect, 0 elsewhere) and
// writes nothing, except that GetMark zeroes its output.
TEST(Uninitialised, EveryCallDoesNothing) {
    std::int16_t buffer[4] = {1, 2, 3, 4};
    std::uint8_t bytes[16] = {7};
    EXPECT_EQ(trvFXGetNumber(), 0);
    EXPECT_EQ(trvFXGetSet(0, 0), -1);
    EXPECT_EQ(trvFXConnect(0, 0), -1);
    EXPECT_EQ(trvFXConnectToSet(0, 0, 0), 0);
    EXPECT_EQ(trvFXBegProcess(0), 0);
    EXPECT_EQ(trvFXProcessBuf(0, buffer, sizeof buffer, 0, 0), 0);
    EXPECT_EQ(trvFXIsTrackProcessed(0), 0);
    EXPECT_EQ(trvFXIsTrackProcessSilence(0), 0);
    EXPECT_EQ(trvFXIsTrackConnected(0, 0), 0);
    EXPECT_EQ(trvFXGetTrackStatus(0, 0), 0);
    EXPECT_EQ(trvFXOpenDialog(0, 0, "title"), 0);
    EXPECT_EQ(trvFXSaveRiff(0, "file", 1), 0);
    EXPECT_EQ(name_of(0), "XXXXXX");
    trvFXGetMark(0, bytes);
    EXPECT_EQ(bytes[0], 0);
    bytes[0] = 7;
    trvFXGetTrackOrder(0, bytes);
    trvFXGetConnect(0, bytes, sizeof bytes);
    EXPECT_EQ(bytes[0], 7) << "outputs stay untouched";
    trvFXChangeRate(48000);
    trvFXEndProcess(0);
    trvFXSetConnect(0, bytes, sizeof bytes);
    trvFXFree();
    EXPECT_EQ(buffer[0], 1);
}

}  // namespace
}  // namespace fxtest
