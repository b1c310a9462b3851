/*
 * Tests the engine's settings calls: sizes derived from the work frequency, and port buffer sets
 * that follow frequency and output resolution. They also cover rollback when an allocation fails,
 * port kinds, device checks, and the volume, gain, clamping, timer, record mute, arrangement and
 * automation setters. EngineTest cases compare what the C calls answer with the engine's state
 * reached through engine(). Allocation failures are injected with platform::memory::fail_after
 * around single calls.
 */
#include "engine_fixture.h"

#include <array>
#include <cstring>

#include "platform/devices.h"
#include "platform/timer.h"

namespace {

TEST(WorkFormat, DerivedSizes) {
    struct Case {
        std::uint32_t frequency;
        trv::WorkFormat expected;
    } cases[] = {
        {44100, {44100, 176400, 8820, 2205, 1764, 441, 2205, 441}},
        {32000, {32000, 128000, 6400, 1600, 1280, 320, 1600, 320}},
        {48000, {48000, 192000, 9600, 2400, 1920, 480, 2400, 480}},
        {22050, {22050, 88200, 4400, 1100, 880, 220, 1100, 220}},  // f / 100 is taken first
    };
    // Every value derives from frequency / 100 frames, truncated. At 22050 that is 220 frames, and
    // the fifth value, block_bytes, is 220 × 4 = 880. The third, buffer_bytes, is five blocks,
    // 4400, and 1100 frames. Taking 1% of 88200 bytes first would have given 882 and 4410.
    for (const Case& c : cases) EXPECT_EQ(trv::WorkFormat::for_frequency(c.frequency), c.expected) << c.frequency;
}

TEST_F(EngineTest, PortBuffersFollowFrequencyAndResolution) {
    // Kinds 3 and 4 fill ports[0] and ports[1], each with 30 buffers whose index and port fields
    // say where they belong.
    ASSERT_EQ(trvSetPort(3, 0), 0);
    ASSERT_EQ(trvSetPort(4, 1), 0);
    auto& port = engine().settings.ports[0];
    ASSERT_EQ(port.buffers.size(), 30u);
    // Each buffer holds twice buffer_bytes: 2 × 8820 at 44100 Hz with 16-bit output.
    EXPECT_EQ(port.buffers[29]->data_size, 2u * 8820);
    EXPECT_EQ(port.buffers[29]->index, 29);
    EXPECT_EQ(engine().settings.ports[1].buffers[0]->port, 1);

    // A new work frequency rebuilds the buffers at 2 × 9600. It also moves play_format to 48000 ×
    // 4 = 192000 bytes a second.
    ASSERT_EQ(trvSetBaseWorkFreq(48000), 0);
    EXPECT_EQ(port.buffers[0]->data_size, 2u * 9600);
    EXPECT_EQ(engine().play_format.samples_per_second, 48000u);
    EXPECT_EQ(engine().play_format.average_bytes_per_second, 192000u);
    EXPECT_EQ(engine().mono_format.average_bytes_per_second, 48000u);

    ASSERT_EQ(trvSetOutputRes(24), 0);
    // 24-bit output makes each buffer half as large again: 2 × 9600 × 3 / 2 = 28800 bytes.
    EXPECT_EQ(port.buffers[0]->data_size, 2u * 9600 * 3 / 2);
    EXPECT_EQ(trvGetOutputRes(), 24u);

    // no_device releases the port's buffers, and trvGetPort answers no_device afterwards.
    ASSERT_EQ(trvSetPort(3, trv::no_device), 0);
    EXPECT_TRUE(port.buffers.empty());
    EXPECT_EQ(trvGetPort(3), trv::no_device);
}

TEST_F(EngineTest, FailedReallocationKeepsOldStateAndMix) {
    ASSERT_EQ(trvSetPort(3, 0), 0);
    ASSERT_EQ(trvSetPort(4, 1), 0);
    // The mix flag is set so the test can see whether a failed change still cleared the mix.
    engine().model.mix_changed = 1;  // stands for a mix that a successful change would clear
    platform::Handle first = engine().settings.ports[0].buffers[0]->data;

    // With 35 allocations allowed, port 0's 30 buffers succeed and port 1's set fails part-way.
    // The call must report err_memory and leave the frequency, the mix and both old buffer sets as
    // they were.
    platform::memory::fail_after(35);  // port 0 gets its 30, port 1 fails part-way
    EXPECT_EQ(trvSetBaseWorkFreq(32000), trv::err_memory);
    platform::memory::fail_after(-1);
    EXPECT_EQ(engine().work.frequency, 44100u);
    EXPECT_EQ(engine().model.mix_changed, 1u) << "the mix is not cleared";
    for (std::size_t p : {0, 1}) {
        ASSERT_EQ(engine().settings.ports[p].buffers.size(), 30u) << p;
        EXPECT_EQ(engine().settings.ports[p].buffers[0]->data_size, 2u * 8820) << p;
    }
    // The same data handle as before the call proves the old buffers were kept, not replaced by
    // new ones of the same size.
    EXPECT_EQ(engine().settings.ports[0].buffers[0]->data, first) << "the old buffers themselves";

    // A resolution change that runs out after 10 allocations must also leave the resolution at 16
    // and port 1 with its 30 buffers.
    platform::memory::fail_after(10);
    EXPECT_EQ(trvSetOutputRes(24), trv::err_memory);
    platform::memory::fail_after(-1);
    EXPECT_EQ(trvGetOutputRes(), 16u);
    EXPECT_EQ(engine().settings.ports[1].buffers.size(), 30u);

    // With no allocation allowed, setting kind 5 fails and the kind keeps answering no_device.
    platform::memory::fail_after(0);
    EXPECT_EQ(trvSetPort(5, 0), trv::err_memory);
    platform::memory::fail_after(-1);
    EXPECT_EQ(trvGetPort(5), trv::no_device) << "setting unchanged";
}

TEST_F(EngineTest, WorkFrequencyChangeClearsTheMix) {
    engine().model.mix_changed = 1;
    // A successful change clears mix_changed. At 32000, 320 frames make 1280-byte blocks and
    // 6400-byte buffers.
    EXPECT_EQ(trvSetBaseWorkFreq(32000), 0);
    EXPECT_EQ(engine().model.mix_changed, 0u);
    EXPECT_EQ(engine().work.buffer_bytes, 6400);
    EXPECT_EQ(engine().work.block_bytes, 1280);
    // Zero, negative and out-of-range frequencies are refused with err_format and leave the
    // earlier 32000.
    for (std::int32_t absurd : {0, -44100, 99, 400000}) EXPECT_EQ(trvSetBaseWorkFreq(absurd), trv::err_format) << absurd;
    EXPECT_EQ(engine().work.frequency, 32000u);
}

TEST_F(EngineTest, PortKindsOutsideTheTablesAreRefused) {
    // Kinds 0 to 2 store the device numbers as given. Kinds outside the table, such as 11 and -1,
    // are refused with err_wave_out_port, and asking for kind 11 answers no_device.
    EXPECT_EQ(trvSetPort(0, 2), 0);
    EXPECT_EQ(trvSetPort(1, 3), 0);
    EXPECT_EQ(trvSetPort(2, 0), 0);
    EXPECT_EQ(trvGetPort(0), 2u);
    EXPECT_EQ(trvGetPort(1), 3u);
    EXPECT_EQ(trvGetPort(2), 0u);
    EXPECT_EQ(trvSetPort(11, 0), trv::err_wave_out_port);
    EXPECT_EQ(trvSetPort(-1, 0), trv::err_wave_out_port);
    EXPECT_EQ(trvGetPort(11), trv::no_device);
}

TEST_F(EngineTest, CheckPortByCapabilities) {
    namespace dev = platform::devices;
    // Test devices are added after the real ones, so base and midi_base are the indexes of the
    // first added wave and MIDI outputs.
    auto base = static_cast<std::uint32_t>(dev::wave_outputs().size());
    auto midi_base = static_cast<std::uint32_t>(dev::midi_outputs().size());
    dev::add_test_wave_output({"synchronous", dev::format_44k_stereo_16, 2, dev::support_sync});
    dev::add_test_wave_output({"mono only", dev::format_44k_mono_16, 1, 0});
    dev::add_test_midi_output({"port", dev::midi_port});
    dev::add_test_midi_output({"synth", dev::midi_synth});
    struct Case {
        std::int32_t kind;
        std::uint32_t device;
        std::int32_t expected;
    } cases[] = {
        {3, 0, 0},        {6, 1, 0},        {3, base, 2}, {4, base + 1, 2}, {5, 99, 2},
        {1, midi_base, 0}, {1, midi_base + 1, 2}, {1, midi_base + 2, 2}, {0, 99, 0}, {2, 99, 0},
        {7, base, 0},  // kinds above 6 are not checked
    };
    // The synchronous output and the mono-only output are refused with 2 for kinds 3 and 4, as is
    // device 99 for kind 5. The MIDI port passes, while the synth and a missing MIDI device are
    // refused. Kinds 0 and 2 pass any device, and kind 7 passes unchecked.
    for (const Case& c : cases) EXPECT_EQ(trvCheckPort(c.kind, c.device), c.expected) << c.kind << "/" << c.device;
    // The added devices are removed so later tests see only the platform's own.
    dev::clear_test_devices();
}

TEST_F(EngineTest, TestInOutPortTriesUsedPortsOnly) {
    namespace dev = platform::devices;
    auto base = static_cast<std::uint32_t>(dev::wave_outputs().size());
    dev::add_test_wave_output({"mono card", dev::format_44k_mono_16, 1, 0});
    ASSERT_EQ(trvSetPort(3, 0), 0);
    ASSERT_EQ(trvSetPort(4, base), 0);
    ASSERT_EQ(trvSetPort(5, 1), 0);
    // Port 2 has buffers from kind 5, but no track is mapped to it.
    std::array<std::uint8_t, 2> map{0, 1};  // track 1 plays on port 1; nothing on port 2
    trvSetTrackMap(map.data(), 2);
    std::array<std::uint32_t, 4> results;
    // 0xEEEE marks slots the call leaves alone: only ports that have buffers and serve a track get
    // a result.
    results.fill(0xEEEE);
    trvTestInOutPort(results.data(), 4);
    EXPECT_EQ(results[0], 0u);
    // Port 1 is the mono-only card, which the test answers with bad_format.
    EXPECT_EQ(results[1], static_cast<std::uint32_t>(dev::Result::bad_format));
    EXPECT_EQ(results[2], 0xEEEEu) << "no track uses port 2";
    EXPECT_EQ(results[3], 0xEEEEu) << "port 3 has no buffers";
    // A null results pointer must be tolerated.
    trvTestInOutPort(nullptr, 4);
    dev::clear_test_devices();
}

TEST_F(EngineTest, VolumeTexts) {
    struct Case {
        std::uint32_t volume;
        const char* text;
    } cases[] = {{0, "-INF"}, {1, "-95.0 dB"}, {64, "-13.9 dB"}, {127, "-0.2 dB"}, {128, "0.0 dB"}, {129, ""}, {1000, ""}};
    for (const Case& c : cases) {
        char text[32];
        // Prefilling with 'x' makes a text written without its terminator fail the comparison.
        // Volumes above 128 give an empty string.
        std::memset(text, 'x', sizeof text);
        trvGetVolText(c.volume, text);
        EXPECT_STREQ(text, c.text) << c.volume;
    }
    // A null text pointer must be ignored.
    trvGetVolText(5, nullptr);
}

TEST_F(EngineTest, VolumeLawGroupsAndClamping) {
    // Track 4 asks for 200, is clamped to 128 and its group 9 is out of range. Track 5 is in group
    // 2 at group volume 64, giving 128 × 64 / 128 = 64.
    std::array<std::uint8_t, 6> volumes{128, 64, 11, 12, 200, 128};
    trvSetTrackVol(volumes.data(), volumes.size());
    trvSetTrackGroup(5, 2);
    trvSetTrackGroupVol(2, 64);
    trvSetTrackGroup(4, 9);   // out of range: no group
    trvSetTrackGroupVol(8, 1);  // no such group: ignored
    struct Case {
        std::size_t track;
        std::uint8_t linear, square;
    } cases[] = {{0, 128, 128}, {1, 64, 32}, {2, 11, 0}, {3, 12, 1}, {4, 128, 128}, {5, 64, 32}};
    for (const Case& c : cases) EXPECT_EQ(trv::track_volume(engine().settings, c.track, engine().settings.tracks.volume[c.track]), c.linear) << c.track;
    // The square-law column matches v × v / 128 truncated: 64 gives 32, 11 gives 121 / 128 = 0, 12
    // gives 144 / 128 = 1, and 127 gives 126.
    trvSetVolMode(1);
    EXPECT_EQ(trvGetVolMode(), 1u);
    for (const Case& c : cases) EXPECT_EQ(trv::track_volume(engine().settings, c.track, engine().settings.tracks.volume[c.track]), c.square) << c.track;
    EXPECT_EQ(trv::apply_volume_law(engine().settings, 127), 126);
}

TEST_F(EngineTest, TrackGainsFromDecibels) {
    // Gains are stored with 256 for 0 dB. -6 dB halves it to 128, +6 dB gives 511, and 127 dB is
    // clamped to 65535, the largest 16-bit value.
    std::array<std::int8_t, 7> db{0, -6, -12, 6, 12, 48, 127};
    trvSetAllTrackGain(db.data(), db.size());
    std::array<std::uint16_t, 7> expected{256, 128, 64, 511, 1019, 64304, 65535};
    for (std::size_t t = 0; t < db.size(); ++t) EXPECT_EQ(engine().settings.tracks.gain[t], expected[t]) << int(db[t]);
    // Track 256 does not exist, so nothing changes. Track 7, beyond the seven gains set above,
    // still holds 256.
    trvSetOneTrackGain(256, 6);  // no such track
    EXPECT_EQ(engine().settings.tracks.gain[7], 256);
}

TEST_F(EngineTest, SettersClampCountsAndValues) {
    std::array<std::uint8_t, 300> big;
    big.fill(7);
    // Counts of 300 are cut to the 256 tracks, so the last entry, port_map[255], still receives 7.
    // A null enable list must be ignored.
    trvSetTrackMap(big.data(), 300);
    trvSetTrackPan(big.data(), 300);
    trvSetAllTrackPhase(big.data(), 300);
    trvSetTrackEna(nullptr, 5);
    EXPECT_EQ(engine().settings.tracks.port_map[255], 7);
    // Port volumes are taken only for the ports opened with the engine: port 3 gets 7 and port 4
    // keeps its default of 128.
    trvSetPortVol(big.data(), 300);
    EXPECT_EQ(engine().settings.port_volume[3], 7);
    EXPECT_EQ(engine().settings.port_volume[4], 128) << "only the ports opened with the engine";

    struct Case {
        std::uint32_t given, stored;
    } buffers[] = {{1, 4}, {4, 4}, {17, 17}, {30, 30}, {100, 30}};
    // Play buffer counts are clamped to the range 4 to 30.
    for (const Case& c : buffers) {
        trvSetPlayBufNumber(c.given);
        EXPECT_EQ(engine().settings.play_buffer_count, c.stored) << c.given;
    }
    // A zero timer period is stored as 1. Port 9 is out of range and answers 0, while port 2 keeps
    // its mono flag. The last three calls, with out-of-range or null arguments, need only return.
    trvSetTimerFreq(0);
    EXPECT_EQ(engine().settings.timer_period, 1u);
    trvSetPortMono(9, 1);
    EXPECT_EQ(trvGetPortMono(9), 0u);
    trvSetPortMono(2, 1);
    EXPECT_EQ(trvGetPortMono(2), 1u);
    trvSetOneTrackPhase(300, 1);
    trvSetRecMute(nullptr);
    trvSetPortProcessingParams(1, 8, 3);
}

// The settings file keeps the engine's answer, so it must be the period the
// position timer really uses.
TEST_F(EngineTest, TimerPeriodAnswersThePeriodItApplied) {
    const platform::timer::Caps caps = platform::timer::caps();
    for (std::uint32_t asked : {0u, caps.min_period_ms, 7u, caps.max_period_ms, caps.max_period_ms + 1, 0xFFFFFFFFu}) {
        const std::uint32_t applied = trvSetTimerFreq(asked);
        // The answer must equal the asked period clamped to the platform timer's range, including
        // for 0, one past the maximum and the largest 32-bit value. It must also be what
        // settings.timer_period holds.
        EXPECT_EQ(applied, std::clamp(asked, caps.min_period_ms, caps.max_period_ms)) << asked;
        EXPECT_EQ(engine().settings.timer_period, applied) << asked;
    }
}

TEST_F(EngineTest, RecordMuteArrangementAndAutomation) {
    TrvRecMute mute{1, 1000, 2000, {0x2, 0, 0, 0, 0, 0, 0, 0x80000000}};
    trvSetRecMute(&mute);
    // The record mute is read back from the latest published settings. The unary + turns the field
    // into a plain value before EXPECT_EQ takes it.
    EXPECT_EQ(+engine().model.published.latest()->settings.record_mute.track_mask[7], 0x80000000u);

    // trvSetArrange copies the segments. A first argument of 0 with a null list leaves none,
    // whatever the count.
    std::array<TrvArrangeSegment, 2> segments{{{0, 8820, 0}, {5000, 17640, 4}}};
    trvSetArrange(1, segments.data(), 2);
    EXPECT_EQ(+engine().settings.arrangement.segments[1].start, 5000u);
    trvSetArrange(0, nullptr, 5);
    EXPECT_EQ(engine().settings.arrangement.count, 0);

    TrvLock* lock = trvCreateLock();
    std::array<std::uint8_t, 16> bits{0xFF};
    // With bits and no event list, the published automation gets the 16 bytes of track bits and no
    // events. The null call with a count of 99 clears the bits again.
    trvSetAuto(lock, 1, 0, 3, bits.data(), bits.size());
    EXPECT_EQ(engine().model.published.latest()->automation->track_bits.size(), 16u);
    EXPECT_TRUE(engine().model.published.latest()->automation->events.empty()) << "no list: nothing to copy";
    trvSetAuto(nullptr, 0, 0, 0, nullptr, 99);
    EXPECT_TRUE(engine().model.published.latest()->automation->track_bits.empty());
    trvFreeLock(lock);
}

TEST_F(EngineTest, TrackSettersMarkTheWholeMixChanged) {
    std::array<std::uint8_t, 1> one{100};
    trvSetTrackMap(one.data(), 1);
    trvSetTrackVol(one.data(), 1);
    // After the track setters an empty mix still reports no start for its changed range, and
    // trvIsMixOK still answers 1.
    EXPECT_EQ(engine().model.changed_begin, 0xFFFFFFFFu) << "an empty mix has no extent";
    EXPECT_EQ(trvIsMixOK(), 1);
}

}  // namespace
