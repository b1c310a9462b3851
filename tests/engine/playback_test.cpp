#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine.h"
#include "mix_fixture.h"
#include "platform/wave_io.h"
#include "trv_errors.h"

namespace {

namespace wave = platform::wave;
using Frames = MixTest::Frames;
using namespace std::chrono_literals;

constexpr std::uint32_t msg_position = 0x400, msg_ended = 0x401, msg_underrun = 0x402, msg_started = 0x409;

class PlaybackTest : public MixTest {
protected:
    void SetUp() override {
        MixTest::SetUp();
        capture_ = files_ / "played.wav";
        wave::set_capture_file(capture_);
        // A margin of 400 ms, so that a busy test machine does not starve
        // the real-time devices.
        trvSetPlayBufNumber(8);
    }
    void TearDown() override {
        trvStopWave();
        MixTest::TearDown();
    }

    Frames a_mix(std::uint32_t& end) {
        const Frames a = frames_of(44100 / 2, [](std::size_t i, int c) {
            return static_cast<std::int16_t>((i * 29 + c * 1000) % 16000 - 8000);
        });
        EXPECT_EQ(place(add_sound("a.wav", a), 0, 0), 0);
        EXPECT_EQ(place(add_sound("b.wav", constant(4410 * 2, 3000)), 1, 120), 0);
        end = 500;
        return render(0, end);
    }

    // Each 50 ms buffer of 2205 frames becomes 1103: frames 0, 2, ... 2204.
    static void expect_double_speed(const Frames& played, const Frames& once) {
        constexpr std::size_t buffer_frames = 2205, played_frames = 1103;
        ASSERT_EQ(played.size(), 2 * played_frames * (once.size() / 2 / buffer_frames));
        for (std::size_t frame = 0; frame < played.size() / 2; ++frame) {
            const std::size_t source = frame / played_frames * buffer_frames + 2 * (frame % played_frames);
            ASSERT_EQ(played[2 * frame], once[2 * source]) << frame;
            ASSERT_EQ(played[2 * frame + 1], once[2 * source + 1]) << frame;
        }
    }

    std::filesystem::path capture_;
};

TEST_F(PlaybackTest, PlayingThroughTheCaptureDeviceGivesTheRenderedBytes) {
    std::uint32_t end = 0;
    const Frames expected = a_mix(end);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_capture_output), 0);
    ASSERT_EQ(trvPlayMixRealTime(0, 0, end, 0, 1, 0), 0);
    EXPECT_EQ(trvIsPlaying(), 1);
    ASSERT_TRUE(wait_for(msg_ended));
    EXPECT_EQ(trvIsPlaying(), 0);
    EXPECT_EQ(samples_of(capture_), expected);
    EXPECT_EQ(count(msg_started), 1u);
    EXPECT_GE(count(msg_position), 10u);
    EXPECT_EQ(count(msg_underrun), 0u);
}

TEST_F(PlaybackTest, BothRefillMethodsPlayTheSame) {
    std::uint32_t end = 0;
    const Frames expected = a_mix(end);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_capture_output), 0);
    trvSetOutputBufferMethod(1);
    ASSERT_EQ(trvPlayMixRealTime(0, 0, end, 0, 1, 0), 0);
    ASSERT_TRUE(wait_for(msg_ended));
    EXPECT_EQ(samples_of(capture_), expected);
}

// Two rounds of the loop: each repeat starts with the gap's silence.
TEST_F(PlaybackTest, LoopWithGapRepeatsTheRender) {
    std::uint32_t end = 0;
    const Frames once = a_mix(end);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_capture_output), 0);
    const std::uint32_t gap_frames = 441 * 3;
    ASSERT_EQ(trvPlayMixRealTime(0, 0, end, 1, 1, gap_frames * 4), 0);
    ASSERT_TRUE(wait_for(msg_position, 2s));
    std::this_thread::sleep_for(1300ms);
    trvStopWave();
    const Frames played = samples_of(capture_);
    ASSERT_GE(played.size(), 2 * once.size() + 2 * gap_frames);
    EXPECT_TRUE(std::equal(once.begin(), once.end(), played.begin()));
    const auto gap = played.begin() + static_cast<std::ptrdiff_t>(once.size());
    EXPECT_TRUE(std::all_of(gap, gap + 2 * gap_frames, [](std::int16_t s) { return s == 0; }));
    EXPECT_TRUE(std::equal(once.begin(), once.end(), gap + 2 * gap_frames));
}

TEST_F(PlaybackTest, DoubleSpeedDropsEveryOtherFrame) {
    std::uint32_t end = 0;
    const Frames once = a_mix(end);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_capture_output), 0);
    trvSetPlayBufNumber(12);  // buffers play in 25 ms: the whole mix is filled at the start
    trvSetPlaySpeedAndReverse(0, 1, 2, 1, 0);
    ASSERT_EQ(trvPlayMixRealTime(0, 0, end, 0, 1, 0), 0);
    ASSERT_TRUE(wait_for(msg_ended));
    trvSetPlaySpeedAndReverse(0, 0, 1, 1, 0);
    expect_double_speed(samples_of(capture_), once);
}

TEST_F(PlaybackTest, StalledDeviceStopsWithAnUnderrun) {
    std::uint32_t end = 0;
    a_mix(end);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_manual_output), 0);
    // Refills wait for this thread's messages, so both buffers are back
    // before the first refill looks at the queue.
    trvSetOutputBufferMethod(1);
    trvSetPlayBufNumber(4);
    ASSERT_EQ(trvPlayMixRealTime(0, 0, 0xFFFFFFFF, 0, 1, 0), 0);
    // Four buffers queued; handing back two leaves too few for the refill.
    EXPECT_EQ(wave::step_manual_output(2), 2u);
    std::this_thread::sleep_for(300ms);  // both hand-backs are counted before the refills run
    ASSERT_TRUE(wait_for(msg_underrun));
    ASSERT_TRUE(wait_for(msg_ended));
    EXPECT_EQ(trvIsPlaying(), 0);
    EXPECT_EQ(count(msg_underrun), 1u) << "both refills found the queue short: one report";
}

// Refills run on this thread here (output buffer method 1), so the test
// decides when each one runs. With eight buffers, one handed back with seven
// still queued is due 250 ms later: a refill at once is in time, one kept
// waiting 500 ms is late. The next play counts from 0 again.
TEST_F(PlaybackTest, LateRefillsAreCountedForEachPlay) {
    std::uint32_t end = 0;
    a_mix(end);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_manual_output), 0);
    trvSetOutputBufferMethod(1);
    trvSetPlayBufNumber(8);
    const std::atomic<std::uint32_t>& queued = trv::engine().playback.queued[0];
    // The device hands the buffer back on its own thread; with refill method 1
    // the refill waits for this thread's message loop.
    const auto hand_back_and_refill_after = [&queued](std::chrono::milliseconds delay) {
        ASSERT_EQ(wave::step_manual_output(1), 1u);
        for (const auto until = std::chrono::steady_clock::now() + 2s;
             queued == 8 && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(queued, 7u);
        std::this_thread::sleep_for(delay);
        for (const auto until = std::chrono::steady_clock::now() + 2s;
             queued != 8 && std::chrono::steady_clock::now() < until;) {
            platform::windows::wait(10ms);
            platform::windows::dispatch_pending();
        }
        ASSERT_EQ(queued, 8u);
    };
    ASSERT_EQ(trvPlayMixRealTime(0, 0, 0xFFFFFFFF, 0, 1, 0), 0);
    hand_back_and_refill_after(0ms);
    EXPECT_EQ(trvGetLateRefills(), 0u);
    hand_back_and_refill_after(500ms);
    EXPECT_EQ(trvGetLateRefills(), 1u);
    hand_back_and_refill_after(0ms);
    EXPECT_EQ(trvGetLateRefills(), 1u);
    trvStopWave();
    EXPECT_EQ(trvGetLateRefills(), 1u) << "the count stays readable after the play";
    ASSERT_EQ(trvPlayMixRealTime(0, 0, 0xFFFFFFFF, 0, 1, 0), 0);
    EXPECT_EQ(trvGetLateRefills(), 0u);
    EXPECT_EQ(count(msg_underrun), 0u);
}

TEST_F(PlaybackTest, NoEndPlaysUntilStoppedAndStopTwiceIsHarmless) {
    std::uint32_t end = 0;
    a_mix(end);
    trvSetPlayBufNumber(8);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_manual_output), 0);
    ASSERT_EQ(trvPlayMixRealTime(0, 0, 0xFFFFFFFF, 0, 1, 0), 0);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(wave::step_manual_output(1), 1u) << i;
        const auto until = std::chrono::steady_clock::now() + 2s;
        // The refill puts a buffer back before the next step.
        while (std::chrono::steady_clock::now() < until && wave::step_manual_output(0) == 0) {
            platform::windows::dispatch_pending();
            std::this_thread::sleep_for(1ms);
            break;
        }
    }
    EXPECT_EQ(trvIsPlaying(), 1);
    EXPECT_EQ(count(msg_ended), 0u);
    trvStopWave();
    trvStopWave();
    ASSERT_TRUE(wait_for(msg_ended));
    EXPECT_EQ(count(msg_ended), 1u);
}

TEST_F(PlaybackTest, SecondStartStopsTheFirst) {
    std::uint32_t end = 0;
    a_mix(end);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_manual_output), 0);
    ASSERT_EQ(trvPlayMixRealTime(0, 0, 0xFFFFFFFF, 0, 1, 0), 0);
    ASSERT_EQ(trvPlayMixRealTime(100, 100, 0xFFFFFFFF, 0, 1, 0), 0);
    ASSERT_TRUE(wait_for(msg_ended));
    EXPECT_EQ(count(msg_started), 2u);
    EXPECT_EQ(trvIsPlaying(), 1);
}

TEST_F(PlaybackTest, StartRefusals) {
    EXPECT_EQ(trvPlayMixRealTime(0, 0, 100, 0, 1, 0), trv::err_wave_out_port);
    trvStopWave();
    TrvCurLevels levels{};
    EXPECT_EQ(trvGetCurLevels(&levels, 0), 0);
    TrvTimeRecord time{4, {}};
    EXPECT_EQ(trvGetWavePos(0, &time), -1);
    EXPECT_EQ(trvGetWavePos(9, nullptr), -1);
}

}  // namespace

namespace {

TEST_F(PlaybackTest, PlayAnyPlaysAnEightBitMonoFileAsItIs) {
    fixtures::Bytes samples(4410);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::byte>(i * 7 % 256);
    const std::filesystem::path file = put("mono8.wav", fixtures::wav(fixtures::format(1, 22050, 8), samples));
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_capture_output), 0);
    ASSERT_EQ(trvPlayAny(file.c_str()), 0);
    ASSERT_TRUE(wait_for(msg_ended));
    TrvPcmFormat played{};
    EXPECT_EQ(trvWaveFileFormat(capture_.c_str(), &played), samples.size());
    EXPECT_EQ(played.channels, 1);
    EXPECT_EQ(played.bits_per_sample, 8);
    EXPECT_EQ(played.samples_per_second, 22050u);
    EXPECT_EQ(fixtures::wav_data(capture_), samples);
}

// The first input's monitor gives the card up while a file plays alone and
// opens again when it ends.
TEST_F(PlaybackTest, PlayAnyClosesTheInputMonitorWhileItPlays) {
    const std::filesystem::path file = put("short.wav", fixtures::wav(fixtures::format(2, 44100, 16), fixtures::Bytes(4 * 4410)));
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_capture_output), 0);
    ASSERT_EQ(trvSetPort(2, platform::devices::virtual_tone_input), 0);
    ASSERT_EQ(trvOpenWaveInput(100), 0);
    ASSERT_EQ(trvPlayAny(file.c_str()), 0);
    EXPECT_FALSE(trv::recording::first_input_open(trv::engine()));
    ASSERT_TRUE(wait_for(msg_ended));
    EXPECT_EQ(trv::recording::first_input_open(trv::engine()), std::optional<std::uint16_t>(100));
    trvCloseWaveInput();
}

TEST_F(PlaybackTest, PlayAnyRefusals) {
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_capture_output), 0);
    EXPECT_EQ(trvPlayAny((files_ / "missing.wav").c_str()), trv::err_disk_read);
    const auto odd = put("odd.wav", fixtures::wav(fixtures::format(2, 44100, 12), fixtures::Bytes(400)));
    EXPECT_EQ(trvPlayAny(odd.c_str()), trv::err_wave_format);
    EXPECT_EQ(trvIsPlaying(), 0);
}

TEST_F(PlaybackTest, MixModePlaysTheRenderedFile) {
    std::uint32_t end = 0;
    a_mix(end);
    ASSERT_EQ(trvRemix(0), 0);
    const Frames rendered = samples_of(MixTest::rendered().working_path);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_capture_output), 0);
    EXPECT_EQ(trvPlayWaveMix(300, 300, 200, 0, 1, 0, 0), trv::err_no_mix_to_play);
    ASSERT_EQ(trvPlayWaveMix(100, 100, end, 0, 1, 0, 0), 0);
    ASSERT_TRUE(wait_for(msg_ended));
    const Frames played = samples_of(capture_);
    ASSERT_EQ(played.size(), rendered.size() - 2 * 4410);
    EXPECT_TRUE(std::equal(played.begin(), played.end(), rendered.begin() + 2 * 4410));
}

// The render shares the kernel with playback: tracking stops the play
// before it renders.
TEST_F(PlaybackTest, TrackingStopsPlaybackBeforeItRenders) {
    std::uint32_t end = 0;
    a_mix(end);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_manual_output), 0);
    ASSERT_EQ(trvPlayMixRealTime(0, 0, 0xFFFFFFFF, 0, 1, 0), 0);
    platform::windows::dispatch_pending();
    received_.clear();
    ASSERT_EQ(trvTracking((files_ / "tracked.wav").c_str(), 0), 0);
    EXPECT_EQ(trvIsPlaying(), 0);
    platform::windows::dispatch_pending();
    const auto first = [&](std::uint32_t message) {
        return std::find_if(received_.begin(), received_.end(), [&](const auto& m) { return m.message == message; });
    };
    ASSERT_NE(first(msg_ended), received_.end());
    EXPECT_LT(first(msg_ended), first(trv_notify_render_started));
}

// The rendered mix goes with the last element, and so does its playback.
TEST_F(PlaybackTest, DeletingTheLastElementStopsTheRenderedMix) {
    std::uint32_t end = 0;
    a_mix(end);
    ASSERT_EQ(trvRemix(0), 0);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_manual_output), 0);
    ASSERT_EQ(trvPlayWaveMix(0, 0, end, 0, 1, 0, 0), 0);
    ASSERT_EQ(trvDelElem(1), 0);
    EXPECT_EQ(trvIsPlaying(), 1) << "an element is left";
    ASSERT_EQ(trvDelElem(0), 0);
    EXPECT_EQ(trvIsPlaying(), 0);
    ASSERT_TRUE(wait_for(msg_ended));
    EXPECT_EQ(count(msg_ended), 1u);
}

}  // namespace

namespace {

// One element alone: its volume envelope only (the track's level and
// balance do not count), from an offset, on the capture output.
TEST_F(PlaybackTest, SingleElementPlaysAloneFromItsOffset) {
    ASSERT_EQ(place(add_sound("s.wav", constant(4410 * 3, 1000)), 5, 40, [](TrvElemRecord& el) {
                  std::fill(std::begin(el.volume_level), std::end(el.volume_level), 64);
              }), 0);
    const std::uint8_t quiet = 10;
    trvSetTrackVol(&quiet, 1);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_capture_output), 0);
    TrvElemRecord element{};
    ASSERT_EQ(trvGetElemInfo(&element, 0), 0);
    ASSERT_EQ(trvPlayWaveElemDirect(element, 0, 100), 0);
    ASSERT_TRUE(wait_for(msg_ended));
    const Frames played = samples_of(capture_);
    ASSERT_EQ(played.size(), 2u * 4410 * 2);  // 300 ms less the 100 ms offset
    EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](std::int16_t s) { return s == 500; }));
    // A started position is reported in the element's own time.
    EXPECT_GE(count(msg_position), 1u);

    EXPECT_EQ(trvPlayWaveElemDirect(element, 0, 5000), trv::err_no_mix_to_play);
    EXPECT_EQ(trvPlayWaveElemIndirect(7, 0), trv::err_element_not_found);
    std::filesystem::remove(files_ / "s.wav");
    EXPECT_EQ(trvPlayWaveElemIndirect(0, 0), trv::err_disk_read);
    EXPECT_EQ(trvIsPlaying(), 0);
}

// Without the timer, positions come with the returned buffers: a looping
// element's wrap at its own bounds, even after a mix loop with others.
TEST_F(PlaybackTest, SingleElementLoopPositionsWrapAtItsBounds) {
    std::uint32_t end = 0;
    a_mix(end);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_realtime_output), 0);
    ASSERT_EQ(trvPlayMixRealTime(0, 0, 100, 1, 1, 0), 0);
    trvStopWave();
    trvEnableIntTimer(0);
    ASSERT_EQ(place(add_sound("s.wav", constant(4410 * 2, 1000)), 5, 1000), 0);
    platform::windows::dispatch_pending();  // what the mix play left
    received_.clear();
    ASSERT_EQ(trvPlayWaveElemIndirect(2, 1), 0);
    const auto until = std::chrono::steady_clock::now() + 1200ms;
    while (std::chrono::steady_clock::now() < until) {
        platform::windows::dispatch_pending();
        platform::windows::wait(5ms);
    }
    trvStopWave();
    std::vector<std::intptr_t> positions;
    for (const auto& m : received_)
        if (m.message == msg_position) positions.push_back(m.lparam);
    ASSERT_GE(positions.size(), 10u);
    EXPECT_TRUE(std::all_of(positions.begin(), positions.end(), [](std::intptr_t p) { return p >= 1000 && p <= 1200; }))
        << ::testing::PrintToString(positions);
    EXPECT_FALSE(std::is_sorted(positions.begin(), positions.end())) << "the position wraps";
}

// Backwards, one element plays from its end to its start: exactly the
// forward play's frames in reverse order. The single-play speed record
// applies to it alone and leaves mix play alone.
TEST_F(PlaybackTest, SingleElementBackwardsAndAtItsOwnSpeed) {
    const Frames ramp = frames_of(44100 / 2, [](std::size_t i, int c) {
        return static_cast<std::int16_t>((i * 13 + c * 500) % 20000 - 10000);
    });
    ASSERT_EQ(place(add_sound("r.wav", ramp), 0, 20), 0);
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_capture_output), 0);
    trvSetPlayBufNumber(12);
    auto play = [&](std::uint32_t reverse) {
        trvSetPlaySpeedAndReverse(1, 0, 1, 1, reverse);
        received_.clear();
        EXPECT_EQ(trvPlayWaveElemIndirect(0, 0), 0);
        EXPECT_TRUE(wait_for(msg_ended));
        return samples_of(capture_);
    };
    const Frames forwards = play(0);
    ASSERT_EQ(forwards.size(), ramp.size());
    const Frames backwards = play(1);
    trvSetPlaySpeedAndReverse(1, 0, 1, 1, 0);
    ASSERT_EQ(backwards.size(), forwards.size());
    for (std::size_t frame = 0; frame < forwards.size() / 2; ++frame) {
        const std::size_t mirrored = forwards.size() / 2 - 1 - frame;
        ASSERT_EQ(backwards[2 * frame], forwards[2 * mirrored]) << frame;
        ASSERT_EQ(backwards[2 * frame + 1], forwards[2 * mirrored + 1]) << frame;
    }

    trvSetPlaySpeedAndReverse(1, 1, 2, 1, 0);
    received_.clear();
    ASSERT_EQ(trvPlayWaveElemIndirect(0, 0), 0);
    ASSERT_TRUE(wait_for(msg_ended));
    expect_double_speed(samples_of(capture_), forwards);
    // The mix record is not enabled: a mix play keeps its pace.
    std::uint32_t end = 0;
    const Frames mix = render(0, end = 500);
    received_.clear();
    ASSERT_EQ(trvPlayMixRealTime(0, 0, end, 0, 1, 0), 0);
    ASSERT_TRUE(wait_for(msg_ended));
    trvSetPlaySpeedAndReverse(1, 0, 1, 1, 0);
    EXPECT_EQ(samples_of(capture_), mix);
}

}  // namespace
