// The Edit commands' changes of the selected elements on the real engine:
// what the element table holds afterwards, that one undo brings it back
// byte for byte, the changes refused before anything is touched, and the
// element clipboard across mixes.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "core/element_clipboard.h"
#include "core/element_commands.h"
#include "core/element_edits.h"
#include "core/prompts.h"
#include "core/sounds.h"
#include "core/strings.h"
#include "core/undo_names.h"
#include "element_table_fixture.h"
#include "trv_errors.h"
#include "trvmix32.h"

namespace {

using app_test::Indexes;
using app_test::Placed;
namespace text = core::text;

using Layout = std::vector<std::pair<std::uint16_t, std::uint32_t>>;  // track, start of each element

// Shorthand for the engine's lock flag, combined with trv_flag_selected in the placements below.
constexpr std::uint16_t locked = trv_flag_locked;

// Track 0 at 0, track 1 at 1500 and (locked) 3000, track 2 at 5000, and one
// element on track 130, below the grid's last row; each a second long.
const std::initializer_list<Placed> small_mix{{0, 0, 0}, {1, 1500, 0}, {1, 3000, locked}, {2, 5000, 0}, {130, 0, 0}};
// Mirrors small_mix in placement order, so entry i is the element the cases select as index i.
const Layout small_layout{{0, 0}, {1, 1500}, {1, 3000}, {2, 5000}, {130, 0}};

// Track and start of every element, in table order.
Layout layout() {
    Layout result;
    for (const TrvElemRecord& e : core::read_elements()) result.emplace_back(std::uint16_t{e.track}, std::uint32_t{e.start});
    return result;
}

// Copies layout, puts each moved index at its new track and start, and appends added at the end,
// as the expectations place new elements after the old; e.g. with(small_layout, {{1, {1, 0}}})
// moves only the element at 1500 to 0.
Layout with(Layout layout, std::initializer_list<std::pair<std::size_t, std::pair<std::uint16_t, std::uint32_t>>> moved,
            const Layout& added = {}) {
    for (const auto& [index, place] : moved) layout[index] = place;
    layout.insert(layout.end(), added.begin(), added.end());
    return layout;
}

// The second and third point times and the four levels of a volume or pan envelope; the defaulted
// == lets EXPECT_EQ compare them, and operator<< below prints them on failure.
struct Envelope {
    std::uint32_t second, third;
    std::array<int, 4> levels;
    bool operator==(const Envelope&) const = default;
};
Envelope volume(const TrvElemRecord& e) {
    return {e.volume_time[0], e.volume_time[1], {e.volume_level[0], e.volume_level[1], e.volume_level[2], e.volume_level[3]}};
}
Envelope balance(const TrvElemRecord& e) {
    return {e.pan_time[0], e.pan_time[1], {e.pan_level[0], e.pan_level[1], e.pan_level[2], e.pan_level[3]}};
}
// Begin and end in the sound.
std::pair<std::uint32_t, std::uint32_t> in_sound(const TrvElemRecord& e) {
    const std::uint32_t begin = e.begin_in_sound;
    const std::uint32_t end = e.end_in_sound;
    return {begin, end};
}
std::pair<std::uint32_t, std::uint32_t> on_timeline(const TrvElemRecord& e) {
    const std::uint32_t start = e.start;
    const std::uint32_t end = e.end;
    return {start, end};
}
std::ostream& operator<<(std::ostream& out, const Envelope& e) {
    return out << e.second << "," << e.third << " [" << e.levels[0] << " " << e.levels[1] << " " << e.levels[2] << " "
               << e.levels[3] << "]";
}

class ElementCommandsTest : public app_test::ElementTableTest {
protected:
    // Applies the change after its undo point, then checks that one undo
    // brings the table back as it was.
    void apply_and_undo(const core::TableChange& change, const std::function<void()>& check) {
        const auto before = core::read_elements();
        core::ScriptedPrompter prompter;
        ASSERT_TRUE(core::undoable_change(prompter, [&] { return core::apply(change); }));
        check();
        ASSERT_EQ(trvUndoRedo(0), 0);
        EXPECT_TRUE(same_bytes(core::read_elements(), before));
        EXPECT_TRUE(prompter.questions().empty());
    }
    // at() throws on an index past the end, which fails the test instead of reading past the
    // table.
    static TrvElemRecord element(std::size_t index) { return core::read_elements().at(index); }
};

TEST_F(ElementCommandsTest, PlacingCommandsMoveTheUnlockedSelectionAndOneUndoRestoresIt) {
    struct Case {
        const char* command;
        Indexes selected;
        std::function<core::TableChange()> plan;
        Layout after;
    };
    using core::AlignMode;
    using core::MoveValues;
    // Each element lasts 1000 ms. Duplicating {0, 1} to 10000 keeps their 1500 ms distance. Moving
    // earlier by 5000 is cut to 1500, which brings the earliest, at 1500, to 0 and the other from
    // 5000 to 3500. Right align puts every end at the latest end, 6000, or at 4000 when the locked
    // element at 3000 ends last. Spacing 0 to 5000 over four places the second at 5000 / 3 = 1666,
    // while the locked one stays.
    const Case cases[] = {
        {"duplicate to a time", {0, 1}, [] { return core::duplicate_selection(10000); },
         with(small_layout, {}, {{0, 10000}, {1, 11500}})},
        {"duplicate copies locked ones, earlier than 0 stops at 0", {1, 2}, [] { return core::duplicate_selection(0); },
         with(small_layout, {}, {{1, 0}, {1, 1500}})},
        {"duplicate leaves the track below the grid out", {3, 4}, [] { return core::duplicate_selection(100); },
         with(small_layout, {}, {{2, 100}})},
        {"move later and down, the locked one stays", {0, 1, 2}, [] { return core::move_selection({500, false, 1}); },
         with(small_layout, {{0, {1, 500}}, {1, {2, 2000}}})},
        {"move earlier stops where the earliest reaches 0", {1, 3}, [] { return core::move_selection({5000, true, 0}); },
         with(small_layout, {{1, {1, 0}}, {3, {2, 3500}}})},
        {"move up stops at track 0", {1, 3}, [] { return core::move_selection({0, false, -5}); },
         with(small_layout, {{1, {0, 1500}}, {3, {1, 5000}}})},
        {"move down stops at track 127", {3}, [] { return core::move_selection({0, false, 200}); },
         with(small_layout, {{3, {127, 5000}}})},
        {"left align", {0, 1, 3}, [] { return core::align_selection(AlignMode::left); },
         with(small_layout, {{1, {1, 0}}, {3, {2, 0}}})},
        {"right align", {0, 1, 3}, [] { return core::align_selection(AlignMode::right); },
         with(small_layout, {{0, {0, 5000}}, {1, {1, 5000}}})},
        {"right align on a locked element's end", {1, 2}, [] { return core::align_selection(AlignMode::right); },
         with(small_layout, {{1, {1, 3000}}})},
        {"space equally keeps the first and the last", {0, 1, 2, 3},
         [] { return core::align_selection(AlignMode::space_equally); }, with(small_layout, {{1, {1, 1666}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Each case rebuilds the mix from small_mix and sets its own selection.
        empty_mix();
        place(small_mix);
        select(c.selected);
        apply_and_undo(c.plan(), [&] {
            EXPECT_EQ(layout(), c.after);
            // Only the element that started locked is locked afterwards, whatever was duplicated.
            EXPECT_EQ(with_flag(locked), Indexes{2}) << "copies are unlocked";
        });
    }
}

TEST_F(ElementCommandsTest, TransformKeepsTheStretchWithinTheNewSound) {
    // A two-channel sound of 22050 frames, 500 ms at 44100 Hz.
    const std::uint32_t short_sound = sound_of("short.wav", std::vector<std::int16_t>(22050 * 2, 9000));  // 500 ms
    place({{0, 0, trv_flag_selected}, {1, 2000, trv_flag_selected}, {2, 4000, trv_flag_selected | locked}});
    // Element 1 is made to begin 700 ms into its sound, with volume points at 800 and 900, and its
    // selected flag is set again after the update.
    TrvElemRecord late = element(1);
    late.begin_in_sound = 700;
    late.volume_time[0] = 800;
    late.volume_time[1] = 900;
    ASSERT_EQ(trvUpdateElemDirect(late, 1, 1), 0);
    ASSERT_EQ(trvSetElemFlags(trv_flag_selected, 1), 0);

    apply_and_undo(core::transform_selection(short_sound), [&] {
        const TrvElemRecord cut = element(0);
        EXPECT_EQ(std::uint32_t{cut.sound}, short_sound);
        // Cut to the 500 ms sound: the second volume point stays at 330, and the third, 660, is
        // brought to the end at 500.
        EXPECT_EQ(in_sound(cut), std::pair(0u, 500u));
        EXPECT_EQ(on_timeline(cut), std::pair(0u, 500u));
        EXPECT_EQ(volume(cut), (Envelope{330, 500, {128, 128, 128, 128}}));
        // Wholly past the end: the same length from the begin of the sound,
        // the envelope moved along.
        const TrvElemRecord moved = element(1);
        // It ran from 700 to 1000 in its sound, so 300 ms remain, from 0; its points at 800 and
        // 900 move back by 700 to 100 and 200.
        EXPECT_EQ(in_sound(moved), std::pair(0u, 300u));
        EXPECT_EQ(on_timeline(moved), std::pair(2000u, 2300u));
        EXPECT_EQ(volume(moved), (Envelope{100, 200, {128, 128, 128, 128}}));
        EXPECT_EQ(std::uint32_t{element(2).sound}, sound_);  // locked
    });
}

TEST_F(ElementCommandsTest, LevelsAndBalancesFollowTheRampOverTheSelection) {
    struct Case {
        const char* change;
        core::LevelsValues values;
        Envelope first_volume;
        Envelope first_balance;
    };
    // A default ramp leaves that envelope as it is.
    const core::EnvelopeRamp keep{};
    const Envelope flat_volume{330, 660, {128, 128, 128, 128}};
    const Envelope flat_balance{330, 660, {64, 64, 64, 64}};
    // In the fade the level falls from 128 at 0 to 0 at 2500, rounded: 128 − 128 × 330 / 2500 ≈
    // 111, then 94 and 77 at 660 and 1000. The left-to-right balance rises the same way to 17, 34
    // and 51. Halving gives 64, raising by half stops at 128, and a centred balance has no
    // distance to scale.
    const Case cases[] = {
        {"one level everywhere", {{true, false, 40, 40}, keep}, {330, 660, {40, 40, 40, 40}}, flat_balance},
        // The selection runs from 0 to 2500: the points at 0, 330, 660 and 1000.
        {"a fade over the selection", {{true, false, 128, 0}, keep}, {330, 660, {128, 111, 94, 77}}, flat_balance},
        {"a level halved", {{true, true, -50, -50}, keep}, {330, 660, {64, 64, 64, 64}}, flat_balance},
        {"a level raised stops at 128", {{true, true, 50, 50}, keep}, flat_volume, flat_balance},
        {"balance set left to right", {keep, {true, false, 0, 128}}, flat_volume, {330, 660, {0, 17, 34, 51}}},
        {"a centred balance stays centred", {keep, {true, true, 100, 100}}, flat_volume, flat_balance},
        {"a balance value below 0 stops at 0", {keep, {true, false, -20, -20}}, flat_volume, {330, 660, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        empty_mix();
        // All three are selected; the locked one must keep its flat volume.
        place({{0, 0, 0}, {1, 1500, 0}, {2, 0, locked}});
        select({0, 1, 2});
        apply_and_undo(core::change_levels(c.values), [&] {
            EXPECT_EQ(volume(element(0)), c.first_volume);
            EXPECT_EQ(balance(element(0)), c.first_balance);
            EXPECT_EQ(volume(element(2)), flat_volume);  // locked
        });
    }

    // Relative balances scale the distance from the centre.
    empty_mix();
    place({{0, 0, trv_flag_selected}});
    TrvElemRecord right = element(0);
    right.pan_level[0] = 96;
    right.pan_level[3] = 32;
    ASSERT_EQ(trvUpdateElemDirect(right, 0, 1), 0);
    // Raising the distance from 64 by half turns 96 into 112 and 32 into 16; the points at 64
    // stay.
    apply_and_undo(core::change_levels({{}, {true, true, 50, 50}}),
                   [&] { EXPECT_EQ(balance(element(0)), (Envelope{330, 660, {112, 64, 64, 16}})); });
}

TEST_F(ElementCommandsTest, TempoRetimesStartsAndStretchesOrIsRefusedWhole) {
    struct Case {
        const char* change;
        core::TempoValues tempo;
        Layout after;
        std::uint16_t ratio_after;
        std::string_view refusal;
    };
    // Starts scale by old tempo / new tempo: 120 to 60 doubles 1500 and 5000 to 3000 and 10000
    // and, when stretched, the ratio to 2000; 100 to 200 halves them to 750 and 2500 and the ratio
    // to 500. 120 to 20 would need 6000, above 4000. The locked element at 3000 stays.
    const Case cases[] = {
        {"half the tempo, stretched", {120, 60, true}, with(small_layout, {{1, {1, 3000}}, {3, {2, 10000}}}), 2000, {}},
        {"half the tempo, starts only", {120, 60, false}, with(small_layout, {{1, {1, 3000}}, {3, {2, 10000}}}), 1000,
         {}},
        {"twice the tempo", {100, 200, true}, with(small_layout, {{1, {1, 750}}, {3, {2, 2500}}}), 500, {}},
        {"a stretch beyond 4000 is refused", {120, 20, true}, small_layout, 1000, text::stretch_out_of_range},
        {"a tempo of 0 is refused", {0, 120, true}, small_layout, 1000, text::not_allowed_value},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        empty_mix();
        place(small_mix);
        select({0, 1, 2, 3});
        const core::Plan plan = core::retime_selection(c.tempo);
        EXPECT_EQ(plan.refusal, c.refusal);
        // A refused plan carries no change, so nothing is applied.
        if (plan.refused()) {
            EXPECT_TRUE(plan.change.empty());
            continue;
        }
        apply_and_undo(plan.change, [&] {
            EXPECT_EQ(layout(), c.after);
            EXPECT_EQ(std::uint16_t{element(1).stretch_ratio}, c.ratio_after);
            EXPECT_EQ(std::uint16_t{element(2).stretch_ratio}, 1000);  // locked
        });
    }
}

TEST_F(ElementCommandsTest, CrossfadePlacesTheFadesInTheSoundThroughTheStretch) {
    struct Case {
        const char* pair;
        std::initializer_list<Placed> elements;
        std::uint16_t later_ratio;
        std::string_view refusal;
        Envelope earlier_after;
        Envelope later_after;
    };
    const std::uint16_t both = trv_flag_selected;
    const Envelope untouched{330, 660, {128, 128, 128, 128}};
    // In the first case the elements, 1000 ms each, overlap from 600 to 1000: the earlier's fade
    // starts at 600 and its last level is 0, and the later's third point, 400, is where the
    // overlap ends in its sound. At ratio 2000 those 400 ms of timeline are 200 ms of sound, which
    // halves its points. An overlap of 30 ms passes and 25 ms is refused; at ratio 250 the later
    // lasts from 200 to 450, inside the earlier; one starting at 1000 only touches it.
    const Case cases[] = {
        {"an overlap of 400 ms", {{0, 0, both}, {3, 600, both}}, 1000, {}, {600, 800, {128, 128, 91, 0}},
         {200, 400, {0, 91, 128, 128}}},
        {"the later one given first", {{3, 600, both}, {0, 0, both}}, 1000, {}, {200, 400, {0, 91, 128, 128}},
         {600, 800, {128, 128, 91, 0}}},
        // Twice as long on the timeline: its fade points lie half as far into its sound.
        {"the later one stretched", {{0, 0, both}, {3, 600, both}}, 2000, {}, {600, 800, {128, 128, 91, 0}},
         {100, 200, {0, 91, 128, 128}}},
        {"the shortest overlap", {{0, 0, both}, {3, 970, both}}, 1000, {}, {970, 980, {128, 128, 91, 0}},
         {20, 30, {0, 91, 128, 128}}},
        {"too short an overlap", {{0, 0, both}, {3, 975, both}}, 1000, text::overlap_too_short, untouched, untouched},
        {"one inside the other", {{0, 0, both}, {3, 200, both}}, 250, text::elements_do_not_cross, untouched,
         untouched},
        {"apart", {{0, 0, both}, {3, 1000, both}}, 1000, text::elements_do_not_cross, untouched, untouched},
        {"one selected", {{0, 0, both}, {3, 600, 0}}, 1000, text::two_elements_needed, untouched, untouched},
        {"the earlier one locked", {{0, 0, both | locked}, {3, 600, both}}, 1000, {}, untouched,
         {200, 400, {0, 91, 128, 128}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair);
        empty_mix();
        place(c.elements);
        TrvElemRecord later = element(1);
        later.stretch_ratio = c.later_ratio;
        ASSERT_EQ(trvUpdateElemDirect(later, 1, 1), 0);
        // The second element's flags from the case are written again after the update, which is
        // how one case leaves it unselected.
        ASSERT_EQ(trvSetElemFlags(c.elements.begin()[1].flags, 1), 0);
        const core::Plan plan = core::crossfade_selection();
        EXPECT_EQ(plan.refusal, c.refusal);
        // Refused cases run through apply_and_undo too, expecting both envelopes untouched.
        apply_and_undo(plan.change, [&] {
            EXPECT_EQ(volume(element(0)), c.earlier_after);
            EXPECT_EQ(volume(element(1)), c.later_after);
        });
    }
}

TEST_F(ElementCommandsTest, SplitReplacesEachElementByThePiecesBetweenItsGaps) {
    // Loud to 1000 ms, quiet to 1500, loud to 2000, quiet to 2100, loud to 3000.
    std::vector<std::int16_t> samples;
    // Each segment holds ms × 441 / 10 frames, 44.1 per ms, of two samples each, so 1000 ms gives
    // 88200 samples. The 100 ms of zeros at 2000 is the short gap.
    for (auto [ms, level] : {std::pair{1000, 6000}, {500, 10}, {500, 6000}, {100, 0}, {900, 6000}})
        samples.insert(samples.end(), static_cast<std::size_t>(ms) * 441 / 10 * 2, static_cast<std::int16_t>(level));
    const std::uint32_t gappy = sound_of("gappy.wav", samples);
    const std::uint32_t silent = sound_of("silent.wav", std::vector<std::int16_t>(44100 * 2, 0));
    using Pieces = std::vector<std::array<std::uint32_t, 4>>;  // start, end, begin and end in the sound
    struct Case {
        const char* element;
        std::uint32_t sound;
        std::uint16_t ratio;
        core::SplitValues split;
        std::uint16_t flags;
        Pieces after;
    };
    const std::uint16_t chosen = trv_flag_selected;
    // At threshold -40 the two quiet stretches, 1000 to 1500 and 2000 to 2100, are gaps; a second
    // value of 200 drops the 100 ms one, and 50 keeps it. Stretched twice, every timeline distance
    // from 10000 doubles, giving 12000, 13000 and 16000. With no part above the threshold the
    // element goes and nothing is left; locked or unselected ones stay whole.
    const Case cases[] = {
        {"two gaps, one too short", gappy, 1000, {-40, 200}, chosen,
         {{10000, 11000, 0, 1000}, {11500, 13000, 1500, 3000}}},
        {"two gaps", gappy, 1000, {-40, 50}, chosen,
         {{10000, 11000, 0, 1000}, {11500, 12000, 1500, 2000}, {12100, 13000, 2100, 3000}}},
        {"stretched twice as long", gappy, 2000, {-40, 200}, chosen,
         {{10000, 12000, 0, 1000}, {13000, 16000, 1500, 3000}}},
        {"a threshold above the loud parts", gappy, 1000, {-6, 200}, chosen, {}},
        {"locked", gappy, 1000, {-40, 200}, chosen | locked, {{10000, 13000, 0, 3000}}},
        {"not selected", gappy, 1000, {-40, 200}, 0, {{10000, 13000, 0, 3000}}},
        {"quiet all along", silent, 1000, {-40, 200}, chosen, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        empty_mix();
        // trvInitEditElem answers 1 here, where the other engine calls answer 0; the element is
        // then set to start at 10000 with fine_start 3.
        TrvElemRecord e{};
        ASSERT_EQ(trvInitEditElem(&e, c.sound, 0), 1);
        e.start = 10000;
        // The element lasts as long as its sound, 3000 ms for gappy.wav.
        e.end = 10000 + e.end_in_sound;
        e.stretch_ratio = c.ratio;
        e.fine_start = 3;
        ASSERT_EQ(trvAddElemDirect(e), 0);
        ASSERT_EQ(trvSetElemFlags(c.flags, 0), 0);
        const core::Plan plan = core::split_selection(c.split, false);
        ASSERT_FALSE(plan.refused());
        apply_and_undo(plan.change, [&] {
            Pieces pieces;
            for (const TrvElemRecord& piece : core::read_elements()) {
                pieces.push_back({piece.start, piece.real_end, piece.begin_in_sound, piece.end_in_sound});
                const std::uint32_t begin = piece.begin_in_sound;
                const std::uint32_t end = piece.end_in_sound;
                // Every piece keeps its volume points inside its own part of the sound.
                EXPECT_TRUE(begin <= piece.volume_time[0] && piece.volume_time[0] <= piece.volume_time[1] &&
                            piece.volume_time[1] <= end);
                // Only the piece that begins at 0 in the sound keeps fine_start 3.
                EXPECT_EQ(std::int16_t{piece.fine_start}, begin == 0 ? 3 : 0);
            }
            EXPECT_EQ(pieces, c.after);
        });
    }
}

TEST_F(ElementCommandsTest, LockingTogglesAndTimeStretchSetsTheUnlocked) {
    place(small_mix);
    select({0, 2, 4});
    // The selected 0 becomes locked and 2, locked before, unlocked; 4, on track 130, stays as it
    // is.
    ASSERT_EQ(core::toggle_locks(), 0);
    EXPECT_EQ(with_flag(locked), (Indexes{0}));  // the one below the grid is no part of the selection

    select({0, 1, 3});
    // 4001 is one above the highest ratio accepted.
    const core::Plan refused = core::stretch_selection({4001, 2});
    EXPECT_EQ(refused.refusal, text::stretch_out_of_range);
    apply_and_undo(core::stretch_selection({2500, 3}).change, [&] {
        const TrvElemRecord stretched = element(1);
        EXPECT_EQ(std::uint16_t{stretched.stretch_ratio}, 2500);
        EXPECT_EQ(std::uint8_t{stretched.stretch_mode}, 3);
        // The element at 1500, 1000 ms long, lasts 2500 ms at ratio 2500, so it really ends at
        // 4000.
        EXPECT_EQ(std::uint32_t{stretched.real_end}, 1500u + 2500u);
        EXPECT_EQ(std::uint16_t{element(3).stretch_ratio}, 2500);
        EXPECT_EQ(std::uint16_t{element(0).stretch_ratio}, 1000);  // locked
    });
    core::ScriptedPrompter prompter;
    // This stretch is kept, outside apply_and_undo, so the next change starts from ratio 2500.
    ASSERT_TRUE(core::undoable_change(prompter, [] { return core::apply(core::stretch_selection({2500, 3}).change); }));
    // Back to the natural length: the mode goes back to 0.
    apply_and_undo(core::stretch_selection({1000, 3}).change, [&] {
        EXPECT_EQ(std::uint16_t{element(1).stretch_ratio}, 1000);
        EXPECT_EQ(std::uint8_t{element(1).stretch_mode}, 0);
    });
}

TEST_F(ElementCommandsTest, AChangeThatFailsPartWayIsRolledBack) {
    place(small_mix);
    const auto before = core::read_elements();
    core::TableChange change;
    change.updates.emplace_back(0, core::read_elements()[1]);
    change.additions.push_back(core::read_elements()[0]);
    // Removing the locked element 2 fails part way; undoable_change returns false and the table
    // must be as before.
    change.removals = {1, 2};  // the locked one is refused
    core::ScriptedPrompter prompter;
    // The one scripted answer acknowledges the error message checked below.
    prompter.answer(core::Button::ok);
    EXPECT_FALSE(core::undoable_change(prompter, [&] { return core::apply(change); }));
    EXPECT_TRUE(same_bytes(core::read_elements(), before));
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{core::engine_error_text(trv::err_element_locked)});
}

TEST_F(ElementCommandsTest, PasteShiftsTracksByTheActiveTrackAndSkipsWhatFallsOffTheGrid) {
    place(small_mix);
    select({1, 2, 3});
    // Three elements from 1500 to the end of the one at 5000, which is 6000, give a span of 4500.
    const core::ElementClipboard clipboard = core::ElementClipboard::of_selection(1);
    EXPECT_EQ(clipboard.size(), 3u);
    EXPECT_EQ(clipboard.span(), 4500u);
    struct Case {
        const char* paste;
        std::uint16_t active_track;
        core::MultiPasteValues times;
        Layout added;
    };
    // Tracks move by active track − 1, so 2 puts tracks 1, 1, 2 on 2, 2, 3, while 127 would put
    // the third on 128, off the grid, and it is left out. Starts keep their distances, 0, 1500 and
    // 3500 from 10000, and three times repeats them every 6000.
    const Case cases[] = {
        {"one track down", 2, {1, 0}, {{2, 10000}, {2, 11500}, {3, 13500}}},
        {"one track up", 0, {1, 0}, {{0, 10000}, {0, 11500}, {1, 13500}}},
        {"past the last track", 127, {1, 0}, {{127, 10000}, {127, 11500}}},
        {"three times", 1, {3, 6000}, {{1, 10000}, {1, 11500}, {2, 13500}, {1, 16000}, {1, 17500}, {2, 19500},
                                       {1, 22000}, {1, 23500}, {2, 25500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paste);
        const core::ElementClipboard::Pasting pasting = clipboard.paste(10000, c.active_track, c.times);
        EXPECT_TRUE(pasting.unregistered.empty());
        apply_and_undo(pasting.change, [&] {
            EXPECT_EQ(layout(), with(small_layout, {}, c.added));
            EXPECT_EQ(with_flag(locked), (Indexes{2}));  // pasted copies are unlocked
        });
    }
    // Ten copies are asked for, but no more than multi_paste_most copies of the three elements are
    // added.
    const auto many = clipboard.paste(0, 1, {1000, 10});
    EXPECT_EQ(many.change.additions.size(), core::multi_paste_most * 3);

    // Into another mix: the sound is registered again; one whose file is
    // gone leaves its elements out.
    const std::string name = core::sound_name(sound_);
    // In an emptied mix the paste registers the sound again under the same name.
    trvClear();
    auto pasting = clipboard.paste(0, 1);
    ASSERT_TRUE(pasting.unregistered.empty());
    ASSERT_EQ(core::apply(pasting.change), 0);
    EXPECT_EQ(layout(), (Layout{{1, 0}, {1, 1500}, {2, 3500}}));
    EXPECT_EQ(core::sound_name(core::read_elements()[0].sound), name);
    trvClear();
    // With the sound's file gone, its name comes back as unregistered and the change is empty.
    std::filesystem::remove(name);
    pasting = clipboard.paste(0, 1);
    EXPECT_EQ(pasting.unregistered, std::vector<std::string>{name});
    EXPECT_TRUE(pasting.change.empty());
}

TEST_F(ElementCommandsTest, UndoNamesFollowTheChangesTheyNamed) {
    core::UndoNames names;
    core::ScriptedPrompter prompter;
    // Makes one undoable change that places an element at start, then names it.
    const auto named_change = [&](const char* name, std::uint32_t start) {
        ASSERT_TRUE(core::undoable_change(prompter, [&] {
            place({{0, start, 0}});
            return 0;
        }));
        names.changed(name);
    };
    // With no named change the items carry no name.
    EXPECT_EQ(names.undo_item(), "&Undo");
    named_change("Paste", 0);
    named_change("Move", 2000);
    EXPECT_EQ(names.undo_item(), "&Undo Move");
    select({0});  // selecting is no change
    EXPECT_EQ(names.undo_item(), "&Undo Move");
    // Undoing moves the name Move to the redo item.
    ASSERT_EQ(names.undo(), 0);
    EXPECT_EQ(names.undo_item(), "&Undo Paste");
    EXPECT_EQ(names.redo_item(), "&Redo Move");
    ASSERT_EQ(names.redo(), 0);
    EXPECT_EQ(names.undo_item(), "&Undo Move");
    EXPECT_EQ(names.redo_item(), "&Redo");

    // A change after an undo point the names do not know.
    ASSERT_EQ(core::take_undo_point(prompter), core::UndoPoint::taken);
    place({{5, 9000, 0}});
    EXPECT_EQ(names.undo_item(), "&Undo");
    ASSERT_EQ(names.undo(), 0);
    EXPECT_EQ(names.undo_item(), "&Undo Move");
    EXPECT_EQ(names.redo_item(), "&Redo");
    EXPECT_TRUE(prompter.questions().empty());
}

}  // namespace
