#include <algorithm>
#include <chrono>
#include <thread>

#include "engine.h"
#include "mix_fixture.h"
#include "platform/devices.h"
#include "platform/midi_io.h"
#include "sync.h"
#include "trv_errors.h"

namespace {

namespace midi = platform::midi;
using namespace std::chrono_literals;

constexpr std::uint32_t msg_position = 0x400, msg_ended = 0x401, msg_started = 0x409, msg_sequencer = 0x4ff;
constexpr std::uint32_t loopback = 0, recorder = 1;

struct Code {
    std::uint32_t hours, minutes, seconds, frames;
};

TEST(SyncCode, PositionOfAFullCode) {
    struct Case {
        Code code;
        std::uint32_t fps, offset, expected;
    };
    const Case cases[] = {
        {{1, 0, 0, 0}, 25, 0, 3600080},  // two frames make up for the quarter frames
        {{0, 0, 10, 5}, 30, 0, 10233},
        {{0, 0, 0, 0}, 24, 500, 583},
        {{23, 59, 59, 24}, 25, 0, 86399000 + 1040 - 86400000},  // wraps to the start of the day
        {{23, 59, 59, 0}, 25, 2000, 1080},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trv::sync::code_position(c.code.hours, c.code.minutes, c.code.seconds, c.code.frames, c.fps, c.offset),
                  c.expected)
            << c.code.hours << ":" << c.code.minutes << ":" << c.code.seconds << ":" << c.code.frames;
}

// The engine follows time code from the virtual loopback, on which the test
// plays the generator; what the engine sends goes to the virtual recorder.
class SyncTest : public MixTest {
protected:
    void SetUp() override {
        MixTest::SetUp();
        midi::clear_recorded();
        ASSERT_EQ(midi::open_output(loopback, generator_), platform::devices::Result::ok);
        ASSERT_EQ(trvSetPort(0, loopback), 0);
        ASSERT_EQ(trvSetPort(1, recorder), 0);
        ASSERT_EQ(trvSetPort(3, platform::devices::virtual_realtime_output), 0);
        trvSetPlayStatus(1);
        trvSetTimerFreq(1);
        ASSERT_EQ(place(add_sound("s.wav", constant(44100 * 30, 1000)), 0, 0), 0);
    }
    void TearDown() override {
        trvStopWave();
        trvSetSync(0, 0, 1);
        midi::close(generator_);
        MixTest::TearDown();
    }

    // The eight quarter frames of a code; `first` > 0 starts part way.
    void send_code(const Code& c, std::uint32_t rate_code = 1, std::uint32_t first = 0) {
        const std::uint32_t nibbles[8] = {c.frames & 15,  c.frames >> 4,  c.seconds & 15, c.seconds >> 4,
                                          c.minutes & 15, c.minutes >> 4, c.hours & 15,   (c.hours >> 4) | rate_code << 1};
        for (std::uint32_t piece = first; piece < 8; ++piece)
            midi::send_short(generator_, 0xF1 | (piece << 4 | nibbles[piece]) << 8);
    }

    static Code two_frames_on(Code c) {
        if ((c.frames += 2) >= 25) c.frames -= 25, ++c.seconds;
        return c;
    }

    // Sends codes from `from` for `count` codes (two frames each) at the
    // pace of a running source, serving the windows meanwhile.
    Code run_code(Code from, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, from = two_frames_on(from)) {
            send_code(from);
            const auto until = std::chrono::steady_clock::now() + 80ms;
            while (std::chrono::steady_clock::now() < until) {
                platform::windows::dispatch_pending();
                platform::windows::wait(5ms);
            }
        }
        return from;
    }

    std::uint32_t code_position() { return engine().sync.chase.code_position; }

    std::vector<std::uint32_t> sent_bytes(std::uint8_t status) const {
        std::vector<std::uint32_t> found;
        for (const midi::Recorded& r : midi::recorded_messages())
            if ((r.message & 0xFF) == status) found.push_back(r.message);
        return found;
    }

    platform::Handle generator_ = 0;
};

TEST_F(SyncTest, QuarterFramesAssembleOnlyInOrderAndAtTheRate) {
    trvSetSync(1, 0, 1);
    trvSetLockTime(100000);  // stay locating: only the assembly is looked at
    send_code({0, 0, 2, 0}, 1, 4);  // starts at piece 4: ignored
    send_code({0, 0, 3, 0}, 2);  // another rate code: ignored
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(code_position(), 0u);
    send_code({0, 0, 4, 0});
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (code_position() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(code_position(), 4080u);
}

// First full code: prepare at the lock target; the code reaching the target
// starts playback; a jump relocates; silence stops it after the drop-out time.
TEST_F(SyncTest, ChasesLocksRelocatesAndDropsOut) {
    ASSERT_EQ(trvSetDropOutTime(20), trv::err_time_code_format);
    ASSERT_EQ(trvSetDropOutTime(300), 0);
    trvSetLockTime(400);
    ASSERT_EQ(trvSetSync(1, 0, 1), 0);
    Code code = run_code({0, 0, 10, 0}, 1);
    EXPECT_EQ(engine().sync.chase.lock_target.load(), 10080u + 400);
    EXPECT_TRUE(engine().playback.playing);
    EXPECT_EQ(count(msg_started), 0u);  // prepared, not started
    code = run_code(code, 6);
    ASSERT_TRUE(wait_for(msg_started, 1s));
    EXPECT_TRUE(engine().sync.chase.locked);
    code = run_code(code, 4);
    EXPECT_EQ(count(msg_ended), 0u);

    received_.clear();
    // A jump: the first code after it unprepares, the next locates again.
    code = run_code({0, 5, 0, 0}, 2);
    EXPECT_EQ(engine().sync.chase.lock_target.load(), 300160u + 400);
    run_code(code, 6);
    ASSERT_TRUE(wait_for(msg_started, 1s));

    received_.clear();
    ASSERT_TRUE(wait_for(msg_ended, 2s));  // no more code
}

TEST_F(SyncTest, ClockOutWithSongPositionAndStartRules) {
    trvSetClockOutFlags(trv::sync::clock_out_clock | trv::sync::clock_out_song_position);
    ASSERT_EQ(trvSetMidi(120, 4, 2), 0);
    ASSERT_EQ(trvSetSync(0, 1, 1), 0);
    ASSERT_EQ(trvPlayMixRealTime(3000, 3000, 0xFFFFFFFF, 0, 1, 0), 0);
    std::this_thread::sleep_for(1100ms);
    trvStopWave();
    const auto recorded = midi::recorded_messages();
    ASSERT_GE(recorded.size(), 3u);
    EXPECT_EQ(recorded[0].message, 0xF2u | 24u << 8);  // 3000 ms at 120 is 24 sixteenths
    EXPECT_EQ(recorded[1].message, 0xFBu);  // not at the song's start: Continue
    EXPECT_EQ(recorded.back().message, 0xFCu);
    // 24 clocks per 500 ms beat: never early, late only by what a busy
    // machine may delay the timer thread.
    std::vector<std::uint32_t> clocks;
    for (const auto& r : recorded)
        if (r.message == 0xF8) clocks.push_back(r.time_ms);
    ASSERT_GE(clocks.size(), 49u);
    EXPECT_GE(clocks[48] - clocks[0], 999u);
    EXPECT_LE(clocks[48] - clocks[0], 1100u);

    struct Case {
        std::uint16_t flags;
        std::uint32_t first;
    };
    for (const Case& c : {Case{0, 0xFA}, Case{trv::sync::clock_out_always_start, 0xFA},
                          Case{trv::sync::clock_out_no_tick_with_start, 0xFA}}) {
        midi::clear_recorded();
        trvSetClockOutFlags(trv::sync::clock_out_clock | c.flags);
        ASSERT_EQ(trvPlayMixRealTime(0, 0, 0xFFFFFFFF, 0, 1, 0), 0);
        trvStopWave();
        const auto started = midi::recorded_messages();
        ASSERT_GE(started.size(), 2u);
        EXPECT_EQ(started[0].message, c.first);
        const bool tick = started[1].message == 0xF8;
        EXPECT_EQ(tick, !(c.flags & trv::sync::clock_out_no_tick_with_start)) << c.flags;
    }
}

TEST_F(SyncTest, TimeCodeOutNeverPassesTheLastFrame) {
    trvSetClockOutFlags(trv::sync::clock_out_time_code);
    ASSERT_EQ(trvSetSmpte(30), 0);
    ASSERT_EQ(trvSetSync(0, 1, 1), 0);
    ASSERT_EQ(trvPlayMixRealTime(0, 0, 0xFFFFFFFF, 0, 1, 0), 0);
    std::this_thread::sleep_for(1500ms);
    trvStopWave();
    std::uint32_t frames_low = 0, codes = 0;
    for (std::uint32_t m : sent_bytes(0xF1)) {
        const std::uint32_t piece = m >> 12 & 7, nibble = m >> 8 & 15;
        if (piece == 0) frames_low = nibble;
        if (piece == 1) {
            EXPECT_LE(frames_low | nibble << 4, 29u);
            ++codes;
        }
        if (piece == 7) {
            EXPECT_EQ(nibble >> 1, 3u);  // the rate code of 30 frames
        }
    }
    EXPECT_GE(codes, 10u);
}

TEST_F(SyncTest, SequencerWindowIsLocatedStartedAndStopped) {
    trvSetSeqHwnd(app_window_);
    trvSetSyncOffset(1000);
    ASSERT_EQ(trvSetSync(0, 1, 1), 0);
    ASSERT_EQ(trvPlayMixRealTime(800, 800, 0xFFFFFFFF, 0, 1, 0), 0);
    std::this_thread::sleep_for(400ms);
    trvStopWave();
    platform::windows::dispatch_pending();
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> sequencer;
    for (const auto& m : received_)
        if (m.message == msg_sequencer) sequencer.emplace_back(m.wparam, m.lparam);
    const std::vector<std::pair<std::uintptr_t, std::intptr_t>> expected = {{2, 0}, {0, 0}, {1, 0}, {2, 0}};
    EXPECT_EQ(sequencer, expected);
    EXPECT_GE(count(msg_position), 1u);
}

TEST_F(SyncTest, RefusedDevicesAndValues) {
    ASSERT_EQ(trvSetPort(0, 77), 0);
    EXPECT_EQ(trvSetSync(1, 0, 1), 1);
    EXPECT_FALSE(engine().sync.midi_in);
    EXPECT_EQ(trvSetSync(1, 0, 0), 0);  // without reopen only the flag is stored
    EXPECT_TRUE(engine().sync.midi_in);
    EXPECT_EQ(trvSetDropOutTime(49), trv::err_time_code_format);
    trvSetClockOutFlags(0x1F);
    EXPECT_EQ(trvGetClockOutFlags(), 0x1F);
}

}  // namespace
