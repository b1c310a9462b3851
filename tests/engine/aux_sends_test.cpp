/*
 * Tests the auxiliary send buses through the engine's trv* calls and its trv::aux functions. It
 * covers the defaults and their reset at open, and how level, pan and bus volume become a send's
 * left and right gains. It also checks how sends copy and then add into per-block bus buffers
 * marked in block masks, how buses return into a port or the render output, and how bus buffers
 * depend on memory and the work frequency. A second fixture, OutsideProcessorTest, loads variants
 * of a test library from TRV_TESTAX_DIR and checks binding, start, processing and exit of the
 * outside processor. AuxSendsTest prepares the kernel in SetUp, so bus buffers exist before any
 * send.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine_fixture.h"
#include "platform/devices.h"
#include "platform/modules.h"
#include "testax.h"

namespace {

using trv::aux::SendMode;

// 44100 Hz: 441 frames (882 samples) per 10 ms block, five blocks per buffer.
constexpr std::size_t block_samples = 882;
constexpr std::size_t buffer_samples = 5 * block_samples;

// Interleaved stereo with every frame set to (left, right). Each pass writes two entries, so
// `samples` must be even.
std::vector<std::int16_t> constant(std::size_t samples, std::int16_t left, std::int16_t right) {
    std::vector<std::int16_t> out(samples);
    for (std::size_t i = 0; i < samples; i += 2) {
        out[i] = left;
        out[i + 1] = right;
    }
    return out;
}

// Block k covers samples k * 882 up to (k + 1) * 882. subspan requires that block to lie inside
// `buffer`.
std::span<const std::int16_t> block_of(std::span<const std::int16_t> buffer, std::size_t k) {
    return buffer.subspan(k * block_samples, block_samples);
}

class AuxSendsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(trv::kernel::prepare(engine()));
    }
    // The settings the trvSetAux* calls write and the trv::aux functions read.
    const trv::aux::Settings& buses() { return *engine().model.aux; }
    // Playback's buffers of the buses.
    trv::aux::Buses& run() { return engine().kernel.mixer.buses; }
    std::span<const std::int16_t> bus(std::size_t b) { return run().buffers.bus(b); }
    // Track 0 sends a block.
    void send(std::size_t block_index, std::span<const std::int16_t> block, SendMode mode, std::int32_t gain) {
        // The gain argument matters only for element_volume sends. The before-fader sends below
        // pass 0 and still arrive at full level.
        trv::aux::send(buses(), run(), 0, block_index, block, mode, gain);
    }

    // Buses 0..2 returning to port 0; track 0 sends to `to` at full level, centre pan.
    void send_setup(std::uint32_t to, std::uint8_t mode) {
        // First argument 1 switches the buses on and asks for three of them; 0 means success.
        ASSERT_EQ(trvSetAuxInfo(1, 100, 3), 0);
        // The fields are level, pan and mode, in the order trvGetAuxAllPars returns them. Level
        // 128 is full and pan 64 is centre. Mode 0 takes before-fader sends, 1 after-fader and 2
        // element-volume sends.
        const std::uint8_t fields[3] = {128, 64, mode};
        trvSetAuxAllPars(0, to, fields);
    }
};

TEST_F(AuxSendsTest, DefaultsAtOpen) {
    std::uint8_t fields[3] = {};
    // The getter answers 0 when the bus does not exist and 1 when it filled the fields.
    EXPECT_EQ(trvGetAuxAllPars(0, 0, fields), 0) << "no buses yet";
    ASSERT_EQ(trvSetAuxInfo(1, 100, 12), 0);
    // Asking for 12 buses leaves 8, so the count is capped there.
    EXPECT_EQ(buses().count, 8u);
    // The first track and the last one, 255, both start at level 0, centre pan 64 and mode 1.
    // Track 256 lies past the table and reads as 0.
    for (std::uint32_t track : {0u, 255u}) {
        ASSERT_EQ(trvGetAuxAllPars(track, 7, fields), 1);
        EXPECT_EQ(fields[0], 0);
        EXPECT_EQ(fields[1], 64);
        EXPECT_EQ(fields[2], 1);
    }
    EXPECT_EQ(trvGetAuxAllPars(256, 0, fields), 0);
    EXPECT_EQ(trvGetAuxVol(3), 128u);
    // 0xFFFF reads as no bus soloed. The same value passed to trvSetAuxSolo clears the solo again.
    EXPECT_EQ(trvGetAuxSolo(), 0xFFFF);

    trvSetAuxPar(4, 2, 0, 90);
    trvSetAuxSolo(2);
    // Reopening with the fixture's window and record must reset the send, the solo and the bus
    // count.
    trvClose();
    ASSERT_EQ(trvOpen(app_window_, &record_, 0, 4), 0);
    EXPECT_EQ(trvGetAuxPar(4, 2, 0), 0) << "sends return to their defaults at open";
    EXPECT_EQ(trvGetAuxSolo(), 0xFFFF);
    EXPECT_EQ(buses().count, 0u);
}

TEST_F(AuxSendsTest, SendGainsFollowLevelPanAndBusVolume) {
    struct Case {
        std::uint32_t volume_mode;
        std::uint8_t bus_volume;
        std::uint8_t level;
        std::uint8_t pan;
        std::uint8_t left;
        std::uint8_t right;
    };
    // Each row gives volume mode, bus volume, level and pan, then the expected left and right
    // gains. With full level and bus volume, pan 64 gives 110 on each side. Bus volume 64 halves
    // 110 to 55, while volume mode 1 at that volume gives 27. Level 64 at full right gives 0 and
    // 64, and pan 200 is taken as the table's end, giving 0 and 128.
    const Case cases[] = {
        {0, 128, 128, 64, 110, 110}, {0, 128, 128, 0, 128, 0},   {0, 128, 64, 128, 0, 64},
        {0, 64, 128, 65, 55, 55},    {1, 64, 128, 64, 27, 27},   {0, 128, 128, 200, 0, 128},
    };
    for (const Case& c : cases) {
        trvSetVolMode(c.volume_mode);
        trvSetAuxVol(1, c.bus_volume, 0);
        trvSetAuxPar(7, 1, 0, c.level);
        trvSetAuxPar(7, 1, 1, c.pan);
        const trv::aux::Send& s = buses().sends[7][1];
        EXPECT_EQ(s.left_gain, c.left) << "level " << int(c.level) << " pan " << int(c.pan);
        EXPECT_EQ(s.right_gain, c.right) << "level " << int(c.level) << " pan " << int(c.pan);
    }
    EXPECT_EQ(trvGetAuxPar(7, 1, 1), 128) << "a pan beyond the table is kept at its end";

    trvSetVolMode(0);
    trvSetAuxPar(7, 1, 1, 64);
    // Track 200 is set at full level while the bus volume is still 128 from the last row, so its
    // gain is 110.
    trvSetAuxPar(200, 1, 0, 128);
    // The third argument is how many tracks are recomputed. With 100, track 7 takes the new volume
    // (110 becomes 55), but track 200 keeps the gain it had.
    trvSetAuxVol(1, 64, 100);
    EXPECT_EQ(buses().sends[7][1].left_gain, 55) << "tracks below the count are recomputed";
    EXPECT_EQ(buses().sends[200][1].left_gain, 110) << "tracks from the count on keep their gains";
}

TEST_F(AuxSendsTest, SendsCopyThenAddIntoTheirBlock) {
    send_setup(1, 0);
    trvSetAuxPar(0, 1, 1, 0);  // full left: gains 128 / 0
    const auto block = constant(block_samples, 20000, 20000);

    // The send to bus 1 is in mode 0, so an after-fader send from the kernel leaves every block of
    // that bus unmarked.
    send(1, block, SendMode::after_fader, 0);
    EXPECT_EQ(run().block_masks[1], 0) << "a send of another mode is not fed";

    send(1, block, SendMode::before_fader, 0);
    // Bit k of block_masks[b] shows that block k of bus b holds data. The first send copies
    // instead of adding, so the block is the input at gains 128 and 0: left 20000, right 0.
    EXPECT_EQ(run().block_masks[1], 0b10);
    EXPECT_EQ(std::vector(block_of(bus(1), 1).begin(), block_of(bus(1), 1).end()), constant(block_samples, 20000, 0));

    send(1, block, SendMode::before_fader, 0);
    // 20000 + 20000 is held at 32767 instead of wrapping.
    EXPECT_EQ(block_of(bus(1), 1)[0], 32767) << "later sends add with saturation";

    // Parameter 2 is the mode; 2 makes the send match SendMode::element_volume.
    trvSetAuxPar(0, 1, 2, 2);
    // A kernel gain of 64 out of 128 halves 20000 to 10000.
    send(3, block, SendMode::element_volume, 64);
    EXPECT_EQ(block_of(bus(1), 3)[0], 10000) << "mode 2 scales by the kernel's gain";
    send(4, block, SendMode::element_volume, -128);
    EXPECT_EQ(block_of(bus(1), 4)[0], -20000) << "an inverted phase inverts the send";
    // Blocks 1, 3 and 4 have now been fed, which gives the mask 0b11010.
    EXPECT_EQ(run().block_masks[1], 0b11010);

    // Bus 1 goes to volume 0 with 256 tracks recomputed, so track 0's send to it is recomputed as
    // well.
    trvSetAuxVol(1, 0, 256);
    send(0, block, SendMode::element_volume, 128);
    EXPECT_EQ(run().block_masks[1] & 1, 0) << "a bus at volume 0 takes no sends";
    EXPECT_FALSE(trv::aux::has_active_pre_fader_send(buses(), 0));
}

TEST_F(AuxSendsTest, PreFaderSendMakesATrackAudible) {
    send_setup(2, 0);
    // Mode 0 at full level counts as a pre-fader send for track 0. Track 1 has no send set.
    EXPECT_TRUE(trv::aux::has_active_pre_fader_send(buses(), 0));
    EXPECT_FALSE(trv::aux::has_active_pre_fader_send(buses(), 1));
    // First argument 0 switches the buses off.
    trvSetAuxInfo(0, 100, 3);
    EXPECT_FALSE(trv::aux::has_active_pre_fader_send(buses(), 0)) << "buses off";
}

TEST_F(AuxSendsTest, BusesReturnIntoTheirPort) {
    // Bus 1 takes track 0's after-fader sends at centre pan. Bus 2 is moved to port 1 and given a
    // full-left send, so one send call feeds both buses.
    send_setup(1, 1);
    trvSetAuxPort(2, 1);
    const std::uint8_t to_bus_2[3] = {128, 0, 1};
    trvSetAuxAllPars(0, 2, to_bus_2);
    send(2, constant(block_samples, 1000, 1000), SendMode::after_fader, 0);

    // An output filled with (100, -100) shows that blocks with no bus data pass through unchanged.
    auto output = constant(buffer_samples, 100, -100);
    trv::aux::BusLevels levels;
    trv::aux::mix_into_port(engine(), buses(), run(), 0, output, &levels);
    EXPECT_EQ(std::vector(block_of(output, 0).begin(), block_of(output, 0).end()), constant(block_samples, 100, -100));
    // Bus 1 carried 1000 × 110 / 128 = 859 on each side, which is added to the output's block 2.
    EXPECT_EQ(block_of(output, 2)[0], 100 + 859);
    EXPECT_EQ(block_of(output, 2)[1], -100 + 859);
    // levels holds each bus's left level as mixed: 859 for bus 1, and 0 for bus 2, which port 0
    // does not mix.
    EXPECT_EQ(levels.left[1], 859);
    EXPECT_EQ(levels.left[2], 0) << "bus 2 returns to port 1";
    EXPECT_EQ(run().block_masks[2], 0b100) << "port 1 has not run its buses yet";
    // Mixing port 0 used up bus 1's block and cleared its mask, while bus 2's mask still waits for
    // port 1.
    EXPECT_EQ(run().block_masks[1], 0);
}

TEST_F(AuxSendsTest, SoloedBusReplacesTheOutput) {
    send_setup(2, 1);
    // Only bus 2 is heard, and it is fed in block 4: 500 × 110 / 128 = 429 and 600 × 110 / 128 =
    // 515, both truncated. Every other block becomes silence.
    trvSetAuxSolo(2);
    send(4, constant(block_samples, 500, 600), SendMode::after_fader, 0);

    auto output = constant(buffer_samples, 7000, 7000);
    trv::aux::mix_into_port(engine(), buses(), run(), 0, output, nullptr);
    auto expected = constant(buffer_samples, 0, 0);
    std::ranges::copy(constant(block_samples, 429, 515), expected.begin() + 4 * block_samples);
    EXPECT_EQ(output, expected) << "only the soloed bus is heard";

    trvSetAuxSolo(0xFFFF);
    EXPECT_EQ(trvGetAuxSolo(), 0xFFFF);
}

TEST_F(AuxSendsTest, RenderAppliesTheBusPortVolume) {
    // Bus 0 takes after-fader sends at 110 / 128, so 1280 gives 1100. Port volume 64 then halves
    // that in the render mix to 550.
    send_setup(0, 1);
    const std::uint8_t volumes[1] = {64};
    trvSetPortVol(volumes, 1);
    send(0, constant(block_samples, 1280, 1280), SendMode::after_fader, 0);
    auto output = constant(buffer_samples, 0, 0);
    trv::aux::mix_into_render(engine(), buses(), engine().settings, run(), output);
    EXPECT_EQ(output[0], 1100 / 2);
}

// Each play gets buffers for all buses with its other scratch blocks.
TEST_F(AuxSendsTest, WithoutMemoryForTheBusBuffersPlayFails) {
    // Port 3 is set to the virtual realtime output so a realtime play can start.
    ASSERT_EQ(trvSetAuxInfo(1, 100, 4), 0);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_realtime_output), 0);
    // fail_after(0) makes the memory layer refuse allocations from now on, so the play cannot get
    // its scratch and bus buffers. fail_after(-1) lifts that before the checks.
    platform::memory::fail_after(0);
    EXPECT_EQ(trvPlayMixRealTime(0, 0, 0xFFFFFFFF, 0, 1, 0), trv::err_memory);
    platform::memory::fail_after(-1);
    EXPECT_EQ(trvIsPlaying(), 0);
    // The failed play leaves no bus buffer behind.
    EXPECT_TRUE(bus(0).empty());
}

TEST_F(AuxSendsTest, BusBuffersFollowTheWorkFrequency) {
    ASSERT_EQ(trvSetAuxInfo(1, 100, 2), 0);
    ASSERT_EQ(trvSetBaseWorkFreq(48000), 0);
    ASSERT_TRUE(trv::kernel::prepare(engine()));
    // At 48000 Hz a 10 ms block is 480 stereo frames (960 samples), so five blocks make 4800
    // samples.
    EXPECT_EQ(bus(1).size(), 4800u);
}

// The table runs from index 0 (left 128) to 128 (left 0, right 128). 65 gives 110 on the left, as
// the centre does.
TEST(PanLaw, MirrorsAroundTheCentre) {
    EXPECT_EQ(trv::pan_law[0].left, 128);
    EXPECT_EQ(trv::pan_law[65].left, 110);
    EXPECT_EQ(trv::pan_law[66].left, 109);
    EXPECT_EQ(trv::pan_law[66].right, 111);
    EXPECT_EQ(trv::pan_law[127].left, 18);
    EXPECT_EQ(trv::pan_law[128].right, 128);
    EXPECT_EQ(trv::pan_law[128].left, 0);
}

class OutsideProcessorTest : public EngineTest {
protected:
    // The engine looks in this folder for the library when trv_ax_Start is called. Each variant
    // has a folder of its own.
    void use_library(const char* variant) {
        engine().outside.folder = std::filesystem::path(TRV_TESTAX_DIR) / variant;
        // A reference of the test's own keeps the library's records readable after the engine lets it go.
        held_ = platform::modules::load(engine().outside.folder / "libtrvax.so");
    }
    TestaxState& state() {
        // testax_state is an exported function that returns the library's record of what the
        // engine asked of it.
        return *reinterpret_cast<TestaxStateProc>(platform::modules::symbol(held_, "testax_state"))();
    }
    void TearDown() override {
        // The engine's tear-down runs first, so anything it does to the library happens while
        // held_ still keeps the library loaded.
        EngineTest::TearDown();
        engine().outside.folder.clear();
        if (held_) platform::modules::free(held_);
    }

    platform::Handle held_ = 0;
};

TEST_F(OutsideProcessorTest, MissingOrIncompleteLibraryLeavesItUnbound) {
    for (const char* variant : {"absent", "incomplete"}) {
        use_library(variant);
        EXPECT_EQ(trv_ax_Start(0x409), nullptr) << variant;
        EXPECT_FALSE(engine().outside.bound()) << variant;
    }
    auto frames = constant(8, 1, 1);
    // An unbound processor reports that it processed nothing.
    EXPECT_FALSE(trv::outside::process(engine(), trv::outside::Stage::before_fader, 0, frames));
    trv_ax_Exit();
}

TEST_F(OutsideProcessorTest, PresentLibraryIsBoundAndStarted) {
    use_library("complete");
    void* const* entries = trv_ax_Start(0x40C);
    ASSERT_NE(entries, nullptr);
    ASSERT_TRUE(engine().outside.bound());
    // Index 27 of the entry table holds the export trvax_28, so the exports are numbered from one
    // where the table counts from zero.
    EXPECT_EQ(entries[27], platform::modules::symbol(engine().outside.module, "trvax_28"));
    EXPECT_EQ(state().start_argument, 0x40C);
    EXPECT_EQ(state().rate, 44100u);
    // 8820 bytes are five 10 ms blocks of 441 frames at 4 bytes each.
    EXPECT_EQ(state().buffer_bytes, 8820u);
    EXPECT_EQ(trv_ax_Start(0x40C), entries) << "a second start keeps the running library";

    ASSERT_EQ(trvSetBaseWorkFreq(32000), 0);
    // Changing the work frequency while the library runs passes the new rate on to it.
    EXPECT_EQ(state().rate, 32000u);

    trv_ax_Exit();
    EXPECT_EQ(state().exits, 1);
    EXPECT_FALSE(engine().outside.bound());
}

TEST_F(OutsideProcessorTest, RefusedStartLeavesItUnbound) {
    use_library("complete");
    EXPECT_EQ(trv_ax_Start(testax_refused_argument), nullptr);
    EXPECT_FALSE(engine().outside.bound());
}

TEST_F(OutsideProcessorTest, ProcessesFlaggedTracksUntilTheFirstError) {
    using trv::outside::Stage;
    use_library("complete");
    ASSERT_NE(trv_ax_Start(0x409), nullptr);
    // The library sets the flag through the table it was given, and the engine reads stage 1 as
    // after_fader for track 5.
    state().flags->stage[1][5] = 1;
    EXPECT_TRUE(trv::outside::runs(engine(), Stage::after_fader, 5));
    EXPECT_FALSE(trv::outside::runs(engine(), Stage::before_fader, 5));

    auto frames = constant(8, 100, -200);
    EXPECT_FALSE(trv::outside::process(engine(), Stage::before_fader, 5, frames));
    EXPECT_TRUE(trv::outside::process(engine(), Stage::after_fader, 5, frames));
    // The library inverts each sample, so (100, -200) becomes (-100, 200).
    EXPECT_EQ(frames, constant(8, -100, 200));

    // Failure code 9 makes the library's next call fail. The engine keeps the code in
    // outside.error and skips further calls until clear_error. That is why processed stops at 2:
    // one success and one failure.
    state().failure = 9;
    EXPECT_FALSE(trv::outside::process(engine(), Stage::after_fader, 5, frames));
    EXPECT_FALSE(trv::outside::process(engine(), Stage::after_fader, 5, frames));
    EXPECT_EQ(state().processed, 2) << "calls after the first error are skipped";
    EXPECT_EQ(engine().outside.error, 9);
    trv::outside::clear_error(engine());
    EXPECT_EQ(engine().outside.error, 0);

    trv_ax_Exit();
    EXPECT_FALSE(trv::outside::runs(engine(), Stage::after_fader, 5));
    EXPECT_EQ(engine().outside.flags.stage[1][5], 0) << "exit clears the track flags";
}

TEST_F(OutsideProcessorTest, CloseReleasesTheLibrary) {
    use_library("complete");
    ASSERT_NE(trv_ax_Start(0x409), nullptr);
    // Closing the engine exits and releases the library. The reopen gives TearDown an open engine
    // again.
    trvClose();
    EXPECT_FALSE(engine().outside.bound());
    EXPECT_EQ(state().exits, 1);
    ASSERT_EQ(trvOpen(app_window_, &record_, 0, 4), 0);
}

}  // namespace
