/*
 * Tests the wave device layer through its public calls: the virtual outputs (real time, capture to
 * a WAV file, manual steps), the file and tone virtual inputs, added test devices and sound cards
 * found through PortAudio. WaveTest opens devices, hands out prepared headers whose memory it
 * keeps, and closes everything at teardown. Calls records every callback with its thread, so tests
 * can wait for a number of done events and check their order. A buffer is prepared, then passed to
 * write for outputs or to add_buffer and start for inputs, and comes back through a done callback.
 * It must be taken off the queue by reset before unprepare or close.
 */
#include <gtest/gtest.h>
#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/devices.h"
#include "platform/wave_io.h"
#include "volume_setting.h"

namespace {

namespace wave = platform::wave;
namespace dev = platform::devices;
using namespace std::chrono_literals;
using platform::Handle;
using Bytes = std::vector<std::byte>;

constexpr auto ok = wave::Result::ok;

// Builds a consistent PCM format: block align is channels times bytes per sample and the byte rate
// is rate times align, so pcm(2, 44100, 16) gives align 4 and 176400 bytes a second.
dev::PcmFormat pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    auto align = static_cast<std::uint16_t>(channels * bits / 8);
    return {1, channels, rate, rate * align, align, bits};
}

const dev::PcmFormat cd_format = pcm(2, 44100, 16);
// 176400 bytes a second divided by 100: 10 ms of cd_format.
constexpr std::uint32_t ten_ms_cd = 1764;

// A byte pattern that differs from buffer to buffer and never looks like silence.
Bytes pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    // Each byte is 1 + (i*7 + seed*31) % 250, so values stay within 1 to 250 and never reach zero;
    // seed 0 starts 1, 8, 15.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(1 + (i * 7 + seed * 31) % 250);
    return bytes;
}

// Appends value little-endian, low byte first, size bytes long.
void put(Bytes& out, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

// Appends the tag's first four characters with no terminator.
void put(Bytes& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(tag[i]));
}

// A canonical 44-byte WAV header followed by the data.
Bytes wav_file(const dev::PcmFormat& f, std::span<const std::byte> data) {
    Bytes out;
    auto n = static_cast<std::uint32_t>(data.size());
    put(out, "RIFF");
    // The RIFF size counts the pad byte of an odd data chunk: 5 data bytes give 36 + 5 + 1 = 42,
    // while the data chunk's own size below stays 5.
    put(out, 36 + n + (n & 1), 4);
    put(out, "WAVE");
    put(out, "fmt ");
    put(out, 16, 4);
    put(out, f.format_tag, 2);
    put(out, f.channels, 2);
    put(out, f.samples_per_second, 4);
    put(out, f.average_bytes_per_second, 4);
    put(out, f.block_align, 2);
    put(out, f.bits_per_sample, 2);
    put(out, "data");
    put(out, n, 4);
    out.insert(out.end(), data.begin(), data.end());
    if (n & 1) out.push_back(std::byte{0});
    return out;
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bytes bytes(chars.size());
    std::ranges::transform(chars, bytes.begin(), [](char c) { return static_cast<std::byte>(c); });
    return bytes;
}

void write_file(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One callback: the event, the header passed with it and the thread it arrived on.
struct Call {
    wave::Event event;
    wave::Header* header;
    std::thread::id thread;
};

// Everything a device calls back, in order.
class Calls {
public:
    // The callback captures this, so a Calls must outlive every device given its callback; each
    // call is logged under the mutex and wakes the waiters.
    wave::Callback callback() {
        return [this](wave::Event event, wave::Header* header) {
            std::lock_guard lock(mutex_);
            log_.push_back({event, header, std::this_thread::get_id()});
            changed_.notify_all();
        };
    }

    // Generous on purpose: a loaded machine may run the clocks late.
    bool wait_done(std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done_locked().size() >= count; });
    }

    std::vector<wave::Header*> done() const {
        std::lock_guard lock(mutex_);
        return done_locked();
    }

    std::vector<Call> log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    // Callers hold mutex_.
    std::vector<wave::Header*> done_locked() const {
        std::vector<wave::Header*> headers;
        for (const Call& c : log_)
            if (c.event == wave::Event::done) headers.push_back(c.header);
        return headers;
    }

    // mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> log_;
};

class WaveTest : public ::testing::Test {
protected:
    // The folder name carries the process id and test name so runs and tests do not share files.
    // It is cleared first in case an earlier run left it, and every capture output of the test
    // writes into it.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("wave_io_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        wave::set_capture_file(dir_ / "capture.wav");
    }

    // Reset comes before close because close refuses a device with queued buffers; the file
    // settings are cleared so the next test starts with none.
    void TearDown() override {
        for (Handle h : handles_) {
            wave::reset(h);
            wave::close(h);
        }
        wave::set_capture_file({});
        wave::set_input_file({});
        std::filesystem::remove_all(dir_);
    }

    // The handle is kept for teardown even when the open fails.
    Handle open_output(std::uint32_t device, const dev::PcmFormat& format = cd_format) {
        Handle h = 0;
        EXPECT_EQ(wave::open_output(device, format, calls_.callback(), h), ok);
        handles_.push_back(h);
        return h;
    }

    Handle open_input(std::uint32_t device, const dev::PcmFormat& format) {
        Handle h = 0;
        EXPECT_EQ(wave::open_input(device, format, calls_.callback(), h), ok);
        handles_.push_back(h);
        return h;
    }

    // A prepared header over `data`, which the fixture keeps.
    wave::Header& buffer(Handle device, Bytes data) {
        // Deques keep their elements in place when appending, so the data pointer and the header
        // handed to the device stay valid as later buffers are added; the vector's storage moves
        // with it into the deque.
        data_.push_back(std::move(data));
        wave::Header& h = headers_.emplace_back();
        h.data = data_.back().data();
        h.length = static_cast<std::uint32_t>(data_.back().size());
        EXPECT_EQ(wave::prepare(device, h), ok);
        return h;
    }

    // Writes count prepared buffers, each with its own pattern seed, and returns them in write
    // order.
    std::vector<wave::Header*> write_buffers(Handle device, std::size_t count, std::size_t bytes = ten_ms_cd) {
        std::vector<wave::Header*> written;
        for (std::size_t i = 0; i < count; ++i) {
            wave::Header& h = buffer(device, pattern(bytes, static_cast<unsigned>(i)));
            EXPECT_EQ(wave::write(device, h), ok);
            written.push_back(&h);
        }
        return written;
    }

    Calls calls_;
    std::filesystem::path dir_;
    std::vector<Handle> handles_;
    std::deque<Bytes> data_;
    std::deque<wave::Header> headers_;
};

// ---------------------------------------------------------------------------
// The three virtual outputs share their queue, pause, reset and close rules.

std::string output_name(std::uint32_t id) {
    const char* names[] = {"RealTime", "Capture", "Manual"};
    return names[id];
}

class VirtualOutput : public WaveTest, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    bool manual() const { return GetParam() == dev::virtual_manual_output; }

    // Lets the device play `count` buffers: the manual output needs a step.
    void play(std::uint32_t count) {
        if (manual()) {
            EXPECT_EQ(wave::step_manual_output(count), count);
        }
    }
};

// Three buffers come back in write order, each flagged only done and prepared, and the position is
// 3 * 1764 = 5292 bytes. The log then holds opened, three done and closed: five calls, all on one
// thread other than the test's.
TEST_P(VirtualOutput, PlaysBuffersInOrderOnOneNotificationThread) {
    Handle device = open_output(GetParam());
    auto written = write_buffers(device, 3);
    play(3);
    ASSERT_TRUE(calls_.wait_done(3));
    EXPECT_EQ(calls_.done(), written);
    for (wave::Header* h : written) EXPECT_EQ(h->flags, wave::header_done | wave::header_prepared);
    std::uint64_t position = 0;
    ASSERT_EQ(wave::position_bytes(device, position), ok);
    EXPECT_EQ(position, 3u * ten_ms_cd);

    ASSERT_EQ(wave::close(device), ok);
    auto log = calls_.log();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log.front().event, wave::Event::opened);
    EXPECT_EQ(log.back().event, wave::Event::closed);
    for (const Call& c : log) {
        EXPECT_EQ(c.thread, log.front().thread);
        EXPECT_NE(c.thread, std::this_thread::get_id());
    }
}

// Paused before anything is written, the device returns nothing within 80 ms, more than the
// buffers last. reset hands every queued buffer back before it returns, so done is checked without
// waiting. It also sets the position to 0, and the starting value of 99 proves the position was
// written.
TEST_P(VirtualOutput, PauseHoldsBuffersAndResetReturnsThemAtOnce) {
    Handle device = open_output(GetParam());
    ASSERT_EQ(wave::pause(device), ok);
    auto written = write_buffers(device, 3);
    if (manual()) {
        EXPECT_EQ(wave::step_manual_output(3), 0u) << "a paused manual output plays nothing";
    }
    std::this_thread::sleep_for(80ms);  // the three buffers last 30 ms
    EXPECT_TRUE(calls_.done().empty());

    ASSERT_EQ(wave::reset(device), ok);
    EXPECT_EQ(calls_.done(), written) << "every queued buffer is back when reset returns";
    for (wave::Header* h : written) EXPECT_TRUE(h->flags & wave::header_done);
    std::uint64_t position = 99;
    ASSERT_EQ(wave::position_bytes(device, position), ok);
    EXPECT_EQ(position, 0u);

    // After restart, a header returned by reset can be written again without a new prepare; the
    // done count reaches 4 in total, and the position counts only the 1764 bytes since reset.
    ASSERT_EQ(wave::restart(device), ok);
    ASSERT_EQ(wave::write(device, *written[0]), ok);
    play(1);
    ASSERT_TRUE(calls_.wait_done(4));
    ASSERT_EQ(wave::position_bytes(device, position), ok);
    EXPECT_EQ(position, ten_ms_cd);
}

// While a buffer is queued, close, unprepare and a second write or prepare of it all give
// still_playing. After reset it can be unprepared, after which write refuses it, and a closed
// handle is stale.
TEST_P(VirtualOutput, QueuedBuffersBlockCloseAndUnprepare) {
    Handle device = open_output(GetParam());
    ASSERT_EQ(wave::pause(device), ok);
    wave::Header& h = *write_buffers(device, 1)[0];
    EXPECT_EQ(wave::close(device), wave::still_playing);
    EXPECT_EQ(wave::unprepare(device, h), wave::still_playing);
    EXPECT_EQ(wave::write(device, h), wave::still_playing) << "already queued";
    EXPECT_EQ(wave::prepare(device, h), wave::still_playing);

    ASSERT_EQ(wave::reset(device), ok);
    EXPECT_EQ(wave::unprepare(device, h), ok);
    EXPECT_EQ(h.flags & wave::header_prepared, 0u);
    EXPECT_EQ(wave::write(device, h), wave::unprepared);
    ASSERT_EQ(wave::close(device), ok);
    EXPECT_EQ(calls_.log().back().event, wave::Event::closed);
    EXPECT_EQ(wave::close(device), wave::not_open) << "a closed handle is stale";
}

// The callback writes the finished header back four times, so five buffers play and the position
// is 5 * 1764 = 8820 bytes; the manual output gets one step every 10 ms for up to 1000 rounds.
TEST_P(VirtualOutput, CallbackMayQueueItsBufferAgain) {
    std::atomic<int> rounds = 0;
    Handle device = 0;
    Bytes data = pattern(ten_ms_cd, 0);
    wave::Header h{data.data(), ten_ms_cd};
    // device is read by reference; open_output sets it before any buffer is written, so no done
    // callback can see it unset.
    auto requeue = [&](wave::Event event, wave::Header* done) {
        if (event == wave::Event::done && ++rounds < 5) {
            EXPECT_EQ(wave::write(device, *done), ok);
        }
    };
    ASSERT_EQ(wave::open_output(GetParam(), cd_format, requeue, device), ok);
    handles_.push_back(device);
    EXPECT_EQ(wave::prepare(device, h), ok);
    EXPECT_EQ(wave::write(device, h), ok);
    for (int i = 0; i < 1000 && rounds < 5; ++i) {
        if (manual()) wave::step_manual_output(1);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(rounds, 5);
    std::uint64_t position = 0;
    EXPECT_EQ(wave::position_bytes(device, position), ok);
    EXPECT_EQ(position, 5u * ten_ms_cd);
    // The callback's state ends with this test: the device goes first.
    wave::reset(device);
    EXPECT_EQ(wave::close(device), ok);
}

INSTANTIATE_TEST_SUITE_P(Wave, VirtualOutput,
                         ::testing::Values(dev::virtual_realtime_output, dev::virtual_capture_output,
                                           dev::virtual_manual_output),
                         [](const auto& info) { return output_name(info.param); });

// ---------------------------------------------------------------------------

TEST_F(WaveTest, RefusesBadHandlesHeadersAndFormats) {
    Handle output = open_output(dev::virtual_manual_output);
    Handle input = open_input(dev::virtual_tone_input, cd_format);
    Handle stale = 0;
    // A null callback is accepted at open.
    ASSERT_EQ(wave::open_output(dev::virtual_realtime_output, cd_format, nullptr, stale), ok);
    ASSERT_EQ(wave::close(stale), ok);
    const Handle foreign_kind = (7u << 28) | (1u << 20) | 1u;

    wave::Header h;
    Bytes data(16);
    h.data = data.data();
    h.length = 16;
    std::uint64_t position = 0;
    using Op = std::function<wave::Result(Handle)>;
    struct Case {
        const char* name;
        Op op;
        Handle wrong_direction;
    } cases[] = {
        {"prepare", [&](Handle d) { return wave::prepare(d, h); }, 0},
        {"unprepare", [&](Handle d) { return wave::unprepare(d, h); }, 0},
        {"reset", [](Handle d) { return wave::reset(d); }, 0},
        {"close", [](Handle d) { return wave::close(d); }, 0},
        {"position", [&](Handle d) { return wave::position_bytes(d, position); }, 0},
        {"write", [&](Handle d) { return wave::write(d, h); }, input},
        {"pause", [](Handle d) { return wave::pause(d); }, input},
        {"restart", [](Handle d) { return wave::restart(d); }, input},
        {"add_buffer", [&](Handle d) { return wave::add_buffer(d, h); }, output},
        {"start", [](Handle d) { return wave::start(d); }, output},
        {"stop", [](Handle d) { return wave::stop(d); }, output},
    };
    for (const Case& c : cases) {
        for (Handle bad : {Handle{0}, stale, foreign_kind, c.wrong_direction})
            EXPECT_EQ(c.op(bad), wave::not_open) << c.name << " " << bad;
    }

    // An unprepared header is refused in both directions, and prepare refuses a header with a
    // length but no data.
    EXPECT_EQ(wave::write(output, h), wave::unprepared);
    EXPECT_EQ(wave::add_buffer(input, h), wave::unprepared);
    wave::Header no_data;
    no_data.length = 10;
    EXPECT_EQ(wave::prepare(output, no_data), wave::Result::invalid_parameter);

    struct OpenCase {
        std::uint32_t device;
        dev::PcmFormat format;
        wave::Result expected;
    } opens[] = {
        {99, cd_format, wave::Result::bad_device_id},
        {0xFFFFFFFF, cd_format, wave::Result::bad_device_id},
        {dev::virtual_realtime_output, pcm(3, 44100, 16), wave::Result::bad_format},
        {dev::virtual_realtime_output, pcm(2, 44100, 12), wave::Result::bad_format},
        {dev::virtual_realtime_output, {1, 2, 44100, 1000, 4, 16}, wave::Result::bad_format},
    };
    // Unknown ids, 3 channels, 12 bits and a byte rate of 1000 that does not match 44100 * 4 are
    // refused. A failed open sets the handle to 0, and the input side answers the same for the
    // same arguments.
    for (const OpenCase& c : opens) {
        Handle h = 123;
        EXPECT_EQ(wave::open_output(c.device, c.format, nullptr, h), c.expected) << c.device;
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(wave::open_input(c.device, c.format, nullptr, h), c.expected) << c.device;
    }
}

// 24-bit mono has 3-byte frames, so each buffer holds 221 frames (663 bytes) and the three total
// 1989, an odd size that wav_file pads. Only one capture output may be open at a time, so a second
// open gives allocated.
TEST_F(WaveTest, CaptureFileHoldsExactlyThePlayedBytes) {
    const dev::PcmFormat format = pcm(1, 22050, 24);
    Handle device = open_output(dev::virtual_capture_output, format);
    Handle second = 0;
    EXPECT_EQ(wave::open_output(dev::virtual_capture_output, format, nullptr, second), wave::Result::allocated);
    auto written = write_buffers(device, 3, 3 * 221);
    ASSERT_TRUE(calls_.wait_done(3));
    ASSERT_EQ(wave::close(device), ok);

    Bytes played;
    for (wave::Header* h : written) played.insert(played.end(), h->data, h->data + h->length);
    // The file must equal a canonical header plus exactly the played bytes and the pad.
    EXPECT_EQ(read_file(dir_ / "capture.wav"), wav_file(format, played));

    // Closing gave the capture file free for the next one.
    ASSERT_EQ(wave::open_output(dev::virtual_capture_output, format, nullptr, second), ok);
    EXPECT_EQ(wave::close(second), ok);
    // An open and close with nothing played rewrites the file as a header with an empty data
    // chunk.
    EXPECT_EQ(read_file(dir_ / "capture.wav"), wav_file(format, {}));
}

// 16-bit samples as little-endian two's complement bytes.
Bytes samples16(std::initializer_list<std::int16_t> values) {
    Bytes out;
    for (std::int16_t v : values) put(out, static_cast<std::uint16_t>(v), 2);
    return out;
}

Bytes bytes_of(std::initializer_list<unsigned> values) {
    Bytes out;
    for (unsigned v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// The capture output writes what it plays scaled by its volume: left level
// on the first channel, right on the second, even when a buffer ends inside
// a sample.
TEST_F(WaveTest, CaptureIsScaledByTheOutputVolume) {
    // For 8-bit the level applies around 0x80: 0xC0 (+64) halves to 0xA0, 0x40 goes to 0x60, and
    // 0xFF (+127) goes to 0xBF (+63), while a mono format ignores the right level. At level 0xFFFF
    // the 24-bit 0x800000 stays unchanged, so full level leaves samples as they are.
    struct Case {
        const char* what;
        dev::PcmFormat format;
        std::uint32_t volume;
        Bytes played;
        std::vector<std::size_t> buffer_sizes;
        Bytes expected;
    };
    // Half of 16000 is 8000 and a quarter of -16000 is -4000; -32768 halves to -16384, and a
    // quarter of 32767, 8191.75, becomes 8191. The first buffer is 3 bytes, so it ends inside the
    // second sample.
    const Case cases[] = {
        {"16-bit stereo, half and quarter level, a buffer ends inside a sample", pcm(2, 44100, 16),
         dev::packed_volume(0x8000, 0x4000), samples16({16000, -16000, -32768, 32767}), {3, 5},
         samples16({8000, -4000, -16384, 8191})},
        {"8-bit mono takes the left level", pcm(1, 8000, 8), dev::packed_volume(0x8000, 0),
         bytes_of({0xC0, 0x40, 0x80, 0xFF}), {4}, bytes_of({0xA0, 0x60, 0x80, 0xBF})},
        {"24-bit stereo, silent left and full right", pcm(2, 48000, 24), dev::packed_volume(0, 0xFFFF),
         bytes_of({0x56, 0x34, 0x12, 0x00, 0x00, 0x80}), {2, 4}, bytes_of({0, 0, 0, 0x00, 0x00, 0x80})},
    };
    std::size_t done = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The level is set before the device opens and put back to full at the end of each case.
        VolumeSetting volume(dev::VolumeClass::wave_output, "Virtual Output (capture to WAV)", c.volume);
        Handle device = open_output(dev::virtual_capture_output, c.format);
        auto rest = c.played.begin();
        for (std::size_t size : c.buffer_sizes) {
            auto piece = rest + static_cast<std::ptrdiff_t>(size);
            ASSERT_EQ(wave::write(device, buffer(device, Bytes(rest, piece))), ok);
            rest = piece;
        }
        // calls_ is shared by the cases, so the done count to wait for is the running total: 2,
        // then 3, then 5.
        done += c.buffer_sizes.size();
        ASSERT_TRUE(calls_.wait_done(done));
        ASSERT_EQ(wave::close(device), ok);
        EXPECT_EQ(read_file(dir_ / "capture.wav"), wav_file(c.format, c.expected));
    }
}

// The capture file's folder does not exist and is not created, so the open fails with error; a
// later open with a good path succeeds.
TEST_F(WaveTest, CaptureOutputFailsWhenItsFileCannotBeMade) {
    wave::set_capture_file(dir_ / "missing" / "capture.wav");
    Handle h = 0;
    EXPECT_EQ(wave::open_output(dev::virtual_capture_output, cd_format, nullptr, h), wave::Result::error);
    wave::set_capture_file(dir_ / "capture.wav");
    EXPECT_EQ(wave::open_output(dev::virtual_capture_output, cd_format, nullptr, h), ok) << "the failure kept no claim";
    EXPECT_EQ(wave::close(h), ok);
}

// Nothing completes without a step, even after 50 ms. A step completes at most the buffers queued,
// so asking for 5 with one left completes 1, and a further step with none left completes 0.
TEST_F(WaveTest, ManualOutputCompletesOnlyOnStep) {
    Handle device = open_output(dev::virtual_manual_output);
    auto written = write_buffers(device, 2);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(calls_.done().empty());
    EXPECT_EQ(wave::step_manual_output(1), 1u);
    ASSERT_TRUE(calls_.wait_done(1));
    EXPECT_EQ(calls_.done(), std::vector{written[0]});
    EXPECT_EQ(wave::step_manual_output(5), 1u);
    EXPECT_EQ(wave::step_manual_output(), 0u);
    ASSERT_TRUE(calls_.wait_done(2));
    EXPECT_EQ(calls_.done(), written);
}

// ---------------------------------------------------------------------------
// Inputs.

std::string format_name(const dev::PcmFormat& f) {
    return std::to_string(f.bits_per_sample) + "bit" + std::to_string(f.channels) + "ch";
}

class FileInput : public WaveTest, public ::testing::WithParamInterface<dev::PcmFormat> {};

// The file holds one and a half 20 ms buffers, and the two buffers come back with the file's bytes
// followed by silence: 0x80 for 8-bit and 0 otherwise. For 16-bit stereo a buffer is 176400 / 50 =
// 3528 bytes, the file 5292 bytes and the final position 7056.
TEST_P(FileInput, DeliversTheFileThenSilence) {
    const dev::PcmFormat format = GetParam();
    const std::uint32_t buffer_bytes = format.average_bytes_per_second / 50;  // 20 ms
    Bytes samples = pattern(buffer_bytes * 3 / 2, 9);
    write_file(dir_ / "in.wav", wav_file(format, samples));
    wave::set_input_file(dir_ / "in.wav");

    Handle device = open_input(dev::virtual_file_input, format);
    wave::Header& first = buffer(device, Bytes(buffer_bytes));
    wave::Header& second = buffer(device, Bytes(buffer_bytes));
    ASSERT_EQ(wave::add_buffer(device, first), ok);
    ASSERT_EQ(wave::add_buffer(device, second), ok);
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(calls_.done().empty()) << "an input fills nothing before start";
    ASSERT_EQ(wave::start(device), ok);
    ASSERT_TRUE(calls_.wait_done(2));

    Bytes recorded(first.data, first.data + first.recorded);
    recorded.insert(recorded.end(), second.data, second.data + second.recorded);
    Bytes expected = samples;
    expected.resize(2 * buffer_bytes, format.bits_per_sample == 8 ? std::byte{0x80} : std::byte{0});
    EXPECT_EQ(recorded, expected);
    std::uint64_t position = 0;
    ASSERT_EQ(wave::position_bytes(device, position), ok);
    EXPECT_EQ(position, 2u * buffer_bytes);
}

INSTANTIATE_TEST_SUITE_P(Wave, FileInput, ::testing::Values(pcm(1, 8000, 8), pcm(2, 44100, 16), pcm(1, 48000, 24)),
                         [](const auto& info) { return format_name(info.param); });

// An input file fixes the format: a rate, channel count or bit depth differing from the file's
// gives bad_format, and a file without a valid header, or no file at all, gives error. With no
// file set, any format opens and gives silence. query_wave_input and open_input must answer alike.
TEST_F(WaveTest, FileInputAcceptsOnlyTheFilesFormat) {
    const dev::PcmFormat format = pcm(2, 44100, 16);
    write_file(dir_ / "in.wav", wav_file(format, pattern(400, 1)));
    write_file(dir_ / "broken.wav", pattern(100, 2));
    struct Case {
        const char* file;
        dev::PcmFormat format;
        wave::Result expected;
    } cases[] = {
        {"in.wav", format, ok},
        {"in.wav", pcm(2, 48000, 16), wave::Result::bad_format},
        {"in.wav", pcm(1, 44100, 16), wave::Result::bad_format},
        {"in.wav", pcm(2, 44100, 24), wave::Result::bad_format},
        {"broken.wav", format, wave::Result::error},
        {"absent.wav", format, wave::Result::error},
        {"", pcm(1, 8000, 8), ok},  // no file: silence in any format
    };
    for (const Case& c : cases) {
        wave::set_input_file(*c.file ? dir_ / c.file : std::filesystem::path());
        EXPECT_EQ(dev::query_wave_input(dev::virtual_file_input, c.format), c.expected) << c.file;
        Handle h = 0;
        EXPECT_EQ(wave::open_input(dev::virtual_file_input, c.format, nullptr, h), c.expected) << c.file;
        // Only a successful open leaves a nonzero handle to close.
        if (h) {
            EXPECT_EQ(wave::close(h), ok);
        }
    }
}

// A 10 s buffer cannot fill during the test; once the position shows data arriving, stop hands the
// buffer back partly filled and marked done.
TEST_F(WaveTest, InputStopReturnsThePartlyFilledBuffer) {
    Handle device = open_input(dev::virtual_tone_input, cd_format);
    wave::Header& h = buffer(device, Bytes(cd_format.average_bytes_per_second * 10));
    ASSERT_EQ(wave::add_buffer(device, h), ok);
    ASSERT_EQ(wave::start(device), ok);
    std::uint64_t position = 0;
    // Polls every 5 ms for up to 1000 rounds.
    for (int i = 0; i < 1000 && position == 0; ++i) {
        std::this_thread::sleep_for(5ms);
        ASSERT_EQ(wave::position_bytes(device, position), ok);
    }
    ASSERT_EQ(wave::stop(device), ok);
    ASSERT_TRUE(calls_.wait_done(1));
    EXPECT_GT(h.recorded, 0u);
    EXPECT_LT(h.recorded, h.length);
    EXPECT_TRUE(h.flags & wave::header_done);
}

// The tone's samples of the first channel, as signed values.
std::vector<double> first_channel(const wave::Header& h, const dev::PcmFormat& f) {
    std::vector<double> samples;
    const int bytes = f.bits_per_sample / 8;
    for (std::uint32_t at = 0; at + f.block_align <= h.recorded; at += f.block_align) {
        std::int32_t value = 0;
        // Assembles the bytes of the frame's first sample, little-endian.
        for (int b = 0; b < bytes; ++b) value |= std::to_integer<std::int32_t>(h.data[at + b]) << (8 * b);
        // 8-bit samples are unsigned around 0x80; wider ones are sign-extended by moving their top
        // bit to bit 31 and shifting back, so a 24-bit 0xFFFFFF becomes -1.
        if (bytes == 1)
            value -= 0x80;
        else
            value = (value << (32 - 8 * bytes)) >> (32 - 8 * bytes);  // sign extension
        samples.push_back(value);
    }
    return samples;
}

class ToneInput : public WaveTest, public ::testing::WithParamInterface<dev::PcmFormat> {};

// A 250 ms buffer at 440 Hz spans 110 periods, so there are about 110 rising crossings. At -12
// dBFS the peak sits near 10^(-12/20), about 0.251 of full scale, which is 127, 32767 or 8388607
// for 8, 16 or 24 bits.
TEST_P(ToneInput, Is440HzAtMinus12dBFS) {
    const dev::PcmFormat format = GetParam();
    Handle device = open_input(dev::virtual_tone_input, format);
    wave::Header& h = buffer(device, Bytes(format.average_bytes_per_second / 4));  // 250 ms
    ASSERT_EQ(wave::add_buffer(device, h), ok);
    ASSERT_EQ(wave::start(device), ok);
    ASSERT_TRUE(calls_.wait_done(1));
    ASSERT_EQ(h.recorded, h.length);

    auto samples = first_channel(h, format);
    EXPECT_EQ(samples[0], 0) << "the first frame is the sine's zero crossing, silence in every format";
    EXPECT_GT(samples[1], 0) << "the sine rises from its first frame on";
    int rising = 0;
    // A rising crossing is a negative sample followed by one at or above zero.
    for (std::size_t i = 1; i < samples.size(); ++i) rising += samples[i - 1] < 0 && samples[i] >= 0;
    EXPECT_NEAR(rising, 110, 2) << "440 periods a second";
    const double full_scale = (1 << (format.bits_per_sample - 1)) - 1;
    double peak = *std::ranges::max_element(samples);
    EXPECT_NEAR(20 * std::log10(peak / full_scale), -12.0, 0.2);
    // In stereo each frame's second half must equal its first.
    const std::uint32_t half = format.block_align / 2;
    for (std::uint32_t at = 0; format.channels == 2 && at < h.recorded; at += format.block_align) {
        ASSERT_TRUE(std::equal(h.data + at, h.data + at + half, h.data + at + half)) << "both channels alike";
    }
}

INSTANTIATE_TEST_SUITE_P(Wave, ToneInput, ::testing::Values(pcm(1, 8000, 8), pcm(2, 44100, 16), pcm(2, 48000, 24)),
                         [](const auto& info) { return format_name(info.param); });

// ---------------------------------------------------------------------------

TEST(WaveDevices, VirtualDevicesComeFirstAndEveryDeviceHasAName) {
    auto outputs = dev::wave_outputs();
    auto inputs = dev::wave_inputs();
    struct Case {
        const std::vector<dev::WaveCaps>& list;
        std::uint32_t id;
        const char* name;
    } cases[] = {
        {outputs, dev::virtual_realtime_output, "Virtual Output (real-time)"},
        {outputs, dev::virtual_capture_output, "Virtual Output (capture to WAV)"},
        {outputs, dev::virtual_manual_output, "Virtual Output (manual steps)"},
        {inputs, dev::virtual_file_input, "Virtual Input (WAV file)"},
        {inputs, dev::virtual_tone_input, "Virtual Input (440 Hz tone)"},
    };
    for (const Case& c : cases) {
        ASSERT_LT(c.id, c.list.size());
        EXPECT_EQ(c.list[c.id].name, c.name);
        EXPECT_EQ(c.list[c.id].channels, 2);
    }
    for (const auto* list : {&outputs, &inputs})
        for (const dev::WaveCaps& caps : *list) EXPECT_FALSE(caps.name.empty());
    EXPECT_LT(wave::default_output(), outputs.size());
    EXPECT_LT(wave::default_input(), inputs.size());
}

// A test device is appended after the current devices, so its id is the list's size before the
// add. The 882-byte buffers are 10 ms each of 16-bit mono at 44100 Hz.
TEST_F(WaveTest, TestDevicesStreamLikeTheRealTimeOutput) {
    auto id = static_cast<std::uint32_t>(dev::wave_outputs().size());
    dev::add_test_wave_output({"mono card", dev::format_44k_mono_16, 1, 0});
    Handle h = 0;
    EXPECT_EQ(wave::open_output(id, cd_format, nullptr, h), wave::Result::bad_format) << "stereo on a mono card";
    Handle device = open_output(id, pcm(1, 44100, 16));
    write_buffers(device, 2, 882);
    EXPECT_TRUE(calls_.wait_done(2));
    dev::clear_test_devices();
}

// ---------------------------------------------------------------------------
// Sound cards, through PortAudio.

struct CardNames {
    std::vector<std::string> outputs;
    std::vector<std::string> inputs;
    std::optional<std::uint32_t> default_output;
};

// PortAudio's own view, asked after the device layer has started it quietly.
CardNames portaudio_cards() {
    CardNames cards;
    // Without PortAudio the lists stay empty and there is no default output.
    if (Pa_Initialize() != paNoError) return cards;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        // Taken before the push, the index is the default device's position in the outputs list.
        if (i == Pa_GetDefaultOutputDevice()) cards.default_output = static_cast<std::uint32_t>(cards.outputs.size());
        if (info->maxOutputChannels > 0) cards.outputs.push_back(info->name);
        if (info->maxInputChannels > 0) cards.inputs.push_back(info->name);
    }
    // Each successful Pa_Initialize is matched by one Pa_Terminate, as PortAudio counts them.
    Pa_Terminate();
    return cards;
}

// Drops the leading virtual devices, whose count the caller passes: 3 outputs and 2 inputs.
std::vector<std::string> names_after(const std::vector<dev::WaveCaps>& list, std::size_t virtual_count) {
    std::vector<std::string> names;
    for (std::size_t i = virtual_count; i < list.size(); ++i) names.push_back(list[i].name);
    return names;
}

// Cards follow the virtual devices in PortAudio's order. The default output is 3 plus the default
// card's position, or the real-time virtual output when PortAudio has no default.
TEST(SoundCards, FollowTheVirtualDevicesInPortAudiosOrder) {
    auto outputs = dev::wave_outputs();
    auto inputs = dev::wave_inputs();
    CardNames cards = portaudio_cards();
    EXPECT_EQ(names_after(outputs, 3), cards.outputs);
    EXPECT_EQ(names_after(inputs, 2), cards.inputs);
    EXPECT_EQ(wave::default_output(), cards.default_output ? 3 + *cards.default_output : dev::virtual_realtime_output);
}

// Ids below 3 belong to the virtual outputs. Three 50 ms buffers of 8820 bytes each leave the
// position at 15 * 1764 = 26460 bytes.
TEST_F(WaveTest, SoundCardOutputPlaysAndCloses) {
    const std::uint32_t id = wave::default_output();
    if (id < 3) GTEST_SKIP() << "no sound card on this machine: only the virtual outputs are listed";
    ASSERT_TRUE(dev::wave_output(id)->formats & dev::format_44k_stereo_16) << "sound cards take CD format";
    Handle device = open_output(id);
    write_buffers(device, 3, 5 * ten_ms_cd);
    ASSERT_TRUE(calls_.wait_done(3));
    std::uint64_t position = 0;
    ASSERT_EQ(wave::position_bytes(device, position), ok);
    EXPECT_EQ(position, 15u * ten_ms_cd);
    EXPECT_EQ(wave::close(device), ok);
}

// Ids below 2 belong to the virtual inputs; a 50 ms buffer must come back completely filled.
TEST_F(WaveTest, SoundCardInputRecordsAndCloses) {
    const std::uint32_t id = wave::default_input();
    if (id < 2) GTEST_SKIP() << "no sound card on this machine: only the virtual inputs are listed";
    Handle device = open_input(id, cd_format);
    wave::Header& h = buffer(device, Bytes(5 * ten_ms_cd));
    ASSERT_EQ(wave::add_buffer(device, h), ok);
    ASSERT_EQ(wave::start(device), ok);
    ASSERT_TRUE(calls_.wait_done(1));
    EXPECT_EQ(h.recorded, h.length);
    EXPECT_EQ(wave::close(device), ok);
}

}  // namespace
