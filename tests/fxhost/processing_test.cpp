/*
 * Tests how the host runs one track's effect chain on the mixed plug-ins. Order positions choose
 * which connected plug-ins run and in what sequence, the per-track status gives each one's
 * insertion point, and BegProcess and EndProcess start and stop the instances. Buffer keeps its
 * first sample as a trace: each plug-in that runs appends the digit from its name, so 231 means
 * Tail 2, then Gain 3, then Gain 1. The other samples show the gains halving the level and the
 * tail filling silence.
 */
#include <array>

#include "host_fixture.h"

namespace fxtest {
namespace {

constexpr std::uint32_t track = 5;

// The first sample of a buffer shows the chain: each plug-in that runs
// appends its digit. Gains halve the other samples; the tail plug-in fills
// silent buffers with 1000.
struct Buffer {
    std::array<std::int16_t, 4> samples;
    explicit Buffer(std::int16_t level) : samples{0, level, level, level} {}
    std::int32_t process(bool tail_only = false, std::uint32_t point = 0) {
        // The size goes in bytes (8), not samples; tail_only and the point are passed straight to
        // the host.
        return trvFXProcessBuf(track, samples.data(), sizeof samples, tail_only, point);
    }
    std::int16_t chain() const { return samples[0]; }
    std::int16_t level() const { return samples[1]; }
};

struct ProcessingTest : MixedHostTest {
    void connect_all() {
        // Track 5 gets instance 0 in each of the three slots; the reservation calls are then
        // drained.
        for (std::uint32_t slot : {gain1_slot, tail_slot, gain3_slot}) ASSERT_EQ(trvFXConnect(track, slot), 0);
        for (Probe* probe : {&gain1, &tail, &gain3}) probe->take_calls();
    }
    // Chain positions of slots 0..2 on the track.
    static void set_positions(const std::array<std::uint8_t, 3>& positions) {
        std::array<std::uint8_t, 16> order{};
        // Slots 3 to 15 get 255, so only slots 0 to 2 can join the chain.
        order.fill(255);
        std::copy(positions.begin(), positions.end(), order.begin());
        trvFXSetTrackOrder(track, order.data());
    }
};

// points sets each slot's status on the track, point is the insertion point requested, and ran is
// ProcessBuf's expected return.
struct ChainCase {
    const char* what;
    std::array<std::uint8_t, 3> positions;  // of slots 0..2
    std::array<std::uint8_t, 3> points;
    std::uint32_t point;
    bool tail_only;
    std::int16_t level;
    std::int16_t chain;
    std::int16_t level_after;
    std::int32_t ran;
    friend void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.what; }
};

class Chains : public ProcessingTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(Chains, RunByPositionAtTheInsertionPoint) {
    const ChainCase& c = GetParam();
    connect_all();
    for (std::uint32_t slot = 0; slot < 3; ++slot) trvFXSetTrackStatus(slot, track, c.points[slot]);
    set_positions(c.positions);
    ASSERT_EQ(trvFXBegProcess(track), 1);

    Buffer buffer(c.level);
    EXPECT_EQ(buffer.process(c.tail_only, c.point), c.ran) << c.what;
    EXPECT_EQ(buffer.chain(), c.chain) << c.what;
    EXPECT_EQ(buffer.level(), c.level_after) << c.what;
}

// Example: positions {2,0,1} put Tail 2 first, then Gain 3, then Gain 1, so the trace reads 231
// and two halvings take 400 to 100. Point 0x10001 matches the slot with status 1, so only the tail
// runs and leaves the non-silent 400 alone. In the last case, Gain 1 halves 0 to 0, the tail fills
// 1000 and Gain 3 halves that to 500.
INSTANTIATE_TEST_SUITE_P(
    Cases, Chains,
    ::testing::Values(
        ChainCase{"in the order of the positions", {2, 0, 1}, {0, 0, 0}, 0, false, 400, 231, 100, 1},
        ChainCase{"position 1 runs with nothing at 0", {1, 255, 255}, {0, 0, 0}, 0, false, 400, 1, 200, 1},
        ChainCase{"a later slot at the same position wins", {0, 255, 0}, {0, 0, 0}, 0, false, 400, 3, 200, 1},
        ChainCase{"positions from the plug-in count on are not run", {3, 255, 16}, {0, 0, 0}, 0, false, 400, 0, 400, 0},
        ChainCase{"only the insertion point asked for", {0, 1, 2}, {0, 1, 0}, 0x10001, false, 400, 2, 400, 1},
        ChainCase{"tail-only runs the tail plug-ins", {0, 1, 2}, {0, 0, 0}, 0, true, 0, 2, 1000, 1},
        ChainCase{"each plug-in gets the previous one's output", {0, 1, 2}, {0, 0, 0}, 0, false, 0, 123, 500, 1}));

TEST_F(ProcessingTest, BeginStartsEachInstanceOnceAndEndStopsIt) {
    connect_all();
    set_positions({0, 1, 2});
    ASSERT_EQ(trvFXBegProcess(track), 1);
    // A second BegProcess does not start an instance that is already running.
    ASSERT_EQ(trvFXBegProcess(track), 1);
    EXPECT_EQ(gain1.take_calls(), "start 0;");
    EXPECT_EQ(trvFXIsTrackProcessed(track), 1);
    EXPECT_EQ(trvFXIsTrackProcessSilence(track), 1) << "the tail plug-in is active";

    // The tail's log also holds its start, because it was not drained before this point.
    trvFXEndProcess(track);
    EXPECT_EQ(gain1.take_calls(), "stop 0;");
    EXPECT_EQ(tail.take_calls(), "start 0;stop 0;");
    EXPECT_EQ(trvFXIsTrackProcessed(track), 0);
    EXPECT_EQ(trvFXIsTrackProcessSilence(track), 0);
    EXPECT_EQ(Buffer(400).process(), 0) << "nothing is active any more";
}

TEST_F(ProcessingTest, SilenceNeedsAnActiveTailPlugin) {
    ASSERT_EQ(trvFXConnect(track, gain1_slot), 0);
    ASSERT_EQ(trvFXConnect(track, tail_slot), 0);
    // The tail refuses to start, so the track still runs through Gain 1 but cannot process
    // silence.
    tail->start_result = 0;
    trvFXBegProcess(track);
    EXPECT_EQ(trvFXIsTrackProcessed(track), 1);
    EXPECT_EQ(trvFXIsTrackProcessSilence(track), 0);
}

TEST_F(ProcessingTest, ARefusedStartLeavesThePluginOut) {
    ASSERT_EQ(trvFXConnect(track, gain1_slot), 0);
    set_positions({0, 255, 255});
    gain1->start_result = 0;
    // BegProcess returns 1 even though the only plug-in refused to start.
    EXPECT_EQ(trvFXBegProcess(track), 1);
    EXPECT_EQ(trvFXIsTrackProcessed(track), 0);
    EXPECT_EQ(Buffer(400).process(), 0);

    gain1->start_result = 1;
    trvFXBegProcess(track);
    EXPECT_EQ(gain1.take_calls(), "lock 0;start 0;start 0;") << "asked again while not active";
    EXPECT_EQ(Buffer(400).process(), 1);
}

TEST_F(ProcessingTest, AReconnectedTrackWaitsForItsStart) {
    ASSERT_EQ(trvFXConnect(track, gain1_slot), 0);
    set_positions({0, 255, 255});
    trvFXBegProcess(track);
    // Disconnecting and reconnecting gives a new reservation, which ProcessBuf skips until a
    // BegProcess starts it.
    trvFXDisconnect(track, gain1_slot);
    ASSERT_EQ(trvFXConnect(track, gain1_slot), 0);
    EXPECT_EQ(Buffer(400).process(), 0) << "the new reservation was never started";
    trvFXBegProcess(track);
    EXPECT_EQ(Buffer(400).process(), 1);
}

TEST_F(ProcessingTest, BadBuffersAndTracksRunNothing) {
    connect_all();
    set_positions({0, 1, 2});
    trvFXBegProcess(track);
    EXPECT_EQ(trvFXProcessBuf(track, nullptr, 16, 0, 0), 0);
    // Setting bit 8 puts the track past the tables: nothing runs, the samples stay as they were,
    // and BegProcess still returns 1.
    constexpr std::uint32_t beyond_the_tables = 0x100 | track;
    std::int16_t samples[2] = {0, 8};
    EXPECT_EQ(trvFXProcessBuf(beyond_the_tables, samples, sizeof samples, 0, 0), 0);
    EXPECT_EQ(samples[1], 8);
    EXPECT_EQ(trvFXIsTrackProcessed(beyond_the_tables), 0);
    EXPECT_EQ(trvFXBegProcess(beyond_the_tables), 1);
}

TEST_F(MixedHostTest, ChangeRateWritesTheRateBeforeTellingEachPlugin) {
    // Only the low 16 bits of the rate count, so 0x10000|22050 arrives as 22050 in both the info
    // block and the freq call.
    trvFXChangeRate(0x10000 | 22050);
    for (Probe* probe : {&gain1, &tail, &gain3}) {
        EXPECT_EQ(probe->take_calls(), "freq 22050;");
        EXPECT_EQ(std::uint16_t{(*probe)->info->sample_rate}, 22050);
    }
}

}  // namespace
}  // namespace fxtest
