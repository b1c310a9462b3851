// The stored preferences handed to the real engine at start-up: what the
// engine refuses is cleared in the settings and its error shown.

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "core/engine_setup.h"
#include "core/strings.h"
#include "platform/windows.h"
#include "trvmix32.h"

namespace {

class EngineSetupTest : public app_test::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        ::setenv("MOVANE_CONFIG_DIR", folder.c_str(), 1);
        window_ = platform::windows::create([](auto, auto, auto, auto) { return platform::windows::LParam{0}; });
        TrvOpenRecord record{};
        ASSERT_EQ(trvOpen(window_, &record, 0, 4), 0);
    }
    void TearDown() override {
        trvClose();
        platform::windows::destroy(window_);
        FolderTest::TearDown();
    }
    platform::windows::Hwnd window_ = 0;
};

TEST_F(EngineSetupTest, RefusedValuesAreClearedAndShown) {
    core::Settings s;
    s.clocktp = 1;   // external clock without a MIDI in port
    s.synchro = 1;   // sync send without a MIDI out port
    s.tmppath = (folder / "missing" / "folder").string();
    s.rectemp = folder.string();
    s.timfreq = 0;
    core::ScriptedPrompter prompter;
    core::push_settings_to_engine(s, prompter);

    EXPECT_EQ(s.clocktp, 0);
    EXPECT_EQ(s.synchro, 0);
    EXPECT_EQ(s.tmppath, "");
    EXPECT_EQ(s.rectemp, folder.string()) << "an accepted folder stays";
    EXPECT_EQ(prompter.messages(), (std::vector<std::string>{core::engine_error_text(29), core::engine_error_text(30),
                                                             core::engine_error_text(15)}));
    // The timer period is the one the engine applied.
    EXPECT_GT(s.timfreq, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(s.timfreq), trvSetTimerFreq(0));
}

TEST_F(EngineSetupTest, TimeCodeFramesFollowTheStoredIndex) {
    const std::pair<std::int16_t, std::uint8_t> cases[] = {{0, 24}, {1, 25}, {2, 29}, {3, 30}, {7, 25}, {-1, 25}};
    for (auto [index, frames] : cases) EXPECT_EQ(core::time_code_frames(index), frames) << index;
}

}  // namespace
