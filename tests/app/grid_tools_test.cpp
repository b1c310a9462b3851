// The grid's tools on the real engine's element table: what each tool and
// modifier leaves in the table, that one undo takes the table back byte for
// byte, the refusals of locked elements, and the clamps of the multiple
// insert, the edge drags and the moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "core/element_edits.h"
#include "core/grid_tools.h"
#include "core/prompts.h"
#include "core/sound_list.h"
#include "core/strings.h"
#include "trvmix32.h"

namespace {

// Short names for the engine's flag bits that the cases set and expect.
constexpr std::uint16_t selected = trv_flag_selected;
constexpr std::uint16_t locked = trv_flag_locked;
constexpr std::uint16_t real_time = trv_flag_real_time;

// An element to place. By default it is a whole second of the sound, unstretched. ratio goes to
// stretch_ratio, and the cases read 2000 as half speed, where 1000 ms of timeline hold 500 ms of
// sound.
struct Placed {
    std::uint16_t track;
    std::uint32_t start;
    std::uint16_t flags = 0;
    std::uint16_t ratio = 1000;
    std::uint32_t begin = 0;  // the stretch of the one-second sound
    std::uint32_t end = 1000;
};

// What the grid shows of an element.
struct Shape {
    std::uint16_t track;
    std::uint32_t start;
    std::uint32_t begin;
    std::uint32_t end;  // in the sound
    std::uint16_t flags = 0;
    // Only track, start, sound range and flags are compared, so equal Shapes can still differ in
    // other fields. The undo checks compare bytes to catch those.
    bool operator==(const Shape&) const = default;
};

// Google Test finds this by argument lookup to print Shapes in failure messages.
void PrintTo(const Shape& s, std::ostream* out) {
    *out << "{track " << s.track << ", start " << s.start << ", sound " << s.begin << ".." << s.end << ", flags "
         << s.flags << "}";
}

using Shapes = std::vector<Shape>;

// One sound of a second at 44100 Hz, its template element current.
class GridToolsTest : public app_test::EngineTest {
protected:
    // The insert tools take their template from the selected sound in sounds_, so SetUp fails the
    // test if the fixture's sound cannot be selected.
    void SetUp() override {
        EngineTest::SetUp();
        sounds_.refresh();
        ASSERT_TRUE(sounds_.select(sound_));
    }

    // An empty mix that keeps its sound (clearing the mix unregisters it).
    static void clear_elements() {
        // Deleting from the last index down leaves the indexes still to visit unchanged.
        for (std::int32_t i = trvGetElemNumb() - 1; i >= 0; --i) {
            trvSetElemFlags(0, i);
            trvDelElem(i);
        }
        // Neither the deletions nor an earlier case can then be undone into the next case.
        trvResetUndoRedo();
    }
    void place(std::span<const Placed> elements) const {
        for (const Placed& p : elements) {
            TrvElemRecord e{};
            // The record starts from the engine's template for the sound, and trvInitEditElem is
            // expected to return 1.
            ASSERT_EQ(trvInitEditElem(&e, sound_, 0), 1);
            e.track = p.track;
            e.start = p.start;
            e.begin_in_sound = p.begin;
            e.end_in_sound = p.end;
            e.end = p.start + p.end - p.begin;
            e.stretch_ratio = p.ratio;
            ASSERT_EQ(trvAddElemDirect(e), 0);
            // Flags go on the last index, where the appended element is expected, after it has
            // been added.
            ASSERT_EQ(trvSetElemFlags(p.flags, trvGetElemNumb() - 1), 0);
        }
    }
    // Shapes come one per record in table order, so expectations name elements by index. The new
    // parts from a split appear after all the old ones.
    static Shapes shapes() {
        Shapes result;
        for (const TrvElemRecord& e : core::read_elements())
            result.push_back({e.track, e.start, e.begin_in_sound, e.end_in_sound, e.flags});
        return result;
    }
    static bool same_bytes(const std::vector<TrvElemRecord>& a, const std::vector<TrvElemRecord>& b) {
        return std::ranges::equal(std::as_bytes(std::span(a)), std::as_bytes(std::span(b)));
    }
    // The record is zeroed first, and the result of trvGetElemInfo is not checked.
    static TrvElemRecord element(std::int32_t index) {
        TrvElemRecord e{};
        trvGetElemInfo(&e, index);
        return e;
    }
    // The four levels are returned as an array, which EXPECT_EQ can compare and print.
    static std::array<std::uint8_t, 4> volume_levels(std::int32_t index) {
        const TrvElemRecord e = element(index);
        return {e.volume_level[0], e.volume_level[1], e.volume_level[2], e.volume_level[3]};
    }

    core::SoundList sounds_;
};

using Tool = std::function<bool(core::Prompter&, const core::SoundList&)>;

// Plans against the table as it is when the tool runs, with tolerance 0, so there is no snapping.
// As the cases show, an unselected anchor moves alone.
core::MovePlan plan(std::int32_t anchor, std::int64_t time_delta, int track_delta) {
    return core::plan_move(core::read_elements(), anchor, time_delta, track_delta, 0);
}

TEST_F(GridToolsTest, EachToolLeavesItsTableAndOneUndoTakesItBack) {
    const std::string locked_text(core::text::element_locked);
    const std::string some_locked(core::text::selection_has_locked);
    struct Case {
        const char* tool;
        std::vector<Placed> mix;
        // Answers are handed to the prompter in order. Each one must be used, and no prompt may
        // come unanswered.
        std::vector<core::Button> answers;
        Tool run;
        Shapes after;  // empty: the table stays as it was
        std::vector<std::string> asked = {};
    };
    // Placed from 500 and moved back by 700, the Real Time insert would fall below 0, so it is
    // held at 0. A start edge dragged from 1000 to 100 on a range from 300 can go back only 300
    // ms, to 700 with the sound from 0. Dragged from 100 to 0, it moves 100 ms, so the sound
    // begins at 200. Dragged past the end, it stops 30 ms before 2000, at 1970 with sound 970. Alt
    // scissors at 1500 cut the element at 1400 after 100 ms and append both later halves.
    const Case cases[] = {
        {"insert at the click", {{9, 0}}, {},
         [](auto& p, auto& s) { return core::insert_element(p, s, 2500, 3, 0, false); },
         {{9, 0, 0, 1000}, {3, 2500, 0, 1000}}},
        {"insert in Real Time mode marks the element, moved back to its sync point not below 0", {{9, 0}}, {},
         [](auto& p, auto& s) { return core::insert_element(p, s, 500, 0, 700, true); },
         {{9, 0, 0, 1000}, {0, 0, 0, 1000, real_time}}},
        {"eraser", {{0, 0}, {1, 500}}, {}, [](auto& p, auto&) { return core::erase_element(p, 0); },
         {{1, 500, 0, 1000}}},
        {"eraser on a locked element", {{0, 0, locked}}, {core::Button::ok},
         [](auto& p, auto&) { return core::erase_element(p, 0); },
         {}, {locked_text}},
        {"scissors", {{2, 1000, selected}}, {}, [](auto& p, auto&) { return core::split_element(p, 0, 1400); },
         {{2, 1000, 0, 400, selected}, {2, 1400, 400, 1000, selected}}},
        {"scissors on a stretched element cut in its sound's time", {{2, 1000, 0, 2000}}, {},
         [](auto& p, auto&) { return core::split_element(p, 0, 2000); },
         {{2, 1000, 0, 500}, {2, 2000, 500, 1000}}},
        {"scissors on a locked element", {{2, 1000, locked}}, {core::Button::ok},
         [](auto& p, auto&) { return core::split_element(p, 0, 1400); }, {}, {locked_text}},
        {"scissors on an element's start do nothing", {{2, 1000}}, {},
         [](auto& p, auto&) { return core::split_element(p, 0, 1000); }, {}},
        {"scissors with Alt split all that span the time, the locked ones skipped after one question",
         {{0, 1000}, {1, 1200, locked}, {2, 1400}, {3, 3000}}, {core::Button::yes},
         [](auto& p, auto&) { return core::split_spanning(p, 1500); },
         {{0, 1000, 0, 500}, {1, 1200, 0, 1000, locked}, {2, 1400, 0, 100}, {3, 3000, 0, 1000},
          {0, 1500, 500, 1000}, {2, 1500, 100, 1000}},
         {some_locked}},
        {"scissors with Alt over a locked element, answered NO", {{0, 1000}, {1, 1200, locked}}, {core::Button::no},
         [](auto& p, auto&) { return core::split_spanning(p, 1500); }, {}, {some_locked}},
        {"move one element in time and across tracks", {{0, 1000}, {1, 1000, selected}}, {},
         [](auto& p, auto&) { return core::move_elements(p, plan(0, 500, 2), false); },
         {{2, 1500, 0, 1000}, {1, 1000, 0, 1000, selected}}},
        {"move a selected element: the whole selection goes", {{0, 1000, selected}, {1, 3000}, {5, 6000, selected}},
         {}, [](auto& p, auto&) { return core::move_elements(p, plan(0, -400, 1), false); },
         {{1, 600, 0, 1000, selected}, {1, 3000, 0, 1000}, {6, 5600, 0, 1000, selected}}},
        {"move a locked element", {{0, 1000, locked}}, {core::Button::ok},
         [](auto& p, auto&) { return core::move_elements(p, plan(0, 500, 0), false); }, {}, {locked_text}},
        {"move with Alt: the locked element goes and stays locked", {{0, 1000, locked}}, {},
         [](auto& p, auto&) { return core::move_elements(p, plan(0, 500, 1), true); },
         {{1, 1500, 0, 1000, locked}}},
        {"move a selection holding a locked element: it stays after one question",
         {{0, 1000, selected}, {1, 1000, selected | locked}}, {core::Button::yes},
         [](auto& p, auto&) { return core::move_elements(p, plan(0, 200, 0), false); },
         {{0, 1200, 0, 1000, selected}, {1, 1000, 0, 1000, selected | locked}}, {some_locked}},
        {"drag the start edge later", {{0, 1000}}, {},
         [](auto& p, auto&) { return core::drag_edge(p, {0, core::Edge::start}, 1300); }, {{0, 1300, 300, 1000}}},
        {"drag the start edge of a stretched element: its sound moves half as far", {{0, 1000, 0, 2000}}, {},
         [](auto& p, auto&) { return core::drag_edge(p, {0, core::Edge::start}, 1400); }, {{0, 1400, 200, 1000}}},
        {"drag the start edge before the start of the sound", {{0, 1000, 0, 1000, 300}}, {},
         [](auto& p, auto&) { return core::drag_edge(p, {0, core::Edge::start}, 100); }, {{0, 700, 0, 1000}}},
        {"drag the start edge before 0 on the timeline", {{0, 100, 0, 1000, 300}}, {},
         [](auto& p, auto&) { return core::drag_edge(p, {0, core::Edge::start}, 0); }, {{0, 0, 200, 1000}}},
        {"drag the start edge past the end: 30 ms remain", {{0, 1000}}, {},
         [](auto& p, auto&) { return core::drag_edge(p, {0, core::Edge::start}, 5000); }, {{0, 1970, 970, 1000}}},
        {"drag the end edge past the end of the sound", {{0, 1000, 0, 1000, 0, 600}}, {},
         [](auto& p, auto&) { return core::drag_edge(p, {0, core::Edge::end}, 9000); }, {{0, 1000, 0, 1000}}},
        {"drag the end edge of a stretched element", {{0, 1000, 0, 2000}}, {},
         [](auto& p, auto&) { return core::drag_edge(p, {0, core::Edge::end}, 2000); }, {{0, 1000, 0, 500}}},
        {"drag the end edge before the start: 30 ms remain", {{0, 1000}}, {},
         [](auto& p, auto&) { return core::drag_edge(p, {0, core::Edge::end}, 0); }, {{0, 1000, 0, 30}}},
        {"drag an edge of a locked element", {{0, 1000, locked}}, {core::Button::ok},
         [](auto& p, auto&) { return core::drag_edge(p, {0, core::Edge::end}, 1500); }, {}, {locked_text}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        clear_elements();
        place(c.mix);
        const auto before = core::read_elements();
        // Kept to show that a refused or empty edit adds no undo point.
        const std::uint32_t undo_before = trvUndoRedoStatus();
        core::ScriptedPrompter prompter;
        for (core::Button answer : c.answers) prompter.answer(answer);

        const bool changed = c.run(prompter, sounds_);
        EXPECT_EQ(prompter.messages(), c.asked);
        EXPECT_FALSE(prompter.any_unexpected());
        EXPECT_TRUE(prompter.all_answered());
        // A tool reports a change exactly when the case expects a new table.
        EXPECT_EQ(changed, !c.after.empty());
        if (c.after.empty()) {
            EXPECT_TRUE(same_bytes(core::read_elements(), before));
            EXPECT_EQ(trvUndoRedoStatus(), undo_before);  // no undo point for nothing
            continue;
        }
        EXPECT_EQ(shapes(), c.after);
        // trvUndoRedo(0) is expected to return 0. After one step the bytes must match, so a tool
        // may leave only one undo point and must restore every field, not just those in Shape.
        ASSERT_EQ(trvUndoRedo(0), 0);
        EXPECT_TRUE(same_bytes(core::read_elements(), before));
    }
}

TEST_F(GridToolsTest, ScissorsKeepTheEnvelopesOnEachSide) {
    place(std::vector<Placed>{{0, 1000}});
    TrvElemRecord e = element(0);
    // Level 100 falling to 50 at 330 ms, flat to 660 ms, then down to 0.
    const std::uint8_t levels[4] = {100, 50, 50, 0};
    std::copy(std::begin(levels), std::end(levels), e.volume_level);
    // The levels are written back over the template's envelope, whose points stay at 330 and 660
    // ms of the sound.
    ASSERT_EQ(trvUpdateElemDirect(e, 0, 1), 0);
    core::ScriptedPrompter prompter;
    // 1200 is 200 ms into the element and into its sound.
    ASSERT_TRUE(core::split_element(prompter, 0, 1200));

    // At 200 ms the line from 100 to 50 over 330 ms stands at 70.
    const TrvElemRecord first = element(0), second = element(1);
    // Both points of the first part move to the cut at 200, and every level after it takes the
    // value there, so the part ends flat.
    EXPECT_EQ(volume_levels(0), (std::array<std::uint8_t, 4>{100, 70, 70, 70}));
    EXPECT_EQ((std::array<std::uint32_t, 2>{first.volume_time[0], first.volume_time[1]}),
              (std::array<std::uint32_t, 2>{200, 200}));
    // The second part starts at the cut value and keeps its points at 330 and 660. Those times are
    // measured in the sound, not from the part's own start.
    EXPECT_EQ(volume_levels(1), (std::array<std::uint8_t, 4>{70, 50, 50, 0}));
    EXPECT_EQ((std::array<std::uint32_t, 2>{second.volume_time[0], second.volume_time[1]}),
              (std::array<std::uint32_t, 2>{330, 660}));
}

TEST_F(GridToolsTest, DraggedEdgesTakeTheEnvelopePointsTheyPassAlong) {
    place(std::vector<Placed>{{0, 1000}});  // points at 330 and 660 ms of the sound
    core::ScriptedPrompter prompter;
    // Moving the start to 1500 makes the sound begin at 500. That pulls the point at 330 along to
    // 500, while 660 stays.
    ASSERT_TRUE(core::drag_edge(prompter, {0, core::Edge::start}, 1500));
    TrvElemRecord e = element(0);
    EXPECT_EQ((std::array<std::uint32_t, 2>{e.volume_time[0], e.volume_time[1]}),
              (std::array<std::uint32_t, 2>{500, 660}));
    // 1100 lies before the new start, so the end stops 30 ms after it, at 530 in the sound, and
    // both pan points are pulled inside 500..530.
    ASSERT_TRUE(core::drag_edge(prompter, {0, core::Edge::end}, 1100));
    e = element(0);
    EXPECT_EQ((std::array<std::uint32_t, 2>{e.pan_time[0], e.pan_time[1]}), (std::array<std::uint32_t, 2>{500, 530}));
    EXPECT_EQ(std::uint32_t{e.end_in_sound}, 530u);  // 30 ms remain
}

TEST_F(GridToolsTest, MultipleInsertScalesClampsAndCapsItsCopies) {
    struct Case {
        const char* what;
        core::RepeatSettings settings;
        std::size_t copies;
        std::vector<std::uint8_t> first_levels;  // the first volume level of each of the first copies
        std::uint32_t last_start;
    };
    // Settings read as copies, percent of the previous level and spacing. At 50 % the levels run
    // 128, 64, 32, 16, and the fourth copy starts at 100 + 3 × 1500 = 4600. A count of 0 still
    // gives one copy at 100, and 100000 gives max_repeats.
    const Case cases[] = {
        {"halved each time", {4, 50, 1500}, 4, {128, 64, 32, 16}, 4600},
        {"louder than the template stops at 128", {3, 150, 1000}, 3, {128, 128, 128}, 2100},
        {"nothing left after silence", {3, 0, 1000}, 3, {128, 0, 0}, 2100},
        {"at least one copy", {0, 100, 1000}, 1, {128}, 100},
        {"at most the cap", {100000, 100, 10}, core::RepeatSettings::max_repeats, {128, 128},
         100 + 10 * (core::RepeatSettings::max_repeats - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_elements();
        place(std::vector<Placed>{{9, 0}});  // a mix to go back to
        core::ScriptedPrompter prompter;
        ASSERT_TRUE(core::insert_repeats(prompter, sounds_, 100, 4, c.settings, true));
        ASSERT_EQ(static_cast<std::size_t>(trvGetElemNumb()), c.copies + 1);
        for (std::size_t k = 0; k < c.first_levels.size(); ++k) {
            // The placed element is index 0, so the copies start at index 1.
            const auto levels = volume_levels(static_cast<std::int32_t>(k + 1));
            EXPECT_TRUE(std::ranges::all_of(levels, [&](std::uint8_t l) { return l == c.first_levels[k]; })) << k;
        }
        const TrvElemRecord last = element(trvGetElemNumb() - 1);
        EXPECT_EQ(std::uint32_t{last.start}, c.last_start);
        EXPECT_EQ(std::uint16_t{last.track}, 4);
        // Every copy lands on track 4. The last argument, true, makes the flags exactly real_time,
        // which is checked on the last copy.
        EXPECT_EQ(std::uint16_t{last.flags}, real_time);
        // One undo takes all copies away.
        ASSERT_EQ(trvUndoRedo(0), 0);
        EXPECT_EQ(trvGetElemNumb(), 1);
    }
}

TEST_F(GridToolsTest, ToolsWithoutASoundSayWhy) {
    // An empty list has no sound selected, so each tool shows its message, answered with ok, and
    // adds nothing.
    core::SoundList none;
    core::ScriptedPrompter prompter;
    prompter.answer(core::Button::ok);
    prompter.answer(core::Button::ok);
    EXPECT_FALSE(core::insert_element(prompter, none, 0, 0, 0, false));
    EXPECT_FALSE(core::insert_repeats(prompter, none, 0, 0, {}, false));
    const std::string why(core::text::no_sound_selected);
    EXPECT_EQ(prompter.messages(), (std::vector<std::string>{why, why}));
    EXPECT_EQ(trvGetElemNumb(), 0);
}

TEST_F(GridToolsTest, MovesStayOnTheGridAndSnapToTheNearestEdges) {
    // Track 0: 0..1000 and 3000..4000; the moved one on track 1 at 6000.
    place(std::vector<Placed>{{0, 0}, {0, 3000}, {1, 6000}, {126, 500, selected}, {127, 800, selected}});
    const auto elements = core::read_elements();
    struct Case {
        const char* what;
        std::int32_t anchor;
        std::int64_t time_delta;
        int track_delta;
        std::uint32_t tolerance;
        std::int64_t planned_time;
        int planned_track;
    };
    // Anchor 2 is the element at 6000 on track 1, with tolerance 50. -4970 puts its start at 1030,
    // within reach of the end at 1000, so the delta becomes -5000. -4020 puts its end at 2980,
    // which snaps to 3000. At -4900 both edges are 100 ms away. Anchors 3 and 4 carry the
    // selection on tracks 126 and 127 at 500 and 800, so track 127 caps the track delta at 0 and
    // time 500 caps the time delta at -500.
    const Case cases[] = {
        {"unsnapped", 2, -4000, -1, 0, -4000, -1},
        {"not before 0", 2, -9000, 0, 0, -6000, 0},
        {"the start snaps to the end before it", 2, -4970, -1, 50, -5000, -1},
        {"the end snaps to the start after it", 2, -4020, -1, 50, -4000, -1},
        {"out of reach: no snap", 2, -4900, -1, 50, -4900, -1},
        {"only edges of the new track count", 2, -4970, 0, 50, -4970, 0},
        {"the selection keeps to the last track", 3, 0, 5, 0, 0, 0},
        {"the selection keeps to time 0", 4, -1000, -3, 0, -500, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const core::MovePlan planned = core::plan_move(elements, c.anchor, c.time_delta, c.track_delta, c.tolerance);
        EXPECT_EQ(planned.time_delta, c.planned_time);
        EXPECT_EQ(planned.track_delta, c.planned_track);
    }
    // The search looks on track 0 only, from the given time outwards.
    const core::NearestEdges edges = core::nearest_edges(elements, 0, 2000);
    EXPECT_EQ(edges.end_before, 1000u);
    EXPECT_EQ(edges.start_after, 3000u);
    EXPECT_EQ(core::nearest_edges(elements, 0, 5000).start_after, std::nullopt);
}

TEST_F(GridToolsTest, EdgesAreCaughtNearTheirElement) {
    place(std::vector<Placed>{{0, 1000}, {0, 2000}, {1, 5000, 0, 1000, 0, 60}});
    const auto elements = core::read_elements();
    struct Case {
        int track;
        std::uint32_t time;
        std::optional<std::pair<std::int32_t, core::Edge>> edge;
    };
    // With tolerance 50, an edge is caught from either side: 990 and 1030 both find the start at
    // 1000. At 2000 the element containing the time wins, so 2010 takes index 1 and 1990 takes
    // index 0. Element 2 is only 60 ms long, so 5030 is left to its middle, while 5010 still finds
    // its start.
    const Case cases[] = {
        {0, 1030, std::pair{0, core::Edge::start}},
        {0, 990, std::pair{0, core::Edge::start}},
        {0, 1500, std::nullopt},
        // Where one ends and the next starts the one under the time wins.
        {0, 2010, std::pair{1, core::Edge::start}},
        {0, 1990, std::pair{0, core::Edge::end}},
        {0, 3040, std::pair{1, core::Edge::end}},
        // A short element keeps a middle to grab it by.
        {1, 5030, std::nullopt},
        {1, 5010, std::pair{2, core::Edge::start}},
        {2, 1000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        const auto found = core::edge_near(elements, c.track, c.time, 50);
        ASSERT_EQ(found.has_value(), c.edge.has_value());
        if (!found) continue;
        EXPECT_EQ(found->element, c.edge->first);
        EXPECT_EQ(found->edge, c.edge->second);
    }
}

TEST_F(GridToolsTest, RubberBandReplacesAddsOrTogglesItsBit) {
    // Track 0 at 0 (selected), track 1 at 2000, track 2 at 2000 (selected),
    // track 5 at 2000, track 130 at 2000.
    const std::vector<Placed> mix{{0, 0, selected}, {1, 2000}, {2, 2000, selected}, {5, 2000}, {130, 2000}};
    // Band corners come as track 2 then 1 and time 2500 then 1500. Only the elements at 2000 on
    // tracks 1 and 2, indexes 1 and 2, fall inside, so each mode counts 2.
    const core::Band band{2, 1, 2500, 1500};  // tracks 1 and 2, 1500 .. 2500, drawn either way
    struct Case {
        const char* what;
        core::BandMode mode;
        std::uint16_t flag;
        std::vector<std::uint16_t> flags_after;
    };
    // Replace clears the bit outside the band, so index 0 loses its selection. Toggle selects
    // index 1 and unselects index 2. With real_time only that bit changes, so the selected bits
    // stay as placed.
    const Case cases[] = {
        {"plain: only what is inside", core::BandMode::replace, selected, {0, selected, selected, 0, 0}},
        {"Shift: added", core::BandMode::add, selected, {selected, selected, selected, 0, 0}},
        {"Ctrl: swapped", core::BandMode::toggle, selected, {selected, selected, 0, 0, 0}},
        {"Alt: the preview bit", core::BandMode::replace, real_time,
         {selected, real_time, selected | real_time, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_elements();
        place(mix);
        EXPECT_EQ(core::select_in_band(band, c.mode, c.flag), 2u);
        std::vector<std::uint16_t> flags;
        for (const TrvElemRecord& e : core::read_elements()) flags.push_back(e.flags);
        EXPECT_EQ(flags, c.flags_after);
    }
}

}  // namespace
