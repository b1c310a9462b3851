/*
 * Checks the undo store. trvPrepareUndo snapshots the element table before an edit, trvUndoRedo(0)
 * steps back and trvUndoRedo(1) steps forward, and trvUndoRedoStatus reports which directions are
 * open. Each test builds a history with make_history and compares byte copies of the element table
 * with the copy taken after each edit. The undo level bounds how many steps back the store keeps.
 */
#include <vector>

#include "engine_fixture.h"

namespace {

// Bits of trvUndoRedoStatus.
constexpr std::uint32_t can_undo = 1;
constexpr std::uint32_t can_redo = 2;

// An element on track 1 whose sound part ends 500 in, at ratio 1000; placed at start 1000 it
// reaches 1500, the extent checked below.
TrvElemRecord element(std::uint32_t start) {
    TrvElemRecord e{};
    e.track = 1;
    e.start = start;
    e.end_in_sound = 500;
    e.stretch_ratio = 1000;
    return e;
}

class UndoTest : public EngineTest {
protected:
    using Table = std::vector<std::byte>;

    // Copies the locked bytes so a saved state does not follow later edits.
    Table table() {
        platform::memory::Locked locked{engine().model.element_table};
        auto bytes = locked.bytes();
        return {bytes.begin(), bytes.end()};
    }

    // A first element, then `edits` edits that each take a snapshot and add
    // one element; states_[k] is the table after k edits.
    void make_history(std::uint32_t level, int edits) {
        ASSERT_EQ(trvSetUndoLevel(level), level);
        ASSERT_EQ(trvAddElemDirect(element(0)), 0);
        states_ = {table()};
        for (int k = 1; k <= edits; ++k) {
            ASSERT_EQ(trvPrepareUndo(), 0);
            ASSERT_EQ(trvAddElemDirect(element(1000u * k)), 0);
            states_.push_back(table());
        }
    }

    std::vector<Table> states_;
};

// Level 3 after 5 edits undoes only as far as states_[2], and a further undo returns 0 with the
// table unchanged; redo then climbs back to the last state.
TEST_F(UndoTest, FullStoresKeepLevelUndoStepsAndRedoAllOfThem) {
    struct Case {
        std::uint32_t level;
        int edits;
    } cases[] = {{3, 5}, {1, 3}, {3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", " << c.edits << " edits");
        trvClear();
        make_history(c.level, c.edits);
        int steps = std::min<int>(c.level, c.edits);
        EXPECT_EQ(trvUndoRedoStatus(), can_undo);
        for (int k = c.edits - 1; k >= c.edits - steps; --k) {
            ASSERT_EQ(trvUndoRedo(0), 0);
            EXPECT_EQ(table(), states_[k]) << "undo to " << k;
            EXPECT_EQ(trvUndoRedoStatus() & can_redo, can_redo);
        }
        EXPECT_EQ(trvUndoRedoStatus(), can_redo);
        EXPECT_EQ(trvUndoRedo(0), 0) << "nothing left to undo";
        EXPECT_EQ(table(), states_[c.edits - steps]);
        for (int k = c.edits - steps + 1; k <= c.edits; ++k) {
            ASSERT_EQ(trvUndoRedo(1), 0);
            EXPECT_EQ(table(), states_[k]) << "redo to " << k;
        }
        EXPECT_EQ(trvUndoRedoStatus(), can_undo);
        EXPECT_EQ(trvUndoRedo(1), 0) << "nothing left to redo";
        EXPECT_EQ(table(), states_[c.edits]);
    }
}

TEST_F(UndoTest, RestoreMarksTheMixWithItsExtent) {
    make_history(3, 1);
    ASSERT_EQ(trvPrepareUndo(), 0);
    ASSERT_EQ(trvAddElemDirect(element(9000)), 0);
    // Cleared so that only the undo can set it again.
    engine().model.mix_changed = 0;
    ASSERT_EQ(trvUndoRedo(0), 0);

    // The undo drops the element at 9000, leaving those at 0 and 1000, whose end at 1500 bounds
    // the change.
    ASSERT_EQ(trvGetElemNumb(), 2);
    EXPECT_EQ(engine().model.published.latest()->elements->size(), 2u) << "playback sees the restored table";
    EXPECT_EQ(trvIsMixChanged(), 1u);
    EXPECT_EQ(engine().model.changed_begin, 0u) << "the restored mix's extent";
    EXPECT_EQ(engine().model.changed_end, 1500u);
}

TEST_F(UndoTest, UndoingTheDeletionOfTheLastElementBringsItBack) {
    make_history(3, 0);
    ASSERT_EQ(trvPrepareUndo(), 0);
    ASSERT_EQ(trvDelElem(0), 0);
    // Deleting the only element frees the table, leaving handle 0, so the undo has to allocate it
    // again.
    ASSERT_EQ(engine().model.element_table, 0u);
    ASSERT_EQ(trvUndoRedo(0), 0);
    EXPECT_EQ(table(), states_[0]);
}

TEST_F(UndoTest, SnapshotRulesAndStatus) {
    // With no element nothing can be snapshotted, and top -1 marks an empty store.
    EXPECT_EQ(trvPrepareUndo(), trv::err_no_element);
    EXPECT_EQ(engine().undo.top, -1);
    EXPECT_EQ(trvUndoRedoStatus(), 0u);

    make_history(3, 2);
    trvClear();
    EXPECT_EQ(trvUndoRedoStatus(), 0u);
    EXPECT_EQ(trvUndoRedo(0), -1) << "the store is gone until the next snapshot";
    ASSERT_EQ(trvAddElemDirect(element(0)), 0);
    ASSERT_EQ(trvPrepareUndo(), 0);
    EXPECT_EQ(trvUndoRedoStatus(), can_undo);

    // Level 0: no store; snapshots do nothing and undo reports it.
    ASSERT_EQ(trvSetUndoLevel(0), 0u);
    Table before = table();
    EXPECT_EQ(trvPrepareUndo(), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(trvUndoRedo(0)), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<std::uint32_t>(trvUndoRedo(1)), 0xFFFFFFFFu);
    EXPECT_EQ(trvUndoRedoStatus(), 0u);
    EXPECT_EQ(table(), before);
}

TEST_F(UndoTest, MemoryFailuresLeaveTableAndHistoryIntact) {
    make_history(3, 2);
    auto history = [&] { return std::tuple(engine().undo.top, engine().undo.current, engine().undo.next_redo); };
    auto saved = history();

    // The next allocation fails: both calls return err_memory, while the store's indices and the
    // table stay as they were.
    platform::memory::fail_after(0);
    EXPECT_EQ(trvPrepareUndo(), trv::err_memory);
    EXPECT_EQ(trvUndoRedo(0), trv::err_memory) << "the present state cannot be saved for redo";
    EXPECT_EQ(history(), saved);
    EXPECT_EQ(table(), states_[2]);

    // Shrink the mix without a snapshot, so restoring must grow the table.
    platform::memory::fail_after(-1);
    ASSERT_EQ(trvDelElem(0), 0);
    ASSERT_EQ(trvDelElem(0), 0);
    Table present = table();
    // One allocation goes through, saving the present state, and the next one, which grows the
    // table back, fails.
    platform::memory::fail_after(1);
    EXPECT_EQ(trvUndoRedo(0), trv::err_memory);
    EXPECT_EQ(table(), present);

    platform::memory::fail_after(-1);
    ASSERT_EQ(trvUndoRedo(0), 0);
    EXPECT_EQ(table(), states_[1]);
    ASSERT_EQ(trvUndoRedo(1), 0);
    EXPECT_EQ(table(), present) << "the present state was saved before the failed restore";
}

}  // namespace
