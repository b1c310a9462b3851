/*
 * Tests how the effects host ties tracks to plug-in instances, using the mixed folder where slots
 * 0 to 2 hold Gain 1, Tail 2 and Gain 3. Connecting reserves instances, connecting to a set asks
 * for a given instance, a stored table restores connections, and disconnecting resets and closes.
 * Results are read back through the host's query calls, the probe's reserved_mask (bit n for
 * instance n) and the call log. take_calls empties that log, so draining it before the step under
 * test keeps earlier calls out of the comparison.
 */
#include <array>

#include "host_fixture.h"

namespace fxtest {
namespace {

using Table = std::array<std::uint8_t, 8>;

// Reads the instance held by each of the first 8 tracks in a slot; 255 marks a track with none.
Table connections_of(std::uint32_t slot) {
    Table table{};
    trvFXGetConnect(slot, table.data(), table.size());
    return table;
}

TEST_F(MixedHostTest, ConnectReservesTheLowestFreeInstanceOnce) {
    // Each track gets the lowest free instance, so track n gets instance n and all 16 instances
    // are used up.
    for (std::uint32_t track = 0; track < 16; ++track) ASSERT_EQ(trvFXConnect(track, gain1_slot), std::int32_t(track));
    // Drains the reservation calls so the next check sees only what a repeated connect does.
    gain1.take_calls();
    EXPECT_EQ(trvFXConnect(3, gain1_slot), 3) << "already connected";
    EXPECT_EQ(gain1.take_calls(), "") << "nothing more reserved";

    // With every instance taken, the 17th track gets no_instance (0xFFFF) and reads back as set
    // 255.
    EXPECT_EQ(trvFXConnect(16, gain1_slot), no_instance);
    EXPECT_EQ(trvFXGetSet(16, gain1_slot), 255);
    EXPECT_EQ(trvFXIsTrackConnected(16, gain1_slot), 0);
    EXPECT_EQ(trvFXIsTrackConnected(15, gain1_slot), 1);
    EXPECT_EQ(trvFXIsTrackConnected(15, 0x10000 | gain1_slot), 1) << "only the low 16 bits count";
}

// Track 256 and slot 16 lie just past the tables, and slot 7 is in range but holds no plug-in;
// each gives no_instance or 255, and the plug-in is never called.
TEST_F(MixedHostTest, TracksAndSlotsOutsideTheTablesHaveNothing) {
    EXPECT_EQ(trvFXConnect(256, gain1_slot), no_instance);
    EXPECT_EQ(trvFXConnect(0, 16), no_instance);
    EXPECT_EQ(trvFXConnect(0, 7), no_instance) << "an empty slot";
    EXPECT_EQ(trvFXConnectToSet(300, gain1_slot, 0), no_instance);
    EXPECT_EQ(trvFXGetSet(256, gain1_slot), 255);
    EXPECT_EQ(trvFXGetSet(0, 0xFFFF), 255);
    EXPECT_EQ(gain1.take_calls(), "");

    // The output starts as 7s, so the test can tell that every entry is overwritten with 255 and
    // not left as it was.
    Table out{};
    out.fill(7);
    trvFXGetConnect(99, out.data(), out.size());
    Table nothing{};
    nothing.fill(255);
    EXPECT_EQ(out, nothing) << "a slot that does not exist reads as unconnected";
}

// One connect-to-set scenario: the track, the instance asked for, the expected result and the
// reserved_mask bits afterwards.
struct ConnectToSetCase {
    const char* what;
    std::uint32_t track;
    std::uint32_t wanted;
    std::int32_t result;
    std::uint16_t reserved_after;
    friend void PrintTo(const ConnectToSetCase& c, std::ostream* os) { *os << c.what; }
};

class ConnectToSet : public MixedHostTest, public ::testing::WithParamInterface<ConnectToSetCase> {};

// Tracks 1 and 2 hold instances 0 and 1 beforehand.
TEST_P(ConnectToSet, ObtainsTheWantedInstanceAndReleasesTheRest) {
    const ConnectToSetCase& c = GetParam();
    ASSERT_EQ(trvFXConnect(1, gain1_slot), 0);
    ASSERT_EQ(trvFXConnect(2, gain1_slot), 1);
    // Example: track 3 asks for 5, so bits 0, 1 and 5 are set, giving 0b100011; a failed request
    // leaves only 0b11 from the two setup connections.
    EXPECT_EQ(trvFXConnectToSet(c.track, gain1_slot, c.wanted), c.result) << c.what;
    EXPECT_EQ(gain1->reserved_mask, c.reserved_after) << c.what;
    // The set reads back as the result's low byte, so a failed 0xFFFF reads as 255.
    EXPECT_EQ(trvFXGetSet(c.track, gain1_slot), c.result & 0xFF) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectToSet,
    ::testing::Values(ConnectToSetCase{"a free instance", 3, 5, 5, 0b10'0011},
                      ConnectToSetCase{"the next free instance", 3, 2, 2, 0b111},
                      ConnectToSetCase{"an instance another track holds", 3, 1, no_instance, 0b11},
                      ConnectToSetCase{"an instance the plug-in does not have", 3, 20, no_instance, 0b11},
                      ConnectToSetCase{"a track already connected keeps its instance", 2, 9, 1, 0b11}));

TEST_F(MixedHostTest, SetConnectReleasesAllThenRestoresTheStoredInstances) {
    // Track 6 holds instance 0 before the table is applied, so the restore has to drop that
    // connection first.
    ASSERT_EQ(trvFXConnect(6, gain1_slot), 0);
    gain1.take_calls();
    // Tracks 0 and 1 both ask for instance 3, track 2 asks for none and track 3 for instance 0;
    // tracks past the four given entries, track 6 among them, come out unconnected.
    const std::uint8_t stored[] = {3, 3, 255, 0};
    trvFXSetConnect(gain1_slot, stored, sizeof stored);
    EXPECT_EQ(connections_of(gain1_slot), (Table{3, 255, 255, 0, 255, 255, 255, 255}))
        << "the second track asking for instance 3 ends unconnected";
    // Only instances 0 and 3 stay reserved.
    EXPECT_EQ(gain1->reserved_mask, 0b1001);
    EXPECT_EQ(gain1.take_calls().substr(0, 8), "reset 0;") << "the old connection goes first";
}

TEST_F(MixedHostTest, DisconnectResetsThenClosesTheInstance) {
    ASSERT_EQ(trvFXConnect(4, tail_slot), 0);
    // Track 4 has nothing in slot 0, so this call must leave the tail's reservation alone, as the
    // reset below shows.
    trvFXDisconnect(4, gain1_slot);
    tail.take_calls();
    trvFXDisconnect(4, tail_slot);
    // The reset comes before the dialog close.
    EXPECT_EQ(tail.take_calls(), "reset 0;dlgclose 0;");
    EXPECT_EQ(trvFXGetSet(4, tail_slot), 255);
    EXPECT_EQ(tail->reserved_mask, 0);
    trvFXDisconnect(4, tail_slot);
    EXPECT_EQ(tail.take_calls(), "") << "nothing to disconnect";
}

TEST_F(MixedHostTest, PerTrackTablesReadBackWhatWasSet) {
    trvFXSetTrackStatus(gain3_slot, 200, 1);
    EXPECT_EQ(trvFXGetTrackStatus(gain3_slot, 200), 1);
    EXPECT_EQ(trvFXGetTrackStatus(gain3_slot, 201), 0);
    // Track 256 is past the status table: the write is ignored and the read gives 0.
    trvFXSetTrackStatus(gain3_slot, 256, 1);
    EXPECT_EQ(trvFXGetTrackStatus(gain3_slot, 256), 0);

    // A track's order row has one byte per slot, and 255 keeps the slot out of the chain.
    std::array<std::uint8_t, 16> order{};
    order.fill(255);
    order[gain1_slot] = 2;
    order[tail_slot] = 0;
    trvFXSetTrackOrder(9, order.data());
    std::array<std::uint8_t, 16> read{};
    trvFXGetTrackOrder(9, read.data());
    EXPECT_EQ(read, order);

    std::array<std::uint8_t, 12> by_track{};
    // GetOrder reads the same data from the slot's side, one byte per track, so entry 9 is gain1's
    // position on track 9.
    trvFXGetOrder(gain1_slot, by_track.data(), by_track.size());
    EXPECT_EQ(by_track[9], 2) << "the plug-in's table holds its position per track";

    // Writes the tail's position for tracks 0 and 1 only (4 and 5), because the count covers two
    // bytes.
    const std::uint8_t first[] = {4, 5};
    trvFXSetOrder(tail_slot, first, sizeof first);
    trvFXGetTrackOrder(1, read.data());
    EXPECT_EQ(read[tail_slot], 5);
    trvFXGetTrackOrder(9, read.data());
    EXPECT_EQ(read[tail_slot], 0) << "entries beyond the count stay";
}

}  // namespace
}  // namespace fxtest
