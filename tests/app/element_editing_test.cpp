// The Edit Elements pane's editing rules on a mix element of a known
// one-second sound: what the record holds after each change once written
// back to the mix, that one undo puts the element back byte for byte, and
// the rules' edges (the shortest stretch, the fine offset ranges, the view).

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "core/element_editing.h"
#include "core/prompts.h"
#include "core/strings.h"
#include "element_table_fixture.h"
#include "trv_errors.h"
#include "trvmix32.h"

namespace {

using core::ElementEditing;
using core::EnvelopeKind;

// Every ElementEditing in this file counts fine offsets in samples at this rate, so one 10 ms step
// is 441 samples, and the fine start range tops out at 440.
constexpr std::uint32_t work_frequency = 44100;
constexpr int step = 441;  // samples of 10 ms at 44100 Hz
constexpr std::uint32_t placed_at = 2000;

class ElementEditingTest : public app_test::ElementTableTest {
protected:
    // The whole sound as a mix element at 2 s on track 1: limits 0 and 1000,
    // envelope points 330 and 660, sync point on the left limit.
    TrvElemRecord placed(std::uint16_t ratio = 1000) const {
        // Zeroed first, so any field trvInitEditElem leaves alone starts at 0 and byte comparisons
        // of the table stay stable.
        TrvElemRecord e{};
        trvInitEditElem(&e, sound_, 0);
        e.track = 1;
        e.start = placed_at;
        e.end = placed_at + 1000;
        e.stretch_ratio = ratio;
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_EQ(trvAddElemDirect(e), 0);
        // Reads the last slot of the table back, so the record returned carries what the engine
        // stored for the element just added, not only what was passed in.
        trvGetElemInfo(&e, trvGetElemNumb() - 1);
        return e;
    }
    ElementEditing editing(const TrvElemRecord& e) const {
        // Seeds the editor with the element's current left limit, the sound's length and the work
        // frequency; the standalone tests further down build an ElementEditing the same way by
        // hand.
        return ElementEditing(e, e.begin_in_sound, core::sound_length_of(sound_), work_frequency);
    }
};

// What a case expects of the written element.
struct Expected {
    // Expected begin_in_sound and end_in_sound, in ms of sound time.
    std::uint32_t left, right;
    int fine_start, fine_end;
    // Times of the two inner envelope points, which sit between the limits.
    std::array<std::uint32_t, 2> level_points, balance_points;
    // Compared against edit.sync_point(), not against a field of the written record.
    std::uint32_t sync;
    // Defaults for the cases that change no values: all four levels 128, all four balances 64.
    std::array<int, 4> levels{128, 128, 128, 128};
    std::array<int, 4> balances{64, 64, 64, 64};
};

TEST_F(ElementEditingTest, EachRuleWritesItsRecordAndOneUndoPutsTheElementBack) {
    struct Case {
        const char* rule;
        std::function<void(ElementEditing&)> edit;
        Expected expected;
    };
    // Worked edges: a left limit of 5000 stops at 1000 - 30 = 970, squeezing the inner points to
    // 980 and 990. A click at 25 * 441 + 100 samples gives limit 250 and fine start 100. A right
    // click at 70 * 441 + 41 rounds up to 710 with fine end 41 - 441 = -400.
    const Case cases[] = {
        {"a left limit typed past the end stops 30 ms before it, the right one at the end",
         [](auto& e) { e.set_left_limit(5000); }, {970, 1000, 0, 0, {980, 990}, {980, 990}, 970}},
        {"a right limit of 10 ms gives 30 ms", [](auto& e) { e.set_right_limit(10); },
         {0, 30, 0, 0, {10, 20}, {10, 20}, 0}},
        {"the left limit pushes the right one, whose fine offset returns to 0",
         [](auto& e) {
             // Right limit 500 with fine end -100; moving the left limit to 480 then forces the
             // right to 510 to keep 30 ms, which resets the fine end, while fine start 7 is kept.
             e.set_right_limit(500);
             ASSERT_TRUE(e.set_fine_end(-100));
             ASSERT_TRUE(e.set_fine_start(7));
             e.set_left_limit(480);
         },
         {480, 510, 7, 0, {490, 500}, {490, 500}, 480}},
        {"the right limit pushes the left one, whose fine offset returns to 0",
         [](auto& e) {
             // Mirror of the case above: the right limit at 610 pulls the left one back to 580,
             // and fine start 200 returns to 0 while fine end -3 stays.
             e.set_left_limit(600);
             ASSERT_TRUE(e.set_fine_start(200));
             ASSERT_TRUE(e.set_fine_end(-3));
             e.set_right_limit(610);
         },
         {580, 610, 0, -3, {590, 600}, {590, 600}, 580}},
        {"a click keeps its sub-10-ms remainder as the fine start",
         [](auto& e) { e.click_left_limit(25 * step + 100); }, {250, 1000, 100, 0, {330, 660}, {330, 660}, 250}},
        {"a right click inside a step ends there through the fine end",
         [](auto& e) { e.click_right_limit(70 * step + 41); }, {0, 710, 0, 41 - step, {330, 660}, {330, 660}, 0}},
        {"a right click on a step needs no fine end", [](auto& e) { e.click_right_limit(70 * step); },
         {0, 700, 0, 0, {330, 660}, {330, 660}, 0}},
        {"a click past the sound takes its end without a fine offset",
         [](auto& e) { e.click_right_limit(100 * step + 5); }, {0, 1000, 0, 0, {330, 660}, {330, 660}, 0}},
        {"a left click where the limit cannot go has no fine offset",
         [](auto& e) { e.click_left_limit(99 * step + 5); }, {970, 1000, 0, 0, {980, 990}, {980, 990}, 970}},
        {"the sync point stays 10 ms before the right limit", [](auto& e) { e.set_sync_point(995); },
         {0, 1000, 0, 0, {330, 660}, {330, 660}, 990}},
        {"a sync point off the left limit stays where it is",
         [](auto& e) {
             // The sync point leaves the left limit first, so moving that limit to 100 does not
             // carry it along.
             e.set_sync_point(400);
             e.set_left_limit(100);
         },
         {100, 1000, 0, 0, {330, 660}, {330, 660}, 400}},
        {"a limit moving past the sync point takes it along",
         [](auto& e) {
             // Limit 300 passes the sync point at 400, which ends at 290, 10 ms before the limit.
             // The inner points are packed to 280 and 290 as well.
             e.set_sync_point(400);
             e.set_right_limit(300);
         },
         {0, 300, 0, 0, {280, 290}, {280, 290}, 290}},
        {"inner points keep 10 ms from the limits and from each other",
         [](auto& e) {
             // Level point 1 asked for 700 stops at 650, 10 ms before point 2 at 660. Balance
             // point 2 asked for 2000 stops at 990, and point 1 asked for -50 stops at 10.
             e.move_point(EnvelopeKind::level, 1, 700);
             e.move_point(EnvelopeKind::balance, 2, 2000);
             e.move_point(EnvelopeKind::balance, 1, -50);
         },
         {0, 1000, 0, 0, {650, 660}, {10, 990}, 0}},
        {"a value goes to the start or end point of the section under the time",
         [](auto& e) {
             // Time 100 lies in section 0..330, so its start point 0 gets -5, raised to 0. Time
             // 500 with the end flag sets level point 2 to 90. Time 330 counts in section
             // 330..660, so balance point 1 gets 7. Balance 200 on the last point is held to 128.
             e.set_section_value(EnvelopeKind::level, 100, false, -5);
             e.set_section_value(EnvelopeKind::level, 500, true, 90);
             e.set_section_value(EnvelopeKind::balance, 330, false, 7);
             e.set_section_value(EnvelopeKind::balance, 900, true, 200);
         },
         {0, 1000, 0, 0, {330, 660}, {330, 660}, 0, {0, 128, 90, 128}, {64, 7, 64, 128}}},
    };
    // Each case starts from an empty mix with the same two elements, so no case sees another's
    // edits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        empty_mix();
        // Index 0; the edited element is index 1, and the undo check below covers this neighbour's
        // bytes too.
        placed();  // a neighbour that must stay as it is
        const TrvElemRecord original = placed();
        const auto before = core::read_elements();
        ElementEditing edit = editing(original);
        c.edit(edit);
        core::ScriptedPrompter prompter;
        // No answers are scripted, so any prompt the write raised would be unexpected; the next
        // line checks that none was asked.
        ASSERT_TRUE(core::write_element(prompter, 1, edit.element()));
        EXPECT_TRUE(prompter.questions().empty());

        const TrvElemRecord e = core::read_elements()[1];
        const Expected& x = c.expected;
        EXPECT_EQ(std::uint32_t{e.begin_in_sound}, x.left);
        EXPECT_EQ(std::uint32_t{e.end_in_sound}, x.right);
        EXPECT_EQ(int{e.fine_start}, x.fine_start);
        EXPECT_EQ(int{e.fine_end}, x.fine_end);
        EXPECT_EQ((std::array<std::uint32_t, 2>{e.volume_time[0], e.volume_time[1]}), x.level_points);
        EXPECT_EQ((std::array<std::uint32_t, 2>{e.pan_time[0], e.pan_time[1]}), x.balance_points);
        EXPECT_EQ((std::array<int, 4>{e.volume_level[0], e.volume_level[1], e.volume_level[2], e.volume_level[3]}),
                  x.levels);
        EXPECT_EQ((std::array<int, 4>{e.pan_level[0], e.pan_level[1], e.pan_level[2], e.pan_level[3]}), x.balances);
        // The sync point is read from the editor, since none of the record fields checked here
        // holds it.
        EXPECT_EQ(edit.sync_point(), x.sync);
        EXPECT_EQ(std::uint32_t{e.start}, placed_at);
        // The timeline end moves by the new span, e.g. limits 0..30 give end 2030.
        EXPECT_EQ(std::uint32_t{e.end}, placed_at + x.right - x.left);

        // A single undo must restore the whole table, including the neighbour, byte for byte.
        ASSERT_EQ(trvUndoRedo(0), 0);
        EXPECT_TRUE(same_bytes(core::read_elements(), before));
    }
}

// With ratio 2000, limits and envelope times stay in sound time: the right limit is 500, and level
// point 2 asked for 800 stops at 490. Only real_end shows the stretch: 2000 + 500 * 2000 / 1000 =
// 3000.
TEST_F(ElementEditingTest, AStretchedElementsLimitsAreSoundTime) {
    const TrvElemRecord original = placed(2000);
    ElementEditing edit = editing(original);
    edit.set_right_limit(500);
    edit.move_point(EnvelopeKind::level, 2, 800);
    core::ScriptedPrompter prompter;
    ASSERT_TRUE(core::write_element(prompter, 0, edit.element()));
    const TrvElemRecord e = core::read_elements()[0];
    EXPECT_EQ(std::uint32_t{e.end_in_sound}, 500u);
    EXPECT_EQ(std::uint32_t{e.volume_time[1]}, 490u);
    EXPECT_EQ(std::uint32_t{e.end}, placed_at + 500);
    EXPECT_EQ(std::uint32_t{e.real_end}, placed_at + 1000);
}

TEST_F(ElementEditingTest, ALockedOrMissingElementIsNotWritten) {
    const TrvElemRecord original = placed();
    // Locked in the table after the editor copied the record, so the refusal has to come from the
    // element's flags in the table, not from the edited values.
    ASSERT_EQ(trvSetElemFlags(trv_flag_locked, 0), 0);
    const auto before = core::read_elements();
    ElementEditing edit = editing(original);
    // A real change, so a refusal cannot be put down to there being nothing to write.
    edit.set_left_limit(300);
    struct Case {
        const char* element;
        std::int32_t index;
        std::string message;
    };
    // Index 1 lies past the one-element table.
    const Case cases[] = {{"locked", 0, std::string(core::text::element_locked)},
                          {"past the table", 1, core::engine_error_text(trv::err_element_not_found)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        core::ScriptedPrompter prompter;
        // Dismisses the single message each refusal shows.
        prompter.answer(core::Button::ok);
        EXPECT_FALSE(core::write_element(prompter, c.index, edit.element()));
        EXPECT_EQ(prompter.messages(), std::vector<std::string>{c.message});
        EXPECT_TRUE(same_bytes(core::read_elements(), before));
        EXPECT_EQ(trvUndoRedoStatus() & 1u, 0u);  // no undo point was taken
    }
}

using Step = core::ElementValues::Step;

// Element indexes 0, 2 and 3 are on track 1, with 3 locked; index 1 is on track 2. Titles number
// elements and tracks from 1, hence "Element 3 - Track 2" for index 2. Stepping goes 0, 2, 0, 2, 3
// and skips index 1. An answer equal to the current values is not written, so only two writes
// happen. The locked element's answer only produces the locked message.
TEST_F(ElementEditingTest, TheElementDialogWritesEachElementItChangesAndStepsAlongItsTrack) {
    place({{1, 0, 0}, {2, 0, 0}, {1, 3000, 0}, {1, 6000, trv_flag_locked}});
    const auto before = core::read_elements();
    core::ScriptedPrompter prompter;
    prompter.answer_dialog(core::ElementValues{"Intro", 100, 0, 64, 64, Step::next});
    prompter.answer_dialog(core::ElementValues{"Verse long name", 128, 128, 0, 200, Step::previous});
    prompter.answer_dialog(core::ElementValues{"Intro", 100, 0, 64, 64, Step::next});  // unchanged: not written
    prompter.answer_dialog(core::ElementValues{"Verse long", 128, 128, 0, 128, Step::next});  // as it is now
    prompter.answer_dialog(core::ElementValues{"Locked", 128, 128, 64, 64, Step::none});
    prompter.answer(core::Button::ok);
    std::vector<std::int32_t> shown;
    EXPECT_TRUE(core::edit_element_fields(prompter, 0, [&](std::int32_t i) { shown.push_back(i); }));

    EXPECT_EQ(shown, (std::vector<std::int32_t>{0, 2, 0, 2, 3}));
    std::vector<std::string> titles;
    for (const auto& q : prompter.questions()) titles.push_back(q.text);
    EXPECT_EQ(titles, (std::vector<std::string>{"Mix Element 1 - Track 2", "Mix Element 3 - Track 2",
                                                "Mix Element 1 - Track 2", "Mix Element 3 - Track 2",
                                                "Mix Element 4 - Track 2", std::string(core::text::element_locked)}));
    EXPECT_TRUE(prompter.all_answered());
    EXPECT_FALSE(prompter.any_unexpected());
    const auto after = core::read_elements();
    EXPECT_EQ(core::element_values(after[0]), (core::ElementValues{"Intro", 100, 0, 64, 64}));
    EXPECT_EQ(core::element_values(after[2]), (core::ElementValues{"Verse long", 128, 128, 0, 128}));
    // "Verse long name" is cut to element_name_length, which is why the fourth answer, "Verse
    // long", counts as unchanged. Balance 200 is held to 128.
    EXPECT_EQ(core::element_name(after[2]).size(), core::element_name_length);
    for (std::size_t untouched : {1u, 3u})
        EXPECT_TRUE(same_bytes({after[untouched]}, {before[untouched]})) << untouched;
    // Two writes, two undo points.
    ASSERT_EQ(trvUndoRedo(0), 0);
    // Two writes took two undo points, so two undos are needed to get back to the starting table.
    ASSERT_EQ(trvUndoRedo(0), 0);
    EXPECT_TRUE(same_bytes(core::read_elements(), before));
}

// Starts at index 1, the only element on track 2, so stepping to the previous one finds nothing.
// Either way exactly one dialog is shown and nothing is written.
TEST_F(ElementEditingTest, TheElementDialogCancelledOrSteppingNowhereWritesNothing) {
    place({{1, 0, 0}, {2, 0, 0}});
    const auto before = core::read_elements();
    struct Case {
        const char* answer;
        std::optional<core::ElementValues> values;
        bool expected;
    };
    const Case cases[] = {{"cancel", std::nullopt, true},
                          {"a step to no element", core::ElementValues{"Solo", 1, 2, 3, 4, Step::previous}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        core::ScriptedPrompter prompter;
        if (c.values) prompter.answer_dialog(*c.values);
        else prompter.cancel_dialog<core::ElementValues>();
        EXPECT_FALSE(core::edit_element_fields(prompter, 1, [](std::int32_t) {}));
        EXPECT_EQ(prompter.questions().size(), 1u);
        // The cancel case expects the prompter to report nothing unscripted; the step case expects
        // it to report something.
        EXPECT_EQ(!prompter.any_unexpected(), c.expected);
        EXPECT_TRUE(same_bytes(core::read_elements(), before));
    }
}

// Each range is one sample short of 10 ms at its frequency: 44100 / 100 - 1 = 440, 48000 gives
// 479, 32000 gives 319. The end range is the same, negated.
TEST(FineOffsets, RangesFollowTheWorkFrequency) {
    struct Case {
        std::uint32_t frequency;
        core::OffsetRange start, end;
    };
    for (const Case& c : {Case{44100, {0, 440}, {-440, 0}}, Case{48000, {0, 479}, {-479, 0}},
                          Case{32000, {0, 319}, {-319, 0}}}) {
        SCOPED_TRACE(c.frequency);
        const core::OffsetRange start = core::fine_start_range(c.frequency);
        const core::OffsetRange end = core::fine_end_range(c.frequency);
        EXPECT_EQ(std::pair(start.low, start.high), std::pair(c.start.low, c.start.high));
        EXPECT_EQ(std::pair(end.low, end.high), std::pair(c.end.low, c.end.high));
    }
    TrvElemRecord e{};
    e.end_in_sound = 1000;
    ElementEditing edit(e, 0, 1000, work_frequency);
    // Values just outside either range are refused, and a refused value leaves the record
    // untouched, as the next check shows.
    for (int refused : {-1, 441}) EXPECT_FALSE(edit.set_fine_start(refused)) << refused;
    for (int refused : {1, -441}) EXPECT_FALSE(edit.set_fine_end(refused)) << refused;
    EXPECT_EQ(int{edit.element().fine_start}, 0);
    EXPECT_TRUE(edit.set_fine_start(440));
    EXPECT_TRUE(edit.set_fine_end(-440));
    // Exact text of the range note shown with the fine end field, line breaks included.
    EXPECT_EQ(core::text::value_range_text(-440, 0), "\nValue range is \n-440 to 0 !");
}

TEST(ElementView, GoToCentresTheTargetWithinTheSound) {
    TrvElemRecord e{};
    e.begin_in_sound = 500;
    e.end_in_sound = 900;
    // Limits 500 and 900 in a 1000 ms sound.
    const ElementEditing edit(e, 500, 1000, work_frequency);
    struct Case {
        core::GoTo target;
        std::uint32_t view, start;
    };
    // view_start centres the target in the view and then clamps the start to 0..length - view. The
    // right limit 900 with view 400 gives 700, clamped to 600. The left limit 500 with view 100
    // gives 450. A view of 3000 is longer than the sound, so the start is 0.
    const Case cases[] = {{core::GoTo::start, 400, 0},         {core::GoTo::end, 400, 600},
                          {core::GoTo::left_limit, 400, 300},  {core::GoTo::right_limit, 400, 600},
                          {core::GoTo::left_limit, 100, 450},  {core::GoTo::end, 3000, 0},
                          {core::GoTo::right_limit, 1000, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(edit.view_start(c.target, c.view), c.start) << int(c.target) << " view " << c.view;
}

// A 20 ms sound is shorter than the 30 ms shortest stretch, so both limits stay at 0 and 20. The
// sync point still keeps 10 ms before the right limit, so 18 becomes 10.
TEST(ElementLimits, ASoundShorterThanTheShortestStretchIsUsedWhole) {
    TrvElemRecord e{};
    e.end_in_sound = 20;
    ElementEditing edit(e, 0, 20, work_frequency);
    edit.set_left_limit(15);
    EXPECT_EQ(edit.left_limit(), 0u);
    EXPECT_EQ(edit.right_limit(), 20u);
    edit.set_right_limit(5);
    EXPECT_EQ(edit.right_limit(), 20u);
    edit.set_sync_point(18);
    EXPECT_EQ(edit.sync_point(), 10u);
}

}  // namespace
