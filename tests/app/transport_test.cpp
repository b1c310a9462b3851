// The toolbar's decisions without a window: wind steps by the zoom, scrolls
// by half the view, times that stop at 0, locators that never cross, the
// tools on their keys and the shuttle's range.

#include <gtest/gtest.h>

#include <set>

#include "core/commands.h"
#include "core/transport.h"

namespace {

using core::WindButton;

// Each zoom step adds 10 ms to rewind and forward and 100 ms to the fast buttons, so fast_forward
// at zoom 128 moves 12800 ms. The fast scroll is half the 12340 ms span, 6170, at any zoom.
TEST(Transport, WindStepsFollowTheZoomAndTheView) {
    struct Case {
        WindButton button;
        int zoom;
        std::int64_t position;
        std::int64_t scroll;  // with a visible span of 12340 ms
    };
    const Case cases[] = {
        {WindButton::fast_rewind, 1, -100, -6170},
        {WindButton::rewind, 1, -10, -10},
        {WindButton::forward, 4, 40, 40},
        {WindButton::fast_forward, 128, 12800, 6170},
        {WindButton::fast_rewind, 0, -100, -6170},  // a zoom below 1 counts as 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::position_step(c.button, c.zoom), c.position) << static_cast<int>(c.button) << " " << c.zoom;
        EXPECT_EQ(core::scroll_step(c.button, c.zoom, 12340), c.scroll) << static_cast<int>(c.button);
    }
    // moved_time keeps the result inside the unsigned 32-bit range: 50 - 100 is held at 0 and 150
    // - 100 gives 50. 0xFFFFFF00 + 12800 would wrap, so it is held at 0xFFFFFFFF.
    EXPECT_EQ(core::moved_time(50, -100), 0u) << "never below 0";
    EXPECT_EQ(core::moved_time(150, -100), 50u);
    EXPECT_EQ(core::moved_time(0xFFFFFF00u, 12800), 0xFFFFFFFFu) << "never past the last millisecond";
}

TEST(Transport, TypedLocatorsNeverCross) {
    const core::Locators locators{1000, 5000};
    struct Case {
        bool right;
        std::uint32_t typed;
        std::uint32_t left, expected_right;
    };
    // A typed value past the other locator swaps the two rather than crossing them. Left typed as
    // 7000 gives left 5000 and right 7000; right typed as 200 gives left 200 and right 1000. Equal
    // values are kept.
    const Case cases[] = {
        {false, 2000, 2000, 5000}, {false, 5000, 5000, 5000}, {false, 7000, 5000, 7000},
        {true, 3000, 1000, 3000},  {true, 1000, 1000, 1000},  {true, 200, 200, 1000},
    };
    for (const Case& c : cases) {
        const core::Locators moved = c.right ? locators.with_right(c.typed) : locators.with_left(c.typed);
        EXPECT_EQ(moved.left, c.left) << c.right << " " << c.typed;
        EXPECT_EQ(moved.right, c.expected_right) << c.right << " " << c.typed;
    }
}

TEST(Transport, ToolsOnTheirKeysAndShuttleRange) {
    std::string keys;
    // The tool commands form one unbroken run of ids, and each tool's code is its id less 100.
    // Their keys, joined in id order, must read qweasdzxcr.
    for (int command = core::cmd::tool_position; command <= core::cmd::tool_automation; ++command) {
        const core::GridTool* tool = core::tool_of_command(command);
        ASSERT_NE(tool, nullptr) << command;
        EXPECT_EQ(tool->code, command - 100);
        keys += tool->key;
    }
    EXPECT_EQ(keys, "qweasdzxcr");
    EXPECT_EQ(core::tool_of_command(core::cmd::tool_position - 1), nullptr);
    EXPECT_EQ(core::tool_of_command(core::cmd::tool_automation + 1), nullptr);

    core::Shuttle shuttle;
    // The shuttle speed is held between 0 and max_speed: a step below 0 from the start leaves 0,
    // and a step of 20 reaches the maximum.
    shuttle.step(-5);
    EXPECT_EQ(shuttle.speed, 0);
    shuttle.step(20);
    EXPECT_EQ(shuttle.speed, core::Shuttle::max_speed);
}

}  // namespace
