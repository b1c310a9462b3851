/*
 * Tests the engine's progress-window calls against a scripted UI bridge and a recording dialog
 * procedure. SetUp puts AppDialog's procedure into record_ before the base fixture starts, then
 * installs the scripted bridge and keeps the one it replaced. TearDown ends any progress left
 * open, then restores that bridge before the engine shuts down. Each test checks the bridge's open
 * state, its last drawn text, percent and total, and its counts of redraws, polls and closes.
 */
#include "engine_fixture.h"

#include "platform/modules.h"
#include "platform/ui_bridge.h"

namespace {

struct AppDialog {
    // Every call of procedure appends its message and lparam here; SetUp clears it so each test
    // sees only its own calls.
    static inline std::vector<std::pair<std::uint32_t, std::intptr_t>> seen;
    static std::intptr_t procedure(std::uint32_t, std::uint32_t message, std::uintptr_t, std::intptr_t lparam) {
        seen.emplace_back(message, lparam);
        return 0;
    }
};

class ProgressTest : public EngineTest {
protected:
    void SetUp() override {
        AppDialog::seen.clear();
        // Set before EngineTest::SetUp runs, so the record already holds the procedure when the
        // base fixture starts.
        record_.dialog_procedure = platform::procedures::handle_of(&AppDialog::procedure);
        EngineTest::SetUp();
        previous_ = platform::ui::install(bridge_);
    }
    void TearDown() override {
        // Closes any window a test left open; the third test shows that ending with no window does
        // no harm.
        trvEndProgress();
        platform::ui::install(previous_);
        EngineTest::TearDown();
    }
    std::shared_ptr<platform::ui::ScriptedBridge> bridge_ = std::make_shared<platform::ui::ScriptedBridge>();
    std::shared_ptr<platform::ui::Bridge> previous_;
};

TEST_F(ProgressTest, CountsStepsRedrawsOnPercentChangeAndPassesCaption) {
    // A total of 200 steps, 4711 as the caption value, 0 for no cancel button, and the text shown
    // in the window.
    ASSERT_EQ(trvInitProgress(200, 4711, 0, "take1.wav"), 1);
    EXPECT_TRUE(bridge_->open);
    EXPECT_EQ(bridge_->last.text, "take1.wav");
    EXPECT_FALSE(bridge_->last.cancel_allowed);
    ASSERT_FALSE(AppDialog::seen.empty());
    EXPECT_EQ(AppDialog::seen.front().first, platform::windows::msg_create);
    bool caption_passed = false;
    for (auto [message, lparam] : AppDialog::seen)
        caption_passed |= message == platform::windows::msg_init_dialog && lparam == 4711;
    EXPECT_TRUE(caption_passed) << "the application sees the caption value instead of the total";

    unsigned redraws = bridge_->updates;
    // With 200 steps the percent changes on every second step (step 2 gives 1 %, step 200 gives
    // 100 %), so 100 redraws are expected.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(trvUpdateProgress(), 1);
    EXPECT_EQ(bridge_->last.percent, 100u);
    EXPECT_EQ(bridge_->updates - redraws, 100u) << "one redraw per percent, not per step";
    EXPECT_EQ(bridge_->polls, 0u) << "no cancel polling when cancel is not allowed";
    trvEndProgress();
    EXPECT_FALSE(bridge_->open);
    EXPECT_EQ(engine().progress.window, 0u);
}

TEST_F(ProgressTest, IndeterminateUntilCancelled) {
    // The bridge reports a cancel on its fifth poll, so four updates return 1 and the fifth
    // returns 0.
    bridge_->cancel_after_polls = 5;
    // A total of 0 asks for the indeterminate bar; 1 allows cancel, which makes each update poll
    // the bridge.
    ASSERT_EQ(trvInitProgress(0, 0, 1, nullptr), 1);
    EXPECT_EQ(bridge_->last.total, 0u) << "drawn as the indeterminate arrow";
    EXPECT_TRUE(bridge_->last.text.empty());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(trvUpdateProgress(), 1) << i;
    EXPECT_EQ(trvUpdateProgress(), 0);
    EXPECT_EQ(trvUpdateProgress(), 0) << "stays cancelled";
}

TEST_F(ProgressTest, UpdateWithoutWindowAndEndTwiceAreHarmless) {
    trvEndProgress();
    // With no window open an update still returns 1, which means not cancelled.
    EXPECT_EQ(trvUpdateProgress(), 1);
    ASSERT_EQ(trvInitProgress(3, 0, 0, ""), 1);
    ASSERT_EQ(trvInitProgress(3, 0, 0, ""), 1) << "a second init replaces the first window";
    // The second init closed the first window, which gives exactly one close.
    EXPECT_EQ(bridge_->closes, 1u);
    // Ten steps against a total of 3: the percent is held at 100 and never exceeds it.
    for (int i = 0; i < 10; ++i) trvUpdateProgress();  // more steps than the total
    EXPECT_EQ(bridge_->last.percent, 100u) << "the bar never runs past its end";
}

}  // namespace
