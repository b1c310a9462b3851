// Recording from the virtual file input: takes, formats, pause, length
// targets, saving (whole and split), memory takes, meters, monitoring,
// effects on the input, playing the take and punch recording.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/devices.h"
#include "platform/mmio.h"
#include "platform/timer.h"
#include "platform/wave_io.h"
#include "platform/windows.h"
#include "recording.h"
#include "trvfx32.h"
#include "mix_fixture.h"

namespace {

using namespace std::chrono_literals;
using fixtures::Bytes;
namespace devices = platform::devices;
namespace win = platform::windows;

// Passed as the position argument of trvDoRecord and trvPrepareRecord, and to trvSetPort to leave
// a port without a device.
constexpr std::uint32_t no_position = 0xFFFFFFFF;
// Format codes as trvSetRecordFormat takes them; layout() turns each into its PCM format at 44100
// Hz.
constexpr std::int32_t code_mono_8 = 256;
constexpr std::int32_t code_stereo_8 = 512;
constexpr std::int32_t code_mono_16 = 1024;
constexpr std::int32_t code_stereo_16 = 2048;
constexpr std::int32_t code_stereo_24 = static_cast<std::int32_t>(0x80000800u);
constexpr std::uint32_t input_ms = 5000;  // longer than any take, so the input never runs dry

// Notifications the engine sends the application window; tests count them in received_ through
// messages().
constexpr std::uint32_t msg_levels = 0x403;
constexpr std::uint32_t msg_take_played = 0x404;
constexpr std::uint32_t msg_take_failed = 0x40a;

TrvPcmFormat layout(std::int32_t code) {
    return trv::recording::format_of_code(code, 44100);
}

// Frames numbered in their own bytes, in the layout of a format code.
Bytes numbered_input(std::int32_t code, std::uint32_t ms = input_ms) {
    // ms * 441 / 10 frames is 44.1 frames per millisecond at 44100 Hz, so the default 5000 ms
    // gives 220500 frames.
    const TrvPcmFormat f = layout(code);
    return fixtures::wav(f, fixtures::numbered_frames(std::size_t{ms} * 441 / 10, f.block_align));
}

// Input frames of the format code made of a left and a right sample value.
Bytes stereo_input(std::int32_t code, const std::function<std::uint64_t(std::uint64_t)>& left,
                   const std::function<std::uint64_t(std::uint64_t)>& right) {
    const TrvPcmFormat f = layout(code);
    // Bytes per sample: 1, 2 or 3. Each frame below is left then right, little-endian, so a 24-bit
    // frame takes 6 bytes.
    const int width = f.bits_per_sample / 8;
    Bytes frames;
    for (std::uint64_t i = 0; i < std::uint64_t{input_ms} * 441 / 10; ++i) {
        for (Bytes sample : {fixtures::little_endian(left(i), width), fixtures::little_endian(right(i), width)})
            frames.insert(frames.end(), sample.begin(), sample.end());
    }
    return fixtures::wav(f, frames);
}

Bytes constant_input(std::int16_t left, std::int16_t right) {
    // The cast to uint16_t keeps the two's-complement bits, so -2000 is written as the same two
    // bytes a 16-bit sample of -2000 has.
    return stereo_input(code_stereo_16, [=](std::uint64_t) { return static_cast<std::uint16_t>(left); },
                        [=](std::uint64_t) { return static_cast<std::uint16_t>(right); });
}

// Breaks in the numbering of the frames (modulo the frame's width).
std::size_t breaks_in(const Bytes& data, std::size_t frame_bytes) {
    const auto numbers = fixtures::frame_numbers(data, frame_bytes);
    // Numbers wrap at the frame's width, so the mask keeps a wrap from counting as a break: with
    // 1-byte frames, 255 followed by 0 is in order. Frames of 8 bytes or more use the full 64
    // bits, because shifting by 64 is not defined.
    const std::uint64_t mask = frame_bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * frame_bytes)) - 1;
    std::size_t breaks = 0;
    for (std::size_t i = 1; i < numbers.size(); ++i)
        if (((numbers[i - 1] + 1) & mask) != numbers[i]) ++breaks;
    return breaks;
}

TrvPcmFormat file_format(const std::filesystem::path& path) {
    TrvPcmFormat format{};
    // The return value is not checked; if reading fails, format stays zeroed and the comparisons
    // that use it fail.
    trvWaveFileFormat(path.c_str(), &format);
    return format;
}

// A byte-for-byte comparison of the whole struct, so every field has to match.
bool same_format(const TrvPcmFormat& a, const TrvPcmFormat& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The engine open with the virtual file input as the wave-in port, its
// temporary files in the test's own folder.
class RecordingTest : public MixTest {
protected:
    void SetUp() override {
        MixTest::SetUp();
        // The input file is set before port 2, the wave-in port of input 0, is pointed at the
        // virtual file input.
        use_input(numbered_input(code_stereo_16));
        ASSERT_EQ(trvSetPort(2, devices::virtual_file_input), 0);
        ASSERT_EQ(trvSetRecTempPath(temp_.c_str()), 0);
    }

    void TearDown() override {
        // All inputs are closed before their files are cleared, so no open input is left reading a
        // cleared file.
        trvCloseAllWaveInputEx();
        platform::wave::set_input_file({});
        platform::wave::set_capture_file({});
        MixTest::TearDown();
    }

    void use_input(const Bytes& wav) { platform::wave::set_input_file(put("input.wav", wav)); }

    trv::recording::Recording& recording() { return *engine().recording; }
    trv::recording::Input& input(std::size_t index = 0) { return recording().inputs[index]; }

    // Runs the message loop of the engine window (and of the application
    // window, both owned by this thread) for a while.
    static void serve_for(std::chrono::milliseconds duration) {
        const auto until = std::chrono::steady_clock::now() + duration;
        // Waits at most for the time left, then dispatches what arrived, until the deadline
        // passes.
        for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
            win::wait(std::chrono::duration_cast<std::chrono::milliseconds>(until - now));
            win::dispatch_pending();
        }
    }

    // Polls every 20 ms. It returns done() once more at the end, so a condition met at the
    // deadline still counts.
    static bool serve_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < until) {
            win::wait(20ms);
            win::dispatch_pending();
        }
        return done();
    }

    // Records input 0 for a while and finishes the take; returns its bytes.
    std::uint32_t record_for(std::chrono::milliseconds duration, std::uint32_t length_target = 0) {
        EXPECT_EQ(trvDoRecord(0, 0, no_position), 0);
        serve_for(duration);
        // The first argument 0 finishes the take (1 would pause it); the length target 0 adds no
        // padding. Returns the take's bytes.
        return trvStopRecord(0, length_target);
    }

    Bytes saved_take(const std::string& name = "take.wav") {
        EXPECT_EQ(trvSaveRecord((files_ / name).c_str()), 0);
        return fixtures::wav_data(files_ / name);
    }

    // which is an optional filter on the message's parameters; when it is empty, only the message
    // id is matched.
    std::size_t messages(std::uint32_t message, std::function<bool(const win::Message&)> which = {}) const {
        return static_cast<std::size_t>(std::ranges::count_if(
            received_, [&](const win::Message& m) { return m.message == message && (!which || which(m)); }));
    }
};

TEST_F(RecordingTest, SavedTakeHoldsTheInputsSamplesInOrder) {
    ASSERT_EQ(trvOpenWaveInput(100), 0);
    const std::uint32_t bytes = record_for(400ms);
    const std::filesystem::path temporary = input().temp.path();
    ASSERT_TRUE(std::filesystem::exists(temporary));

    const Bytes take = saved_take();
    EXPECT_GT(take.size(), 0u);
    EXPECT_EQ(take.size(), bytes);
    // 17640 bytes is 100 ms of 16-bit stereo at 44100 Hz: 44100 * 4 / 10.
    EXPECT_EQ(take.size() % 17640, 0u) << "whole 100 ms buffers";
    EXPECT_EQ(breaks_in(take, 4), 0u);
    EXPECT_TRUE(same_format(file_format(files_ / "take.wav"), layout(code_stereo_16)));
    // Saved on the temporary file's file system: renamed, and the next take
    // gets a new temporary file.
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_NE(input().temp.path(), temporary);
    // Saving moved the take away, so a second save finds nothing and returns 11.
    EXPECT_EQ(trvSaveRecord((files_ / "again.wav").c_str()), 11) << "the take has gone";
    EXPECT_TRUE(input().open) << "the input is open again after saving";
}

TEST_F(RecordingTest, FormatCodesRecordTheirLayout) {
    for (std::int32_t code : {code_mono_8, code_stereo_8, code_mono_16, code_stereo_16, code_stereo_24}) {
        SCOPED_TRACE(code);
        const TrvPcmFormat expected = layout(code);
        use_input(numbered_input(code));
        ASSERT_EQ(trvSetRecordFormat(code), 0);
        ASSERT_EQ(trvOpenWaveInput(50), 0);
        record_for(250ms);
        const Bytes take = saved_take();
        trvCloseWaveInput();
        EXPECT_TRUE(same_format(file_format(files_ / "take.wav"), expected));
        EXPECT_GT(take.size(), 0u);
        // One 50 ms buffer is a twentieth of a second; for mono 8-bit this is 44100 / 20 = 2205
        // bytes.
        EXPECT_EQ(take.size() % (expected.average_bytes_per_second / 20), 0u);
        EXPECT_EQ(breaks_in(take, expected.block_align), 0u);
    }
}

TEST_F(RecordingTest, BufferDurationIsRoundedToTenMilliseconds) {
    struct Case {
        std::uint32_t requested;
        std::uint16_t used;
    };
    // 0 takes the default of 100 ms, 125 gives 120, 50 stays 50 and 5 gives 10.
    for (Case c : {Case{0, 100}, Case{125, 120}, Case{50, 50}, Case{5, 10}}) {
        SCOPED_TRACE(c.requested);
        ASSERT_EQ(trvOpenWaveInput(c.requested), 0);
        EXPECT_EQ(recording().buffer_ms, c.used);
        ASSERT_EQ(input().buffers.size(), 8u);
        // 176400 bytes a second for 16-bit stereo, so 120 ms buffers hold 21168 bytes each, in 8
        // buffers.
        EXPECT_EQ(input().buffers[0]->data.size(), std::size_t{176400} * c.used / 1000);
        trvCloseWaveInput();
        EXPECT_TRUE(input().buffers.empty());
    }
}

TEST_F(RecordingTest, RefusedFormatsAndMissingDevices) {
    // The engine checks the format against the input: the input file's 16-bit samples make the
    // 24-bit code fail with 34, and the code stays as it was.
    EXPECT_EQ(trvSetRecordFormat(code_stereo_24), 34) << "the input file holds 16-bit samples";
    EXPECT_EQ(input().format_code, code_stereo_16);
    EXPECT_EQ(trvPrepareRecord(0, 0, no_position, 0), 23) << "the input is not open";
    EXPECT_EQ(trvOpenWaveInputEx(4, 0), 28) << "there are four inputs";
    EXPECT_EQ(trvOpenWaveInputEx(1, 0), 28) << "input 1 has no device";
    EXPECT_EQ(trvOpenAllWaveInputEx(0), 0) << "only the inputs with a device open";
    EXPECT_TRUE(input(0).open);
    EXPECT_FALSE(input(1).open);
    trvCloseAllWaveInputEx();

    // Removing port 2's device makes every call that needs input 0 return 28, the same code as for
    // an input with no device.
    ASSERT_EQ(trvSetPort(2, no_position), 0);
    EXPECT_EQ(trvSetRecordFormat(code_stereo_16), 28);
    EXPECT_EQ(trvOpenWaveInput(0), 28);
    EXPECT_EQ(trvDoRecord(0, 0, no_position), 28);
    EXPECT_EQ(trvOpenAllWaveInputEx(0), 28);
}

TEST_F(RecordingTest, InputsRecordSideBySide) {
    // The first argument is the input index; input 4 does not exist, which gives 28.
    ASSERT_EQ(trvSetWaveInPortEx(2, devices::virtual_file_input), 0);
    ASSERT_EQ(trvSetWaveInPortEx(3, devices::virtual_tone_input), 0);
    EXPECT_EQ(trvSetWaveInPortEx(4, devices::virtual_file_input), 28);
    ASSERT_EQ(trvOpenAllWaveInputEx(50), 0);
    EXPECT_FALSE(input(1).open) << "input 1 has no device";
    ASSERT_EQ(trvDoAllRecordEx(0, 0, no_position), 0);
    serve_for(300ms);
    // Stopping all inputs returns the sum of the bytes that inputs 0, 2 and 3 recorded.
    EXPECT_EQ(trvStopAllRecordEx(0, 0), input(0).bytes_recorded + input(2).bytes_recorded + input(3).bytes_recorded);

    const std::string names[4] = {(files_ / "0.wav").string(), "", (files_ / "2.wav").string(),
                                  (files_ / "3.wav").string()};
    // nullptr for input 1, which has no device and so no take.
    const char* const targets[4] = {names[0].c_str(), nullptr, names[2].c_str(), names[3].c_str()};
    ASSERT_EQ(trvSaveAllRecordEx(targets), 0);
    // Only inputs 0 and 2 read the numbered file; input 3 reads the tone input, so only its size
    // is checked.
    for (const char* name : {"0.wav", "2.wav"}) {
        const Bytes take = fixtures::wav_data(files_ / name);
        EXPECT_GT(take.size(), 0u) << name;
        EXPECT_EQ(breaks_in(take, 4), 0u) << name;
    }
    EXPECT_GT(fixtures::wav_data(files_ / "3.wav").size(), 0u);
    trvCloseAllWaveInputEx();
    EXPECT_TRUE(std::ranges::none_of(recording().inputs, [](const auto& in) { return in.open.load(); }));
}

TEST_F(RecordingTest, LengthTargetPadsTheTakeWithSilence) {
    struct Case {
        std::int32_t code;
        std::byte silence;
    };
    // The silence byte is 0x80 for unsigned 8-bit samples and 0 for signed 16-bit ones.
    for (Case c : {Case{code_mono_8, std::byte{0x80}}, Case{code_stereo_16, std::byte{0}}}) {
        SCOPED_TRACE(c.code);
        const TrvPcmFormat f = layout(c.code);
        use_input(numbered_input(c.code));
        ASSERT_EQ(trvSetRecordFormat(c.code), 0);
        ASSERT_EQ(trvOpenWaveInput(50), 0);
        // 1.5 seconds of the format: 264600 bytes for 16-bit stereo and 66150 for mono 8-bit.
        const std::uint32_t target = f.average_bytes_per_second * 3 / 2;
        EXPECT_EQ(record_for(200ms, target), target);
        const Bytes take = saved_take();
        trvCloseWaveInput();
        ASSERT_EQ(take.size(), target);
        // 200 ms and what the device still held (at most 9 buffers of 50 ms)
        // came from the input; the last half second is silence.
        const std::size_t tenth = f.average_bytes_per_second / 10;
        // Only the first tenth of a second is checked for numbering; the input data ends before
        // the padding starts.
        EXPECT_EQ(breaks_in(Bytes(take.begin(), take.begin() + static_cast<std::ptrdiff_t>(tenth)), f.block_align), 0u);
        EXPECT_TRUE(std::all_of(take.end() - static_cast<std::ptrdiff_t>(5 * tenth), take.end(),
                                [&](std::byte b) { return b == c.silence; }));
    }
}

TEST_F(RecordingTest, PausedTakeResumesInTheSameFile) {
    ASSERT_EQ(trvOpenWaveInput(50), 0);
    ASSERT_EQ(trvDoRecord(0, 0, no_position), 0);
    const std::filesystem::path temporary = input().temp.path();
    serve_for(300ms);
    // The first argument 1 pauses: the input stays open and keeps its temporary file, so the next
    // trvDoRecord appends to the same take.
    const std::uint32_t first_part = trvStopRecord(1, 0);
    EXPECT_GT(first_part, 0u);
    EXPECT_FALSE(input().recording);
    serve_for(300ms);  // the input runs on; none of this reaches the take
    ASSERT_EQ(trvDoRecord(0, 0, no_position), 0);
    EXPECT_EQ(input().temp.path(), temporary);
    serve_for(300ms);
    const std::uint32_t whole = trvStopRecord(0, 0);
    EXPECT_GT(whole, first_part);

    const Bytes take = saved_take();
    EXPECT_EQ(take.size(), whole);
    // The frames that arrived during the pause are missing from the take, so the numbering jumps
    // exactly once.
    EXPECT_EQ(breaks_in(take, 4), 1u) << "one jump where the pause was";
}

TEST_F(RecordingTest, SplitGivesTheChannelsAsMonoFiles) {
    for (std::int32_t code : {code_stereo_8, code_stereo_16, code_stereo_24}) {
        SCOPED_TRACE(code);
        const TrvPcmFormat f = layout(code);
        const std::size_t width = f.bits_per_sample / 8;
        // Left holds the frame number, right its complement.
        use_input(stereo_input(code, [](std::uint64_t i) { return i; }, [](std::uint64_t i) { return ~i; }));
        ASSERT_EQ(trvSetRecordFormat(code), 0);
        ASSERT_EQ(trvOpenWaveInput(50), 0);
        const std::uint32_t bytes = record_for(250ms);
        ASSERT_EQ(trvSaveRecordSplit((files_ / "left.wav").c_str(), (files_ / "right.wav").c_str()), 0);
        trvCloseWaveInput();

        const TrvPcmFormat mono = trv::pcm_format(1, 44100, f.bits_per_sample);
        EXPECT_TRUE(same_format(file_format(files_ / "left.wav"), mono));
        EXPECT_TRUE(same_format(file_format(files_ / "right.wav"), mono));
        const Bytes left = fixtures::wav_data(files_ / "left.wav");
        const Bytes right = fixtures::wav_data(files_ / "right.wav");
        // Each mono file holds one of the two channels, so it is half of the stereo take's bytes.
        ASSERT_EQ(left.size(), bytes / 2);
        ASSERT_EQ(right.size(), bytes / 2);
        EXPECT_EQ(breaks_in(left, width), 0u);
        // The right sample is the complement of the left one, so each right byte is the complement
        // of the left byte in the same place.
        for (std::size_t i = 0; i < left.size(); ++i) ASSERT_EQ(right[i], ~left[i]) << i;
    }
}

TEST_F(RecordingTest, MonoTakeIsNotSplit) {
    use_input(numbered_input(code_mono_16));
    ASSERT_EQ(trvSetRecordFormat(code_mono_16), 0);
    ASSERT_EQ(trvOpenWaveInput(50), 0);
    record_for(150ms);
    // A mono take cannot be split: 6 is returned and no file is created.
    EXPECT_EQ(trvSaveRecordSplit((files_ / "left.wav").c_str(), (files_ / "right.wav").c_str()), 6);
    EXPECT_FALSE(std::filesystem::exists(files_ / "left.wav"));
    EXPECT_FALSE(std::filesystem::exists(files_ / "right.wav"));
}

TEST_F(RecordingTest, FailedSaveKeepsTheTake) {
    ASSERT_EQ(trvOpenWaveInput(50), 0);
    const std::uint32_t bytes = record_for(200ms);
    // A missing folder, an empty name and a null name all return 8; the take, its temporary file
    // and the open input stay.
    EXPECT_EQ(trvSaveRecord((files_ / "no such folder" / "take.wav").c_str()), 8);
    EXPECT_EQ(trvSaveRecord(""), 8);
    EXPECT_EQ(trvSaveRecord(nullptr), 8);
    EXPECT_TRUE(std::filesystem::exists(input().temp.path()));
    EXPECT_TRUE(input().open);

    // Writes are set to fail; -1 ends that. The save still succeeds because it is a rename.
    platform::mmio::fail_writes_after(1000);
    EXPECT_EQ(trvSaveRecord((files_ / "take.wav").c_str()), 0) << "a rename writes nothing";
    platform::mmio::fail_writes_after(-1);
    EXPECT_EQ(fixtures::wav_data(files_ / "take.wav").size(), bytes);
}

TEST_F(RecordingTest, CopiedTakeStaysAndAFailedCopyLeavesNoTarget) {
    // Quad mode copies instead of renaming.
    trvSetQuadRecMode(1);
    ASSERT_EQ(trvOpenWaveInput(50), 0);
    const std::uint32_t bytes = record_for(200ms);
    const std::filesystem::path temporary = input().temp.path();
    platform::mmio::fail_writes_after(1000);
    // A failed copy returns 8 and deletes its partial target, keeping the temporary file for a
    // later save.
    EXPECT_EQ(trvSaveRecord((files_ / "take.wav").c_str()), 8);
    platform::mmio::fail_writes_after(-1);
    EXPECT_FALSE(std::filesystem::exists(files_ / "take.wav"));
    EXPECT_TRUE(std::filesystem::exists(temporary));

    EXPECT_EQ(saved_take().size(), bytes);
    EXPECT_EQ(input().temp.path(), temporary) << "copied, not renamed";
    EXPECT_EQ(saved_take("second.wav").size(), bytes) << "the take can be saved again";
}

TEST_F(RecordingTest, QuadModeStatesTheStereoWorkLayout) {
    trvSetQuadRecMode(1);
    use_input(numbered_input(code_mono_8));
    ASSERT_EQ(trvSetRecordFormat(code_mono_8), 0);
    ASSERT_EQ(trvOpenWaveInput(50), 0);
    serve_for(200ms);
    // While the input runs in quad mode, no levels notification has bit 4 of wparam set.
    EXPECT_EQ(messages(msg_levels, [](const win::Message& m) { return m.wparam & 4; }), 0u) << "no meters";
    const std::uint32_t bytes = record_for(200ms);
    const Bytes take = saved_take();
    EXPECT_TRUE(same_format(file_format(files_ / "take.wav"), trv::pcm_format(2, 44100, 16)));
    EXPECT_EQ(take.size(), bytes);
    // The take is stated to be 16-bit stereo, yet its bytes are the input's mono 8-bit bytes,
    // numbered without a break.
    EXPECT_EQ(breaks_in(take, 1), 0u) << "the input's own bytes";
}

TEST_F(RecordingTest, MemoryTakeNeverTouchesTheDisk) {
    // Mode 1 keeps the take in memory, so the temporary file stays empty.
    trvSetRecordMode(1);
    ASSERT_EQ(trvOpenWaveInput(50), 0);
    const std::uint32_t bytes = record_for(250ms);
    EXPECT_EQ(std::filesystem::file_size(input().temp.path()), 0u);
    const Bytes take = saved_take();
    EXPECT_EQ(take.size(), bytes);
    EXPECT_EQ(breaks_in(take, 4), 0u);
    EXPECT_EQ(saved_take("second.wav"), take) << "a memory take is copied and stays";
    // Clearing drops the memory take, and the next save returns 11.
    trvClearRecFile();
    EXPECT_EQ(trvSaveRecord((files_ / "third.wav").c_str()), 11);
}

TEST_F(RecordingTest, MetersFollowTheInputAndTheMeterFlag) {
    use_input(constant_input(1000, -2000));
    ASSERT_EQ(trvOpenWaveInput(50), 0);
    ASSERT_TRUE(serve_until([&] { return messages(msg_levels) > 0; }));
    TrvRecordLevels levels{};
    ASSERT_EQ(trvGetRecordLevels(&levels), 1);
    // The peaks are magnitudes: the right channel's constant -2000 reads as 2000.
    EXPECT_EQ(levels.peak_left, 1000);
    EXPECT_EQ(levels.peak_right, 2000);
    // Input 4 does not exist and a null pointer is refused; both return 0.
    EXPECT_EQ(trvGetRecordLevelsEx(4, &levels), 0);
    EXPECT_EQ(trvGetRecordLevels(nullptr), 0);

    struct Case {
        std::int32_t meter;
        std::uintptr_t flags;  // of the notifications while recording
    };
    // With meter 0 every notification carries 2; meter 1 adds bit 4, giving 6.
    for (Case c : {Case{0, 2}, Case{1, 6}}) {
        SCOPED_TRACE(c.meter);
        received_.clear();
        ASSERT_EQ(trvDoRecord(0, c.meter, no_position), 0);
        serve_for(300ms);
        trvStopRecord(0, 0);
        const std::size_t notified = messages(msg_levels);
        EXPECT_GT(notified, 0u);
        EXPECT_EQ(messages(msg_levels, [&](const win::Message& m) { return m.wparam == c.flags; }), notified);
    }
    ASSERT_EQ(trvGetRecordLevels(&levels), 1);
    EXPECT_GT(levels.record_position, 0u);
    // The position moves in whole 50 ms buffers.
    EXPECT_EQ(levels.record_position % 50, 0u);
}

TEST_F(RecordingTest, MonitorPortPlaysTheInput) {
    const std::filesystem::path capture = config_ / "monitor.wav";
    platform::wave::set_capture_file(capture);
    ASSERT_EQ(trvSetPort(4, devices::virtual_capture_output), 0);
    // Port 4, which writes to the capture file, is chosen as the record monitor. It counts as in
    // use only while the input is open.
    trvSetWaveOutRecMonPort(1);
    ASSERT_EQ(trvOpenWaveInput(50), 0);
    EXPECT_EQ(trv::recording::monitor_port_in_use(engine()), 1u);
    serve_for(400ms);
    trvCloseWaveInput();
    EXPECT_FALSE(trv::recording::monitor_port_in_use(engine()));
    const Bytes heard = fixtures::wav_data(capture);
    EXPECT_GT(heard.size(), 0u);
    EXPECT_EQ(breaks_in(heard, 4), 0u);
}

TEST_F(RecordingTest, WriteFailureFinishesTheTakeAndTellsTheApplication) {
    ASSERT_EQ(trvOpenWaveInput(50), 0);
    ASSERT_EQ(trvDoRecord(0, 0, no_position), 0);
    // Writes fail from here on; the engine has to end the take on its own and post one failure
    // notification.
    platform::mmio::fail_writes_after(9000);
    EXPECT_TRUE(serve_until([&] { return messages(msg_take_failed) > 0; }));
    // The extra 100 ms shows that no second notification follows.
    serve_for(100ms);
    platform::mmio::fail_writes_after(-1);
    EXPECT_FALSE(input().recording);
    EXPECT_EQ(input().file, 0u);
    EXPECT_EQ(messages(msg_take_failed), 1u);
    EXPECT_EQ(messages(msg_take_failed, [](const win::Message& m) { return m.wparam == 0 && m.lparam == 8; }), 1u)
        << "input 0, a write error";
}

// The child process that runs this test's body on its own holds a file size
// limit, which stands in for a disk that fills up during the take.
TEST_F(RecordingTest, FullDiskKeepsTheTakeSoFarAndSaysSo) {
    // Room for 100000 bytes of file before writes fail.
    static constexpr rlim_t room = 100000;
    auto record_until_the_disk_is_full = [this] {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        limit.rlim_cur = room;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        ASSERT_EQ(trvOpenWaveInput(50), 0);
        ASSERT_EQ(trvDoRecord(0, 0, no_position), 0);
        ASSERT_TRUE(serve_until([&] { return messages(msg_take_failed) > 0; }));
        EXPECT_EQ(messages(msg_take_failed, [](const win::Message& m) { return m.wparam == 0 && m.lparam == 35; }), 1u)
            << "input 0, the disk is full";
        EXPECT_FALSE(input().recording);
        const std::uint32_t bytes = trvStopRecord(0, 0);
        // The data and the 44-byte header of a plain PCM WAV file together have to fit within the
        // limit.
        EXPECT_LE(bytes + 44, room);
        EXPECT_GE(bytes, room / 2) << "what reached the disk stays";

        ASSERT_EQ(trvSaveRecord((files_ / "take.wav").c_str()), 0);
        const Bytes take = fixtures::wav_data(files_ / "take.wav");
        EXPECT_EQ(take.size(), bytes);
        EXPECT_EQ(breaks_in(take, 4), 0u);
        EXPECT_TRUE(same_format(file_format(files_ / "take.wav"), layout(code_stereo_16)));
    };
    // The threadsafe style runs the body in a freshly started child, so the file limit and SIGXFSZ
    // setting stay out of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child calls TearDown itself and exits with 1 on any failure, so an assertion failing
    // inside it shows up as a wrong exit code.
    EXPECT_EXIT(
        {
            record_until_the_disk_is_full();
            TearDown();
            std::exit(HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RecordingTest, PunchRecordingStopsWhenTheTimeCodeFallsSilent) {
    ASSERT_EQ(trvOpenWaveInput(50), 0);
    const TrvRecordSync sync{1, 0, 1, no_position};
    trvSetRecordSync(&sync);
    // The watch is primed as if a code had just arrived: 200 ms with no code counts as a drop-out.
    auto& watch = recording().time_code;
    watch.drop_out_ms = 200;
    watch.last_code_ms = platform::timer::now_ms();
    watch.following = true;
    // As the time-code input asks the engine window once it has locked.
    win::post(engine().session.hidden_window, trv::recording::msg_punch_prepare, 0, 1234);
    win::post(engine().session.hidden_window, trv::recording::msg_punch_start, 0, 0);
    serve_for(50ms);
    EXPECT_TRUE(input().recording);
    // No more codes arrive, so after 200 ms the engine stops the take and marks it ready to save.
    EXPECT_TRUE(serve_until([&] { return !input().recording && input().take_ready; }));
    EXPECT_GT(saved_take().size(), 0u);
}

TEST_F(RecordingTest, PlayingTheTakeReportsEveryBufferAndReopensTheInput) {
    // Mode 0 records to disk, mode 1 to memory; playing has to work for both.
    for (std::uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        trvSetRecordMode(mode);
        ASSERT_EQ(trvSetPort(3, no_position), 0);
        ASSERT_EQ(trvOpenWaveInput(50), 0);
        const std::uint32_t bytes = record_for(200ms);
        EXPECT_EQ(trvPlayRecord(), 9) << "no wave-out device on port 0";
        ASSERT_EQ(trvSetPort(3, devices::virtual_realtime_output), 0);

        received_.clear();
        ASSERT_EQ(trvPlayRecord(), 0);
        EXPECT_FALSE(input().open);
        EXPECT_TRUE(trv::recording::take_playing(engine()));
        ASSERT_TRUE(serve_until([&] { return messages(msg_take_played) > 0; }));
        // One levels notification with wparam 6 for each 50 ms buffer of 8820 bytes, rounded up:
        // 40000 bytes gives (40000 + 8819) / 8820 = 5.
        EXPECT_EQ(messages(msg_levels, [](const win::Message& m) { return m.wparam == 6; }), (bytes + 8819) / 8820);
        EXPECT_TRUE(input().open);
        EXPECT_FALSE(trv::recording::take_playing(engine()));

        ASSERT_EQ(trvPlayRecord(), 0);
        // Stopping playback early also reopens the input.
        trvStopPlayRecord();
        EXPECT_TRUE(input().open);
        trvClearRecFile();
        // With the take cleared there is nothing to play, and 10 is returned.
        EXPECT_EQ(trvPlayRecord(), 10);
        trvCloseWaveInput();
    }
}

TEST_F(RecordingTest, TemporaryAndAutomaticPaths) {
    const std::string long_path(600, 'a');
    // A 600-character path returns 14, a missing folder 15.
    EXPECT_EQ(trvSetRecTempPath(long_path.c_str()), 14);
    EXPECT_EQ(trvSetRecTempPath((files_ / "missing").c_str()), 15);
    EXPECT_TRUE(recording().temp_path.empty()) << "a refused path clears the setting";
    // A trailing separator is removed before the path is stored.
    EXPECT_EQ(trvSetRecTempPath((temp_.string() + "/").c_str()), 0);
    EXPECT_EQ(recording().temp_path, temp_) << "without its trailing separator";
    EXPECT_EQ(trvSetRecTempPath(nullptr), 0);
    EXPECT_TRUE(recording().temp_path.empty());

    EXPECT_EQ(trvSetAutoRecPath(long_path.c_str()), 14);
    EXPECT_EQ(trvSetAutoRecPath((files_ / "missing").c_str()), 15);
    // A path that names a file is refused with 15, like a missing folder.
    EXPECT_EQ(trvSetAutoRecPath((files_ / "input.wav").c_str()), 15) << "a file, not a folder";
    EXPECT_EQ(trvSetAutoRecPath(files_.c_str()), 0);
}

// Record-with-play through each way of playing the mix: the kernel in real
// time, the rendered mix in mix mode, and the monitor mix asked for by the
// play variant flag.
TEST_F(RecordingTest, RecordingWithTheMixPausesWhereTheMixStopped) {
    struct Case {
        const char* name;
        std::uint32_t play_status;
        std::int32_t play_variant;
    };
    // A 5-second constant sound, rendered both ways, so that each play mode has a mix to play.
    ASSERT_EQ(place(add_sound("mix.wav", constant(5 * 44100, 100)), 0, 0), 0);
    ASSERT_EQ(trvRemix(0), 0);
    ASSERT_EQ(trvRemix(1), 0);
    ASSERT_EQ(trvSetPort(3, devices::virtual_realtime_output), 0);
    ASSERT_EQ(trvOpenWaveInput(50), 0);
    for (Case c : {Case{"kernel", 1, 0}, Case{"rendered mix", 0, 0}, Case{"play variant", 1, 1}}) {
        SCOPED_TRACE(c.name);
        trvSetPlayStatus(c.play_status);
        received_.clear();
        // The third argument starts the mix at 1000 ms.
        ASSERT_EQ(trvDoRecord(c.play_variant, 0, 1000), 0);
        serve_for(400ms);
        EXPECT_GT(messages(msg_levels, [](const win::Message& m) { return m.wparam & 1; }), 0u) << "mix position";
        const std::uint32_t paused = trvStopRecord(1, 0);
        ASSERT_TRUE(input().pause_position.has_value());
        // Bytes for the milliseconds played since 1000, at 44.1 frames of 4 bytes: a pause at 1400
        // gives 400 * 441 / 10 * 4 = 70560.
        EXPECT_EQ(paused, (*input().pause_position - 1000) * 441 / 10 * 4) << "the take ends where the mix stopped";

        // A position of 0 resumes from the pause position rather than from the start of the mix.
        ASSERT_EQ(trvDoRecord(c.play_variant, 0, 0), 0);
        EXPECT_EQ(trvTimerTime(), *input().pause_position) << "the mix resumes where it paused";
        serve_for(200ms);
        EXPECT_GT(trvStopRecord(0, 0), paused);
        EXPECT_EQ(trvIsPlaying(), 0) << "the mix stops with the take";
    }
}

// The monitor flag plays the monitor mix (the mono render) from the record
// position, even when the mix began elsewhere at the stereo render.
TEST_F(RecordingTest, MonitorFlagPlaysTheMonitorMix) {
    // A level that rises every 100 ms shows where the samples come from.
    const Frames steps = frames_of(2 * 44100, [](std::size_t i, int) { return static_cast<std::int16_t>(i / 4410 * 300); });
    // Track 0 at 1000 ms; the level rises by 300 every 4410 frames.
    ASSERT_EQ(place(add_sound("steps.wav", steps), 0, 1000), 0);
    const std::filesystem::path capture = config_ / "heard.wav";
    platform::wave::set_capture_file(capture);
    ASSERT_EQ(trvSetPort(3, devices::virtual_capture_output), 0);
    ASSERT_EQ(trvOpenWaveInput(50), 0);

    EXPECT_EQ(trvIsMixMonOK(), 0);
    ASSERT_EQ(trvRemix(0), 0);
    EXPECT_EQ(trvIsMixMonOK(), 0) << "the stereo render is not the monitor mix";
    // Until the monitor mix is rendered, trvDoRecord with the monitor flag returns 10 and does not
    // start the take.
    EXPECT_EQ(trvDoRecord(1, 0, 1500), 10);
    EXPECT_FALSE(input().recording);
    // Track 1 from 500 ms, so the monitor render begins at 500 ms.
    ASSERT_EQ(place(add_sound("lead.wav", constant(44100 / 5, 1000)), 1, 500), 0);
    ASSERT_EQ(trvRemix(1), 0);
    EXPECT_EQ(trvIsMixMonOK(), 1);

    ASSERT_EQ(trvDoRecord(1, 0, 1500), 0);
    serve_for(300ms);
    EXPECT_GT(trvStopRecord(0, 0), 0u);
    EXPECT_TRUE(same_format(file_format(capture), trv::pcm_format(1, 44100, 8)));
    const Bytes heard = fixtures::wav_data(capture);
    const Bytes monitor_mix = fixtures::wav_data(rendered(1).working_path);
    // The capture is mono 8-bit, one byte per frame, so 1000 ms is 44100 bytes.
    const std::size_t from = 44100;  // 1500 ms of the mix, 1000 ms into the render that begins at 500 ms
    ASSERT_GT(heard.size(), 4410u);
    ASSERT_LE(from + heard.size(), monitor_mix.size());
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), monitor_mix.begin() + static_cast<std::ptrdiff_t>(from)));
}

// The host's test plug-ins: slot 0 halves every sample but the first of a
// buffer, which becomes ten times itself plus 1.
class EffectsRecordingTest : public RecordingTest {
protected:
    void SetUp() override {
        record_.language = 'E';
        RecordingTest::SetUp();
    }
    std::filesystem::path effects_folder() const override {
        // The plug-ins are loaded from the test plug-in folder's "mixed" set.
        return std::filesystem::path(TRV_TESTPLUGIN_DIR) / "mixed";
    }
};

TEST_F(EffectsRecordingTest, TakeReceivesTheInputThroughItsTracksEffects) {
    constexpr std::uint32_t base_track = 20;
    // Connects slot 0 on track 20; the return value has to be below 0xFFFF.
    ASSERT_LT(trvFXConnect(base_track, 0), 0xFFFF);
    std::array<std::uint8_t, 16> order{};
    order.fill(255);
    // 255 marks every slot but the first as unused, so slot 0 alone runs on the track.
    order[0] = 0;
    trvFXSetTrackOrder(base_track, order.data());
    // Inputs take their processing from tracks starting at base_track, so input 0 runs through
    // track 20's slot 0.
    trvSetRecProcessingBaseTrack(base_track);
    use_input(constant_input(1000, 1000));

    ASSERT_EQ(trvOpenWaveInput(50), 0);
    EXPECT_TRUE(input().processing);
    EXPECT_FALSE(input(1).processing);
    record_for(250ms);
    const Bytes take = saved_take();
    ASSERT_GT(take.size(), 0u);
    std::vector<std::int16_t> samples(take.size() / 2);
    std::memcpy(samples.data(), take.data(), take.size());
    // No sample keeps its input value of 1000; more than 90 % are halved to 500, the first of each
    // buffer aside.
    EXPECT_EQ(std::ranges::count(samples, 1000), 0);
    EXPECT_GT(std::ranges::count(samples, 500), static_cast<std::ptrdiff_t>(samples.size() * 9 / 10));
    trvCloseWaveInput();
    // Closing the input turns its processing off.
    EXPECT_FALSE(input().processing);
}

}  // namespace
