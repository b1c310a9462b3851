// The edit commands' rules on the real engine's element table: which
// elements each selection rule takes, deleting a selection around its
// locked elements, and undo points that put a failed change back.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <set>
#include <vector>

#include "engine_fixture.h"
#include "core/element_edits.h"
#include "core/prompts.h"
#include "core/strings.h"
#include "core/track_settings.h"
#include "platform/windows.h"
#include "trv_errors.h"
#include "trvmix32.h"
#include "wave_file.h"

namespace {

using Indexes = std::set<std::size_t>;

// One element to place: its track, its timeline start and the flags set on it after adding.
struct Placed {
    std::uint16_t track;
    std::uint32_t start;
    std::uint16_t flags;
};

// One sound of a second; elements a second long.
class ElementEditsTest : public app_test::EngineTest {
protected:
    void place(std::initializer_list<Placed> elements) const {
        for (const Placed& p : elements) {
            TrvElemRecord e{};
            // The test expects trvInitEditElem to report 1 for the one-second sound.
            ASSERT_EQ(trvInitEditElem(&e, sound_, 0), 1);
            e.track = p.track;
            e.start = p.start;
            e.end_in_sound = 1000;  // as long as the sound, whatever the engine measured
            e.end = p.start + 1000;
            ASSERT_EQ(trvAddElemDirect(e), 0);
            // Flags are set on the last slot after adding, which assumes the element was appended
            // there.
            ASSERT_EQ(trvSetElemFlags(p.flags, trvGetElemNumb() - 1), 0);
        }
    }
    // Table indexes whose flags have any bit of flag set.
    static Indexes with_flag(std::uint16_t flag) {
        Indexes found;
        const auto elements = core::read_elements();
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (elements[i].flags & flag) found.insert(i);
        return found;
    }
    static std::vector<std::uint32_t> starts() {
        std::vector<std::uint32_t> result;
        for (const TrvElemRecord& e : core::read_elements()) result.push_back(std::uint32_t{e.start});
        return result;
    }
    // Compares object representations, so any differing byte or a different element count fails.
    static bool same_bytes(const std::vector<TrvElemRecord>& a, const std::vector<TrvElemRecord>& b) {
        return std::ranges::equal(std::as_bytes(std::span(a)), std::as_bytes(std::span(b)));
    }
};

constexpr std::uint16_t selected = trv_flag_selected;
constexpr std::uint16_t locked = trv_flag_locked;

// Track 0 at 0, track 1 at 1500 and (locked) 3000, track 2 at 5000 already
// selected, and one element on track 130, below the grid's last row.
const std::initializer_list<Placed> small_mix{
    {0, 0, 0}, {1, 1500, 0}, {1, 3000, locked}, {2, 5000, selected}, {130, 0, 0}};

// Element spans run from start to start + 1000. A locator range from 1200 to 2000 meets only
// element 1 (1500..2500). A range from 2500 to 3000 touches element 1's end and element 2's start,
// so it takes both. A range from 6001 to 9000 misses element 3 (5000..6000). The preselected
// element 3 stays selected unless the selection is cleared.
TEST_F(ElementEditsTest, SelectionRulesTakeTheirElementsAndLeaveTheOthers) {
    struct Case {
        const char* rule;
        std::function<std::size_t()> run;
        std::size_t touched;
        Indexes selected_after;
    };
    const Case cases[] = {
        {"all: every element of the grid's tracks", core::select_all, 4, {0, 1, 2, 3}},
        {"locators in either order meet an element's span", [] { return core::select_between(2000, 1200); }, 1,
         {1, 3}},
        {"elements touching a locator are taken", [] { return core::select_between(2500, 3000); }, 2, {1, 2, 3}},
        {"locators between elements take none", [] { return core::select_between(6001, 9000); }, 0, {3}},
        {"active track, locked ones too", [] { return core::select_on_track(1); }, 2, {1, 2, 3}},
        {"a track below the grid is never selected", [] { return core::select_on_track(130); }, 0, {3}},
        {"deselect clears what was selected", core::clear_selection, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Each case starts from a cleared table, so every rule meets the same five elements.
        trvClear();
        place(small_mix);
        EXPECT_EQ(c.run(), c.touched);
        EXPECT_EQ(with_flag(selected), c.selected_after);
        // No selection rule changes the lock.
        EXPECT_EQ(with_flag(locked), Indexes{2});
    }
}

// Elements 0, 2 and 3 are selected; 2 is locked. Deleting removes 0 and 3, leaving the elements at
// 1500, 3000 (locked) and the one on track 130.
TEST_F(ElementEditsTest, DeleteSkipsLockedElementsAndOneUndoBringsAllBack) {
    place(small_mix);
    ASSERT_EQ(trvSetElemFlags(selected, 0), 0);
    ASSERT_EQ(trvSetElemFlags(selected | locked, 2), 0);
    const auto before = core::read_elements();
    const core::SelectionCount count = core::count_selection();
    EXPECT_EQ(count.selected, 3u);
    EXPECT_EQ(count.locked, 1u);

    core::ScriptedPrompter prompter;
    ASSERT_TRUE(core::undoable_change(prompter, core::delete_selected));
    EXPECT_EQ(starts(), (std::vector<std::uint32_t>{1500, 3000, 0}));
    EXPECT_EQ(core::read_elements()[1].track, 1);  // the locked one stays
    const auto after = core::read_elements();

    ASSERT_EQ(trvUndoRedo(0), 0);
    EXPECT_TRUE(same_bytes(core::read_elements(), before));
    // Redo, after the undo, brings back exactly the state the delete left.
    ASSERT_EQ(trvUndoRedo(1), 0);
    EXPECT_TRUE(same_bytes(core::read_elements(), after));
    EXPECT_TRUE(prompter.questions().empty());
}

TEST_F(ElementEditsTest, AChangeThatFailsPartWayLeavesTheMixAsItWas) {
    struct Case {
        const char* mix;
        std::initializer_list<Placed> elements;
    };
    const Case cases[] = {{"a mix of elements", small_mix}, {"an empty mix", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mix);
        trvClear();
        place(c.elements);
        const auto before = core::read_elements();
        core::ScriptedPrompter prompter;
        prompter.answer(core::Button::ok);
        // Adds two elements and then reports an error, so the table has changed by the time the
        // failure is seen. undoable_change must put it back and show the error's text once.
        const bool done = core::undoable_change(prompter, [this] {
            TrvElemRecord e{};
            trvInitEditElem(&e, sound_, 0);
            trvAddElemDirect(e);
            trvAddElemDirect(e);
            return std::int32_t{trv::err_element_not_found};
        });
        EXPECT_FALSE(done);
        EXPECT_TRUE(same_bytes(core::read_elements(), before));
        EXPECT_EQ(prompter.messages(), std::vector<std::string>{core::engine_error_text(trv::err_element_not_found)});
        EXPECT_FALSE(prompter.any_unexpected());
    }
}

// The 10-character name is kept, 9 is held to 3, and 200 and 255 are held to 128. Values already
// in range stay as set, and a track never set keeps its defaults: "Track 008" for index 7, then 0,
// 128, 64 and true.
TEST(TrackValues, ValuesOutOfRangeAreBroughtIntoIt) {
    core::TrackSettings tracks = core::TrackSettings::defaults();
    tracks.set_track(5, {"Lead vocals left", 9, 200, 255, false});
    EXPECT_EQ(tracks.track(5), (core::TrackValues{"Lead vocal", 3, 128, 128, false}));
    tracks.set_track(6, {"Bass", 2, 90, 20, true});
    EXPECT_EQ(tracks.track(6), (core::TrackValues{"Bass", 2, 90, 20, true}));
    EXPECT_EQ(tracks.track(7), (core::TrackValues{"Track 008", 0, 128, 64, true}));
}

}  // namespace
