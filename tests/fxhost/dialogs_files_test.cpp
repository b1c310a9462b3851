/*
 * Tests the host's dialog and file entries: parameter and preset dialogs, the four settings-file
 * calls, and the file-selection routine that plug-ins call. Before calling the plug-in, the dialog
 * and file calls copy the track, title or file name into its info block, and the probe keeps both
 * that block and a log of the calls. File selection runs without the host: each test installs a
 * scripted UI bridge that answers with a prepared path or none, and puts the previous bridge back
 * afterwards.
 */
#include <cstring>
#include <memory>

#include "host_fixture.h"
#include "platform/ui_bridge.h"

namespace fxtest {
namespace {

// Track 10 (track + 1) serves below as a track with no connection.
constexpr std::uint32_t track = 9;

// Answers file dialogs with a prepared path and keeps the last request.
// (platform::ui::ScriptedBridge does the same but its class is not exported
// from the platform library yet.)
using FileDialogScript = platform::ui::ScriptedBridge;

TEST_F(MixedHostTest, OpenDialogPassesTrackAndTitleAndReturnsTheAnswer) {
    ASSERT_EQ(trvFXConnect(track, gain1_slot), 0);
    gain1->dialog_result = 7;
    // The title is cut to 23 characters plus its terminator in the info block; a null title later
    // clears it to empty.
    EXPECT_EQ(trvFXOpenDialog(track, gain1_slot, "A track name longer than the field"), 7);
    EXPECT_EQ(std::uint16_t{gain1->info->dialog_track}, track);
    EXPECT_STREQ(gain1->info->dialog_title, "A track name longer tha") << "23 characters at most";
    EXPECT_EQ(gain1->dialog_parent, parent_window);

    EXPECT_EQ(trvFXOpenDialogParent(0x2000'0099, track, gain1_slot, nullptr), 7);
    EXPECT_EQ(gain1->dialog_parent, 0x2000'0099u) << "the given parent for this call";
    EXPECT_EQ(std::uint32_t{gain1->info->parent_window}, parent_window) << "and the stored one afterwards";
    EXPECT_STREQ(gain1->info->dialog_title, "");

    trvFXCloseDialog(track, gain1_slot);
    // The lock call comes from the connect, since the log was not drained; then there is one
    // dlgopen for each open and one dlgclose.
    EXPECT_EQ(gain1.take_calls(), "lock 0;dlgopen 0;dlgopen 0;dlgclose 0;");
    // Track 10 holds no instance, so neither the open nor the close reaches the plug-in.
    EXPECT_EQ(trvFXOpenDialog(track + 1, gain1_slot, "x"), 0) << "not connected";
    trvFXCloseDialog(track + 1, gain1_slot);
    EXPECT_EQ(gain1.take_calls(), "");
}

// Only Tail 2 has a preset dialog, so the gain slot's request is dropped, and the tail gets one
// preset call with the track stored in its info block.
TEST_F(MixedHostTest, PresetDialogOpensOnlyWhereThePluginHasOne) {
    ASSERT_EQ(trvFXConnect(track, gain1_slot), 0);
    ASSERT_EQ(trvFXConnect(track, tail_slot), 0);
    gain1.take_calls();
    tail.take_calls();
    trvFXOpenPreset(track, gain1_slot, 0);
    trvFXOpenPreset(track, tail_slot, 12345);
    EXPECT_EQ(gain1.take_calls(), "");
    EXPECT_EQ(tail.take_calls(), "preset 0;");
    EXPECT_EQ(std::uint16_t{tail->info->dialog_track}, track);
}

using FileCall = std::int32_t (*)(std::uint32_t, const char*, std::uint32_t);

// Pairs one of the four settings-file entries with the name its probe writes to the log.
struct FileCase {
    FileCall call;
    const char* entry;
    friend void PrintTo(const FileCase& c, std::ostream* os) { *os << c.entry; }
};

class SettingsFiles : public MixedHostTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SettingsFiles, PassTheFileNameAndHandle) {
    const FileCase& c = GetParam();
    EXPECT_EQ(c.call(tail_slot, "/mixes/song.trv", 0x3000'0042), 0);
    EXPECT_STREQ(tail->info->file_name, "/mixes/song.trv");
    // The handle passes through unchanged, and the probe logs it in decimal after the entry name.
    EXPECT_EQ(tail.take_calls(), std::string(c.entry) + " " + std::to_string(0x3000'0042) + ";");

    std::string long_name(400, 'n');
    // A 400-character name is cut to 255 characters in the info block.
    c.call(tail_slot, long_name.c_str(), 1);
    EXPECT_EQ(std::strlen(tail->info->file_name), 255u);
    EXPECT_EQ(c.call(9, "/mixes/song.trv", 1), 0) << "an empty slot";
}

INSTANTIATE_TEST_SUITE_P(Entries, SettingsFiles,
                         ::testing::Values(FileCase{trvFXSave, "save"}, FileCase{trvFXLoad, "load"},
                                           FileCase{trvFXSaveRiff, "saveriff"}, FileCase{trvFXLoadRiff, "loadriff"}));

// answer is the bridge's reply (nullopt means cancel), buffer_size is the length passed to the
// routine, and result and path are what should come back.
struct FileSelCase {
    const char* what;
    std::optional<std::string> answer;
    std::uint32_t buffer_size;
    std::int32_t result;
    std::string path;
    friend void PrintTo(const FileSelCase& c, std::ostream* os) { *os << c.what; }
};

class FileSelection : public ::testing::TestWithParam<FileSelCase> {
protected:
    // install returns the bridge it replaces, and TearDown puts that one back so later tests see
    // it.
    void SetUp() override { previous_ = platform::ui::install(bridge_); }
    void TearDown() override { platform::ui::install(previous_); }
    std::shared_ptr<FileDialogScript> bridge_ = std::make_shared<FileDialogScript>();
    std::shared_ptr<platform::ui::Bridge> previous_;
};

// Works without the host being started: plug-ins call it directly.
TEST_P(FileSelection, AsksTheBridgeAndCopiesTheChoiceWithinTheBuffer) {
    const FileSelCase& c = GetParam();
    bridge_->file_answer = c.answer;
    // A 32-byte buffer of '#' shows whether anything is written past the size passed in.
    std::string buffer(32, '#');
    // The filter is a list of description and pattern pairs, each ending in a null; the literal
    // adds one more null at the end.
    const char filter[] = "Effect files (*.KFX)\0*.KFX\0All files\0*.*\0";
    EXPECT_EQ(trvFXFileSel(0x2000'0001, 1, "Save effect", filter, buffer.data(), c.buffer_size), c.result) << c.what;
    EXPECT_EQ(std::string(buffer.c_str()), c.path) << c.what;
    EXPECT_EQ(buffer.substr(c.buffer_size), std::string(32 - c.buffer_size, '#')) << "nothing beyond the buffer";

    ASSERT_TRUE(bridge_->last_file_request);
    EXPECT_TRUE(bridge_->last_file_request->save);
    EXPECT_EQ(bridge_->last_file_request->title, "Save effect");
    // The bridge gets the filter without the literal's own terminator, hence sizeof minus one.
    EXPECT_EQ(bridge_->last_file_request->filter, std::string(filter, sizeof filter - 1));
}

// The 12-character path needs 13 bytes with its terminator, so size 13 fits, and size 12 gives 0
// and an empty path.
INSTANTIATE_TEST_SUITE_P(Answers, FileSelection,
                         ::testing::Values(FileSelCase{"chosen", "/fx/warm.kfx", 20, 1, "/fx/warm.kfx"},
                                           FileSelCase{"exactly fits", "/fx/warm.kfx", 13, 1, "/fx/warm.kfx"},
                                           FileSelCase{"too long for the buffer", "/fx/warm.kfx", 12, 0, ""},
                                           FileSelCase{"cancelled", std::nullopt, 20, 0, ""}));

TEST(FileSelectionFilter, KeepsOnlyCompletePairs) {
    auto bridge = std::make_shared<FileDialogScript>();
    auto previous = platform::ui::install(bridge);
    char path[8] = "old";
    const char unpaired[] = "Sounds\0*.WAV\0Lonely description\0";
    // Mode 0 asks for an open dialog, not a save one, and the old buffer text is cleared even
    // though the result is 0.
    EXPECT_EQ(trvFXFileSel(0, 0, nullptr, unpaired, path, sizeof path), 0);
    EXPECT_EQ(path[0], '\0') << "cleared first";
    ASSERT_TRUE(bridge->last_file_request);
    EXPECT_FALSE(bridge->last_file_request->save);
    // The lone description has no pattern, so only the first pair reaches the bridge: 13 bytes
    // including its nulls.
    EXPECT_EQ(bridge->last_file_request->filter, std::string("Sounds\0*.WAV\0", 13));
    EXPECT_EQ(trvFXFileSel(0, 0, "t", nullptr, nullptr, 0), 0) << "no buffer: no dialog";
    platform::ui::install(previous);
}

}  // namespace
}  // namespace fxtest
