/*
 * Drives the platform media layer through three device types. A MIDI sequencer plays Standard MIDI
 * Files into the virtual recorder output. A CD audio device plays WAV tracks from the folder named
 * by MOVANE_CD_FOLDER into the capture output, and a vcr device is driven mostly by command
 * strings. Each device is opened to a DeviceId, configured with set, moved with seek, play, step,
 * stop and pause, and read back with status. Timing checks use real clocks with slack for a busy
 * machine, and eventually serves window messages while polling so notifications reach the test
 * window.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices.h"
#include "platform/media.h"
#include "platform/midi_io.h"
#include "platform/mmio.h"
#include "platform/timer.h"
#include "platform/wave_io.h"
#include "platform/windows.h"
#include "volume_setting.h"

namespace {

namespace media = platform::media;
namespace midi = platform::midi;
namespace dev = platform::devices;
namespace mmio = platform::mmio;
using media::Error;
using namespace std::chrono_literals;
using Bytes = std::vector<std::byte>;

// Polls until the condition holds or the time runs out, serving the
// calling thread's windows meanwhile.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    // The deadline is checked only after a failed condition, so a condition already true returns
    // at once.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // Serving this thread's window messages is what lets notifications posted to a test window
        // arrive while the test waits.
        platform::windows::dispatch_pending();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::uint32_t status_of(media::DeviceId id, media::Item item, std::uint32_t track = 0) {
    // A fill value, so a status that never writes value shows up in the result as well as in the
    // failed check.
    std::uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(media::status(id, item, value, track), Error::ok);
    return value;
}

media::Mode mode_of(media::DeviceId id) { return static_cast<media::Mode>(status_of(id, media::Item::mode)); }

bool stopped(media::DeviceId id) { return mode_of(id) == media::Mode::stopped; }

class TempFolder {
public:
    // The folder name joins process id, test name and use, so two TempFolders in one test need
    // different uses, as CdTest's disc and out have.
    explicit TempFolder(const std::string& use = "files") {
        path_ = std::filesystem::temp_directory_path() /
                ("media-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + use);
        std::filesystem::create_directories(path_);
    }
    // Removes the folder with everything in it, including files the devices wrote there.
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

    std::filesystem::path write(const std::string& name, const Bytes& bytes) const {
        std::ofstream(path_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

// ---- Standard MIDI Files -------------------------------------------------

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

Bytes big_endian(std::uint32_t value, int width) {
    Bytes out;
    // Most significant byte first, width bytes in all: big_endian(480, 2) gives 0x01 0xE0.
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
    return out;
}

// Seven bits per byte, most significant group first, with the top bit set on every byte but the
// last: 240 gives 0x81 0x70 and 960 gives 0x87 0x40.
Bytes variable_length(std::uint32_t value) {
    Bytes out{static_cast<std::byte>(value & 0x7F)};
    while (value >>= 7) out.insert(out.begin(), static_cast<std::byte>(0x80 | (value & 0x7F)));
    return out;
}

Bytes chunk(const char* id, const Bytes& body) {
    Bytes out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(id[i]));
    // A chunk is its four-character id, a 4-byte big-endian body length, then the body.
    return out + big_endian(static_cast<std::uint32_t>(body.size()), 4) + body;
}

Bytes midi_header(int format, int tracks, int division = 480) {
    // The header body is format, track count and division, two bytes each.
    return chunk("MThd", big_endian(format, 2) + big_endian(tracks, 2) + big_endian(division, 2));
}

struct TrackEvent {
    std::uint32_t delta;
    Bytes bytes;
};

Bytes midi_track(std::initializer_list<TrackEvent> events, std::uint32_t end_delta = 0) {
    Bytes body;
    for (const TrackEvent& e : events) body = body + variable_length(e.delta) + e.bytes;
    // end_delta is the gap before the closing end-of-track meta event, so it sets how long the
    // track runs after its last event.
    return chunk("MTrk", body + variable_length(end_delta) + bytes({0xFF, 0x2F, 0x00}));
}

struct Expected {
    std::uint32_t ms;
    // message packs the status byte lowest and the data bytes above it: 0x90 0x3C 0x64 becomes
    // 0x643C90.
    std::uint32_t message;
};

// Two tracks at 480 ticks per quarter: 120 beats per minute, 240 from tick
// 960 (1000 ms) on. The events use running status and are mixed with a
// system exclusive and a text event, which are not sent.
const Bytes two_track_song =
    midi_header(1, 2) +
    midi_track({{0, bytes({0xFF, 0x51, 3, 0x07, 0xA1, 0x20})}, {960, bytes({0xFF, 0x51, 3, 0x03, 0xD0, 0x90})}}) +
    midi_track({{0, bytes({0xC0, 0x05})},
                {0, bytes({0x90, 0x3C, 0x64})},
                {240, bytes({0x3C, 0x00})},
                {0, bytes({0xF0, 0x03, 0x7E, 0x7F, 0xF7})},
                {0, bytes({0xFF, 0x01, 0x03, 'a', 'b', 'c'})},
                {240, bytes({0xB0, 0x07, 0x50})},
                {480, bytes({0xE0, 0x00, 0x40})},
                {240, bytes({0xA0, 0x3C, 0x20})},
                {240, bytes({0xD9, 0x30})},
                {0, bytes({0x99, 0x24, 0x7F})}},
               240);
// At 120 beats a tick is 500/480 ms, so ticks 240, 480 and 960 fall at 250, 500 and 1000 ms. From
// tick 960 a tick takes half that, putting tick 1200 at 1125 ms and tick 1440 at 1250 ms. The
// end-of-track 240 ticks later gives the length of 1375 ms. The system exclusive and text events
// at 250 ms leave no entry.
const std::vector<Expected> two_track_events{{0, 0x05C0},      {0, 0x643C90},    {250, 0x3C90},  {500, 0x5007B0},
                                             {1000, 0x4000E0}, {1125, 0x203CA0}, {1250, 0x30D9}, {1250, 0x7F2499}};
constexpr std::uint32_t two_track_length = 1375;
// The sequencer ends each play with one control change 123, all notes off, per channel the file
// uses, here channels 0 and 9.
constexpr std::uint32_t notes_off_0 = 0x7BB0, notes_off_9 = 0x7BB9;
constexpr std::uint32_t recorder = dev::virtual_recorder_midi_output;

class SequencerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto file = folder_.write("song.mid", two_track_song);
        ASSERT_EQ(media::open({.type = "sequencer", .element = file}, id_), Error::ok);
        ASSERT_EQ(media::set(id_, media::Setting::port, recorder), Error::ok);
        // Cleared once the port is set, so each test's recording starts empty.
        midi::clear_recorded();
    }
    void TearDown() override { media::close(id_); }

    std::vector<midi::Recorded> play_to_end() {
        EXPECT_EQ(media::play(id_), Error::ok);
        // Waits for the play to end on its own before reading what the recorder got.
        EXPECT_TRUE(eventually([&] { return stopped(id_); }));
        return midi::recorded_messages();
    }

    TempFolder folder_;
    media::DeviceId id_ = 0;
};

// The sends keep the file's times, scaled by the tempo set. Each is timed
// from the start of the play, so lateness does not add up: a send is never
// early, and late only by what a busy test machine may delay a thread.
constexpr double send_lateness_ms = 100.0;
TEST_F(SequencerTest, SendsEachEventAtItsTime) {
    struct Case {
        std::uint32_t tempo;
        double time_scale;
    };
    // Tempo 240 halves every time, including those after the file's own change at 1000 ms, so the
    // set tempo scales the file's timing instead of replacing its tempo changes: the event at 1125
    // ms comes at 562.5 ms.
    for (const Case c : {Case{120, 1.0}, Case{240, 0.5}}) {
        SCOPED_TRACE(c.tempo);
        // The second run starts where the first left off, at the end, so each run seeks back to 0
        // first.
        ASSERT_EQ(media::seek(id_, 0), Error::ok);
        ASSERT_EQ(media::set(id_, media::Setting::tempo, c.tempo), Error::ok);
        EXPECT_EQ(status_of(id_, media::Item::tempo), c.tempo);
        midi::clear_recorded();
        const auto start = platform::timer::now_ms();
        const auto sent = play_to_end();
        // The eight file events, then the two notes-off messages at indices 8 and 9.
        ASSERT_EQ(sent.size(), two_track_events.size() + 2);
        for (std::size_t i = 0; i < two_track_events.size(); ++i) {
            EXPECT_EQ(sent[i].message, two_track_events[i].message) << i;
            const double expected = two_track_events[i].ms * c.time_scale;
            const double at = sent[i].time_ms - start;
            // The lower bound allows 1 ms for clock rounding; the upper one allows
            // send_lateness_ms.
            EXPECT_GE(at, expected - 1.0) << i;
            EXPECT_LE(at, expected + send_lateness_ms) << i;
        }
        EXPECT_EQ(sent[8].message, notes_off_0);
        EXPECT_EQ(sent[9].message, notes_off_9);
        // Once played through, the position reads as the file's length.
        EXPECT_EQ(status_of(id_, media::Item::position), two_track_length);
    }
}

TEST_F(SequencerTest, ReportsLengthTempoAndPort) {
    EXPECT_EQ(status_of(id_, media::Item::length), two_track_length);
    EXPECT_EQ(status_of(id_, media::Item::tempo), 120u);
    EXPECT_EQ(status_of(id_, media::Item::port), recorder);
    EXPECT_EQ(status_of(id_, media::Item::ready), 1u);
    EXPECT_EQ(mode_of(id_), media::Mode::stopped);
    EXPECT_EQ(media::set(id_, media::Setting::tempo, 0), Error::out_of_range);
    std::uint32_t value = 0;
    // A song has no tracks to start at, so track_start is unsupported here; CdTest reads the same
    // item from a disc.
    EXPECT_EQ(media::status(id_, media::Item::track_start, value, 1), Error::unsupported_function);
}

// A seek lands between events: the play sends the later ones only, the
// first of them at once. Seeks past the end stop at the end.
TEST_F(SequencerTest, PlaysFromTheSeekPosition) {
    // 1100 ms lies between the events at 1000 and 1125 ms, so the five sends are the aftertouch,
    // the two events at 1250 ms and the two notes-off messages; the first comes 1125 − 1100 = 25
    // ms in.
    ASSERT_EQ(media::seek(id_, 1100), Error::ok);
    EXPECT_EQ(status_of(id_, media::Item::position), 1100u);
    const auto start = platform::timer::now_ms();
    const auto sent = play_to_end();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].message, 0x203CA0u);
    EXPECT_GE(sent[0].time_ms - start, 24u);
    EXPECT_LE(sent[0].time_ms - start, 25u + static_cast<std::uint32_t>(send_lateness_ms));
    EXPECT_EQ(sent[2].message, 0x7F2499u);

    ASSERT_EQ(media::seek(id_, 99999), Error::ok);
    EXPECT_EQ(status_of(id_, media::Item::position), two_track_length);
}

TEST_F(SequencerTest, PlayToAPositionEndsThere) {
    // The events up to 600 ms are those at 0, 0, 250 and 500 ms, so four sends are followed by the
    // two notes-off messages.
    ASSERT_EQ(media::play(id_, {.to = 600}), Error::ok);
    ASSERT_TRUE(eventually([&] { return stopped(id_); }));
    const auto sent = midi::recorded_messages();
    ASSERT_EQ(sent.size(), 4u + 2);
    EXPECT_EQ(sent[3].message, 0x5007B0u);
    EXPECT_EQ(status_of(id_, media::Item::position), 600u);
    EXPECT_EQ(media::play(id_, {.to = 100}), Error::out_of_range) << "behind the position";
}

// Stop and pause keep the position reached and end every note on the
// channels the file uses.
TEST_F(SequencerTest, StopAndPauseSilenceTheUsedChannels) {
    using Halt = Error (*)(media::DeviceId);
    struct Case {
        Halt halt;
        media::Mode mode;
    };
    for (const Case c : {Case{media::stop, media::Mode::stopped}, Case{media::pause, media::Mode::paused}}) {
        ASSERT_EQ(media::seek(id_, 0), Error::ok);
        midi::clear_recorded();
        ASSERT_EQ(media::play(id_), Error::ok);
        EXPECT_EQ(mode_of(id_), media::Mode::playing);
        // After 300 ms the three events at 0, 0 and 250 ms have gone out and the next, at 500 ms,
        // has not.
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(c.halt(id_), Error::ok);
        EXPECT_EQ(mode_of(id_), c.mode);
        EXPECT_NEAR(status_of(id_, media::Item::position), 300.0, 60.0);
        const auto sent = midi::recorded_messages();
        ASSERT_EQ(sent.size(), 3u + 2);
        EXPECT_EQ(sent[3].message, notes_off_0);
        EXPECT_EQ(sent[4].message, notes_off_9);
    }
}

TEST_F(SequencerTest, PortErrors) {
    // set accepts ports that cannot be used, and play is what reports them: the all-ones id as
    // unspecified and 9999 as missing.
    ASSERT_EQ(media::set(id_, media::Setting::port, 0xFFFFFFFF), Error::ok);
    EXPECT_EQ(media::play(id_), Error::port_unspecified);
    ASSERT_EQ(media::set(id_, media::Setting::port, 9999), Error::ok);
    EXPECT_EQ(media::play(id_), Error::port_missing);
    platform::Handle held = 0;
    // Holding the recorder open here makes the sequencer find it in use; after the refusal the
    // device is still stopped.
    ASSERT_EQ(midi::open_output(recorder, held), midi::Result::ok);
    ASSERT_EQ(media::set(id_, media::Setting::port, recorder), Error::ok);
    EXPECT_EQ(media::play(id_), Error::port_in_use);
    midi::close(held);
    EXPECT_EQ(mode_of(id_), media::Mode::stopped);
}

class MidiFileErrorTest : public ::testing::Test {
protected:
    // Opens the bytes as a sequencer file and closes it again on success; on failure id must stay
    // 0.
    Error open_bytes(const Bytes& file_bytes) {
        const auto file = folder_.write("bad.mid", file_bytes);
        media::DeviceId id = 0;
        const Error error = media::open({.type = "sequencer", .element = file}, id);
        if (error == Error::ok) {
            EXPECT_NE(id, 0u);
            media::close(id);
        } else {
            EXPECT_EQ(id, 0u);
        }
        return error;
    }
    TempFolder folder_;
};

TEST_F(MidiFileErrorTest, MalformedFilesAreRefused) {
    const Bytes note = bytes({0x90, 0x3C, 0x64});
    struct Case {
        const char* what;
        Bytes file;
    };
    // Format 2 is refused and format 0 allows one track only. A delta of five bytes exceeds the
    // four a variable-length quantity may take, 0x90 cannot stand where a data byte below 0x80
    // belongs, and the 0xF2 system common message is refused in a file.
    const std::vector<Case> cases{
        {"not a MIDI file", chunk("RIFF", bytes({1, 2, 3, 4, 5, 6}))},
        {"format 2", midi_header(2, 1) + midi_track({{0, note}})},
        {"format 0 with two tracks", midi_header(0, 2) + midi_track({{0, note}}) + midi_track({{0, note}})},
        {"no tracks", midi_header(1, 0)},
        {"division 0", midi_header(0, 1, 0) + midi_track({{0, note}})},
        {"bad SMPTE rate", midi_header(0, 1, 0xE928) + midi_track({{0, note}})},
        {"fewer tracks than announced", midi_header(1, 2) + midi_track({{0, note}})},
        {"running status without a status", midi_header(0, 1) + midi_track({{0, bytes({0x3C, 0x64})}})},
        {"status byte as data", midi_header(0, 1) + midi_track({{0, bytes({0x90, 0x3C, 0x90})}})},
        {"five-byte delta", midi_header(0, 1) + chunk("MTrk", bytes({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x64}))},
        {"system common message", midi_header(0, 1) + midi_track({{0, bytes({0xF2, 0x00, 0x00})}})},
        {"zero tempo", midi_header(0, 1) + midi_track({{0, bytes({0xFF, 0x51, 3, 0, 0, 0})}})},
        {"meta longer than its track", midi_header(0, 1) + chunk("MTrk", bytes({0x00, 0xFF, 0x01, 0x10, 'a'}))},
    };
    for (const Case& c : cases) EXPECT_EQ(open_bytes(c.file), Error::invalid_file) << c.what;
}

TEST_F(MidiFileErrorTest, EveryCutOfAFileIsRefused) {
    // Every prefix of the good song, from empty to one byte short, must be refused; only the whole
    // file opens.
    for (std::size_t size = 0; size < two_track_song.size(); ++size)
        ASSERT_EQ(open_bytes(Bytes(two_track_song.begin(), two_track_song.begin() + static_cast<std::ptrdiff_t>(size))),
                  Error::invalid_file)
            << size;
    EXPECT_EQ(open_bytes(two_track_song), Error::ok);
}

// Damaged bytes anywhere give a code or a playable song, never a crash.
TEST_F(MidiFileErrorTest, RandomDamageNeverCrashes) {
    // A fixed seed makes the damage the same on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        Bytes damaged = two_track_song;
        for (int hits = 0; hits < 3; ++hits)
            damaged[random() % damaged.size()] = static_cast<std::byte>(random() & 0xFF);
        const Error error = open_bytes(damaged);
        EXPECT_TRUE(error == Error::ok || error == Error::invalid_file) << round;
    }
}

// 25 frames of 40 ticks a second: a tick is a millisecond, whatever the tempo.
TEST_F(MidiFileErrorTest, SmpteTimedFileCountsFrames) {
    // 0xE7 read as a signed byte is −25 and 0x28 is 40, so 1000 ticks make a second; the 1500-tick
    // end gives 1500 ms although the track sets a tempo.
    const auto file = folder_.write(
        "smpte.mid", midi_header(0, 1, 0xE728) + midi_track({{0, bytes({0xFF, 0x51, 3, 0x03, 0xD0, 0x90})}}, 1500));
    media::DeviceId id = 0;
    ASSERT_EQ(media::open({.type = "sequencer", .element = file}, id), Error::ok);
    EXPECT_EQ(status_of(id, media::Item::length), 1500u);
    media::close(id);
}

TEST_F(MidiFileErrorTest, MissingFileAndTypeByExtension) {
    media::DeviceId id = 0;
    EXPECT_EQ(media::open({.type = "sequencer", .element = folder_.path() / "none.mid"}, id), Error::file_not_found);
    // Without an element there is no file to find either, which gives file_not_found too.
    EXPECT_EQ(media::open({.type = "sequencer"}, id), Error::file_not_found);
    const auto file = folder_.write("song.MID", two_track_song);
    // With no type, the .MID extension picks the sequencer, whatever its case; .xyz below picks no
    // device.
    ASSERT_EQ(media::open({.element = file}, id), Error::ok);
    EXPECT_EQ(status_of(id, media::Item::length), two_track_length);
    media::close(id);
    EXPECT_EQ(media::open({.element = folder_.path() / "song.xyz"}, id), Error::invalid_device_name);
}

// ---- The disc ------------------------------------------------------------

const dev::PcmFormat cd_format{1, 2, 44100, 176400, 4, 16};

// Frames that differ from track to track and from frame to frame.
Bytes track_samples(std::uint32_t ms, int seed) {
    Bytes out;
    // 44.1 frames of 4 bytes per millisecond: 300 ms is 13230 frames, 52920 bytes.
    const std::size_t frames = std::size_t{ms} * 441 / 10;
    // Byte values run from 1 to 251 and are never 0, so a sample scaled to silence stands out, and
    // the seed shifts the pattern between tracks.
    for (std::size_t i = 0; i < frames * 4; ++i) out.push_back(static_cast<std::byte>((i * 13 + seed * 71) % 251 + 1));
    return out;
}

void write_wav(const std::filesystem::path& file, const dev::PcmFormat& format, const Bytes& samples) {
    // The file is a RIFF WAVE holding a fmt chunk with the raw PcmFormat and a data chunk; each
    // ascend closes the chunk it is given, so the ascends run in the reverse order of the creates.
    auto opened = mmio::open(file, mmio::Mode::Write);
    ASSERT_EQ(opened.error, mmio::Error::None);
    mmio::ChunkInfo riff{.fccType = mmio::fourcc("WAVE")}, format_chunk{.ckid = mmio::fourcc("fmt ")},
        data{.ckid = mmio::fourcc("data")};
    mmio::create_chunk(opened.handle, riff, mmio::ChunkKind::Riff);
    mmio::create_chunk(opened.handle, format_chunk, mmio::ChunkKind::Chunk);
    mmio::write(opened.handle, std::as_bytes(std::span(&format, 1)));
    mmio::ascend(opened.handle, format_chunk);
    mmio::create_chunk(opened.handle, data, mmio::ChunkKind::Chunk);
    mmio::write(opened.handle, samples);
    mmio::ascend(opened.handle, data);
    mmio::ascend(opened.handle, riff);
    EXPECT_EQ(mmio::close(opened.handle), mmio::Error::None);
}

Bytes wav_samples(const std::filesystem::path& file) {
    constexpr std::streamoff header = 44;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    // A file of 44 bytes or fewer counts as holding no samples.
    if (size <= header) return {};
    Bytes samples(static_cast<std::size_t>(size - header));
    in.seekg(header).read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
    return samples;
}

Bytes slice(const Bytes& samples, std::uint32_t from_ms, std::uint32_t to_ms) {
    // The same byte count as track_samples, so slice(first_, 200, 300) is bytes 35280 to 52920.
    const auto at = [&](std::uint32_t ms) { return static_cast<std::ptrdiff_t>(std::size_t{ms} * 441 / 10 * 4); };
    // The end is clamped to the buffer, so a to_ms past its track yields the rest of it.
    return Bytes(samples.begin() + at(from_ms), samples.begin() + std::min<std::ptrdiff_t>(at(to_ms), samples.size()));
}

class CdTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("MOVANE_CD_FOLDER", disc_.path().c_str(), 1);
        write_wav(disc_.path() / "01 first.wav", cd_format, first_);
        write_wav(disc_.path() / "02 second.WAV", cd_format, second_);
        // A damaged WAV and a text file lie among the tracks and must not count as tracks.
        disc_.write("03 damaged.wav", bytes({'R', 'I', 'F', 'F', 1, 2}));
        disc_.write("cover.txt", bytes({'x'}));
        capture_ = out_.path() / "capture.wav";
        // Whatever the capture output plays is written to capture_, where tests read it back once
        // the device is closed.
        platform::wave::set_capture_file(capture_);
    }
    void TearDown() override {
        platform::wave::set_capture_file({});
        ::unsetenv("MOVANE_CD_FOLDER");
    }

    TempFolder disc_{"disc"};
    TempFolder out_{"out"};
    std::filesystem::path capture_;
    // Tracks of 300 ms and 200 ms, so track 2 starts at 300 ms and the disc lasts 500 ms.
    const Bytes first_ = track_samples(300, 1);
    const Bytes second_ = track_samples(200, 2);
};

TEST_F(CdTest, TracksFollowOneAnotherInNameOrder) {
    media::DeviceId id = 0;
    ASSERT_EQ(media::open({.type = "cdaudio"}, id), Error::ok);
    EXPECT_EQ(status_of(id, media::Item::track_count), 2u);
    EXPECT_EQ(status_of(id, media::Item::track_start, 1), 0u);
    EXPECT_EQ(status_of(id, media::Item::track_start, 2), 300u);
    EXPECT_EQ(status_of(id, media::Item::length), 500u);
    std::uint32_t value = 0;
    // Tracks are numbered from 1, so 0 and 3 are both out of range.
    EXPECT_EQ(media::status(id, media::Item::track_start, value, 3), Error::out_of_range);
    EXPECT_EQ(media::status(id, media::Item::track_start, value, 0), Error::out_of_range);
    EXPECT_EQ(media::set(id, media::Setting::tempo, 100), Error::unsupported_function);
    media::close(id);
}

// What the capture output received is the disc's samples of the range.
TEST_F(CdTest, PlaysTheSamplesOfTheRange) {
    struct Case {
        const char* what;
        std::uint32_t from;
        std::optional<std::uint32_t> to;
        Bytes expected;
    };
    // The range from 200 to 400 takes the last 100 ms of track 1 and the first 100 ms of track 2,
    // with nothing between them.
    const std::vector<Case> cases{
        {"the second track from its start", 300, std::nullopt, second_},
        {"across the change of track", 200, 400, slice(first_, 200, 300) + slice(second_, 0, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        media::DeviceId id = 0;
        ASSERT_EQ(media::open({.type = "cdaudio"}, id), Error::ok);
        ASSERT_EQ(media::set(id, media::Setting::output_device, dev::virtual_capture_output), Error::ok);
        ASSERT_EQ(media::seek(id, c.from), Error::ok);
        // wait = true returns only when the play has ended, so position and mode can be checked at
        // once.
        ASSERT_EQ(media::play(id, {.to = c.to}, {.wait = true}), Error::ok);
        // Without a to, play runs to the disc's end at 500 ms.
        EXPECT_EQ(status_of(id, media::Item::position), c.to.value_or(500));
        EXPECT_EQ(mode_of(id), media::Mode::stopped);
        media::close(id);
        // The bytes must equal the disc's exactly, with no gap or padding at the change of track.
        EXPECT_EQ(wav_samples(capture_), c.expected);
    }
}

// The virtual CD audio line sets the level of what the disc plays.
TEST_F(CdTest, CdAudioLineScalesThePlayedSamples) {
    // Left 0 and right full: the left two bytes of each 4-byte frame become zero and the right two
    // stay exactly as on the disc.
    VolumeSetting volume(dev::VolumeClass::auxiliary, "Virtual CD Audio", dev::packed_volume(0, 0xFFFF));
    media::DeviceId id = 0;
    ASSERT_EQ(media::open({.type = "cdaudio"}, id), Error::ok);
    ASSERT_EQ(media::set(id, media::Setting::output_device, dev::virtual_capture_output), Error::ok);
    ASSERT_EQ(media::seek(id, 300), Error::ok);
    ASSERT_EQ(media::play(id, {}, {.wait = true}), Error::ok);
    media::close(id);
    Bytes right_only = second_;
    // Bytes 0 and 1 of each frame are the left 16-bit sample.
    for (std::size_t left = 0; left < right_only.size(); left += 4) right_only[left] = right_only[left + 1] = {};
    EXPECT_EQ(wav_samples(capture_), right_only);
}

TEST_F(CdTest, StopKeepsThePositionReached) {
    media::DeviceId id = 0;
    ASSERT_EQ(media::open({.type = "cdaudio"}, id), Error::ok);
    ASSERT_EQ(media::set(id, media::Setting::output_device, dev::virtual_capture_output), Error::ok);
    ASSERT_EQ(media::play(id), Error::ok);
    EXPECT_EQ(mode_of(id), media::Mode::playing);
    std::this_thread::sleep_for(150ms);
    ASSERT_EQ(media::pause(id), Error::ok);
    EXPECT_EQ(mode_of(id), media::Mode::paused);
    const std::uint32_t reached = status_of(id, media::Item::position);
    // After 150 ms of play the position lies well inside the first track; the bounds leave room
    // for a slow machine.
    EXPECT_GT(reached, 50u);
    EXPECT_LT(reached, 400u);
    media::close(id);
    const Bytes played = wav_samples(capture_);
    ASSERT_LE(played.size(), first_.size());
    // What reached the capture file is a prefix of track 1, so the play started at 0.
    EXPECT_TRUE(std::equal(played.begin(), played.end(), first_.begin())) << "the first track from its start";
}

TEST_F(CdTest, NoDiscNoDevice) {
    media::DeviceId id = 0;
    ::setenv("MOVANE_CD_FOLDER", (out_.path() / "missing").c_str(), 1);
    // A missing folder and one without tracks both give device_not_ready, and id stays 0.
    EXPECT_EQ(media::open({.type = "cdaudio"}, id), Error::device_not_ready);
    ::setenv("MOVANE_CD_FOLDER", out_.path().c_str(), 1);
    EXPECT_EQ(media::open({.type = "cdaudio"}, id), Error::device_not_ready) << "a folder without tracks";
    EXPECT_EQ(id, 0u);
}

// ---- The video recorder ----------------------------------------------------

class VcrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // kvcr is the alias the command strings use to name this device.
        ASSERT_EQ(media::open({.type = "vcr2", .alias = "kvcr"}, id_), Error::ok);
        window_ = platform::windows::create(
            [this](platform::windows::Hwnd, std::uint32_t m, platform::windows::WParam w, platform::windows::LParam l) {
                // Only notify messages are kept; eventually dispatches them on this thread.
                if (m == media::msg_notify) notified_.push_back({0, m, w, l});
                return platform::windows::LParam{0};
            });
    }
    void TearDown() override {
        media::close(id_);
        platform::windows::destroy(window_);
    }

    Error run(std::string_view text, const media::Yield& yield = {}) {
        // Every command passes the test window, so commands with notify report to it.
        return media::command(text, answer_, yield, window_);
    }
    void calibrate() { ASSERT_EQ(run("calibrate kvcr"), Error::ok); }
    std::string mode_text() {
        EXPECT_EQ(run("status kvcr mode"), Error::ok);
        return answer_;
    }
    void set_edit(std::uint32_t in, std::uint32_t out) {
        ASSERT_EQ(run("set kvcr in point " + std::to_string(in)), Error::ok);
        ASSERT_EQ(run("set kvcr out point " + std::to_string(out)), Error::ok);
    }

    media::DeviceId id_ = 0;
    platform::windows::Hwnd window_ = 0;
    std::string answer_;
    std::vector<platform::windows::Message> notified_;
};

TEST_F(VcrTest, AnswersTheCommandStrings) {
    struct Case {
        const char* command;
        Error result;
    };
    // Keywords match in any case, as the upper-case line shows. 99999999999 is refused as an
    // integer, while 99999999 is an integer out of range. An extra word is an unrecognized
    // keyword, track 5 is out of range where 2 is not, and calibrate without an alias names no
    // device.
    const std::vector<Case> cases{
        {"set kvcr in point 1000", Error::ok},
        {"set kvcr out point 4000", Error::ok},
        {"set kvcr audioin point 1500", Error::ok},
        {"SET KVCR AUDIOOUT POINT 3000", Error::ok},
        {"set kvcr in point ten", Error::bad_integer},
        {"set kvcr in point 99999999999", Error::bad_integer},
        {"set kvcr in point 99999999", Error::out_of_range},
        {"set kvcr in point", Error::missing_parameter},
        {"set kvcr in point 1 2", Error::unrecognized_keyword},
        {"set kvcr edit mode insert", Error::ok},
        {"set kvcr edit mode assemble", Error::ok},
        {"set kvcr edit mode sideways", Error::unrecognized_keyword},
        {"set kvcr record on", Error::ok},
        {"set kvcr record maybe", Error::unrecognized_keyword},
        {"set kvcr clear times", Error::ok},
        {"set kvcr assemble record off", Error::ok},
        {"setvideo kvcr record track off", Error::ok},
        {"setaudio kvcr record track 2 on", Error::ok},
        {"setaudio kvcr record track 5 on", Error::out_of_range},
        {"setaudio kvcr record track 2", Error::missing_parameter},
        {"set kvcr speed 2", Error::unrecognized_keyword},
        {"set kvcr", Error::missing_parameter},
        {"status kvcr mode", Error::ok},
        {"status kvcr speed", Error::unrecognized_keyword},
        {"rewind kvcr", Error::unrecognized_command},
        {"set vcr9 in point 1", Error::invalid_device_name},
        {"calibrate", Error::invalid_device_name},
        {"   ", Error::unrecognized_command},
        {"calibrate kvcr wait", Error::ok},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.command), c.result) << c.command;
}

TEST_F(VcrTest, NotReadyUntilCalibrated) {
    EXPECT_EQ(mode_text(), "not ready");
    EXPECT_EQ(status_of(id_, media::Item::ready), 0u);
    // Before calibrate, seek and play are refused rather than started.
    EXPECT_EQ(media::seek(id_, 1000), Error::device_not_ready);
    EXPECT_EQ(media::play(id_), Error::device_not_ready);
    calibrate();
    EXPECT_EQ(mode_text(), "stopped");
    EXPECT_EQ(status_of(id_, media::Item::ready), 1u);
}

// The tape winds to a point, then plays in real time; step moves whole frames.
TEST_F(VcrTest, TapeMovesInTime) {
    calibrate();
    // seek returns before the tape arrives, and the mode reads seeking until the position reaches
    // 20000.
    ASSERT_EQ(media::seek(id_, 20000), Error::ok);
    EXPECT_EQ(mode_text(), "seeking");
    ASSERT_TRUE(eventually([&] { return status_of(id_, media::Item::position) == 20000; }));
    EXPECT_EQ(mode_text(), "stopped");
    ASSERT_EQ(media::play(id_), Error::ok);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(mode_text(), "playing");
    // 200 ms of play from 20000 moves the position by about 200.
    EXPECT_NEAR(status_of(id_, media::Item::position), 20200.0, 60.0);
    ASSERT_EQ(media::stop(id_), Error::ok);
    ASSERT_EQ(media::seek(id_, 1000, {.wait = true}), Error::ok);
    // Five frames back from 1000 land at 800, so a frame is 40 ms; stepping leaves the tape
    // paused.
    ASSERT_EQ(media::step(id_, -5), Error::ok);
    EXPECT_EQ(status_of(id_, media::Item::position), 800u);
    EXPECT_EQ(mode_text(), "paused");
    // Speed −2000 plays backwards from 800 down to 400.
    ASSERT_EQ(media::play(id_, {.to = 400, .speed = -2000}, {.wait = true}), Error::ok);
    EXPECT_EQ(status_of(id_, media::Item::position), 400u);
    // A backward speed with a to ahead of the position is out of range.
    EXPECT_EQ(media::play(id_, {.to = 800, .speed = -1000}), Error::out_of_range);
}

// An edit cues to the in point and runs to the out point, calling the yield
// callback meanwhile; it records only when performed with recording on.
TEST_F(VcrTest, EditsRunFromTheInToTheOutPoint) {
    calibrate();
    set_edit(1000, 1300);
    struct Case {
        const char* command;
        const char* setup;
        const char* running_mode;
    };
    // Only perform with recording on runs in recording mode; preview and review play even with
    // recording on, and perform just plays when it is off.
    const std::vector<Case> cases{
        {"preview kvcr wait", "set kvcr record on", "playing"},
        {"perform kvcr wait", "set kvcr record off", "playing"},
        {"perform kvcr wait", "set kvcr record on", "recording"},
        {"review kvcr wait", "set kvcr record on", "playing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Starting at 0 makes the edit wind to the in point first, so seeking shows up before the
        // running mode.
        ASSERT_EQ(media::seek(id_, 0, {.wait = true}), Error::ok);
        ASSERT_EQ(run(c.setup), Error::ok);
        std::vector<std::string> modes;
        const auto started = std::chrono::steady_clock::now();
        // The callback logs each change of mode and returns false to let the edit go on.
        const Error result = run(c.command, [&](media::DeviceId id) {
            EXPECT_EQ(id, id_);
            const std::string mode(media::mode_text(mode_of(id)));
            if (modes.empty() || modes.back() != mode) modes.push_back(mode);
            return false;
        });
        EXPECT_EQ(result, Error::ok);
        // The 300 ms from in point 1000 to out point 1300 pass in real time.
        EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
        EXPECT_EQ(modes, (std::vector<std::string>{"seeking", c.running_mode}));
        EXPECT_EQ(status_of(id_, media::Item::position), 1300u);
        EXPECT_EQ(mode_text(), "stopped");
    }
}

TEST_F(VcrTest, AYieldCallbackAbortsTheEdit) {
    calibrate();
    set_edit(1000, 5000);
    const Error result =
        run("perform kvcr wait", [&](media::DeviceId id) { return status_of(id, media::Item::position) >= 1100; });
    EXPECT_EQ(result, Error::aborted);
    EXPECT_EQ(mode_text(), "stopped");
    EXPECT_NEAR(status_of(id_, media::Item::position), 1100.0, 40.0);
}

TEST_F(VcrTest, EditsNeedBothPoints) {
    calibrate();
    EXPECT_EQ(run("review kvcr"), Error::missing_parameter);
    // An out point before the in point is out of range; clear times removes both, which makes them
    // missing again.
    set_edit(3000, 2000);
    EXPECT_EQ(run("review kvcr"), Error::out_of_range);
    ASSERT_EQ(run("set kvcr clear times"), Error::ok);
    EXPECT_EQ(run("perform kvcr"), Error::missing_parameter);
}

// A notifying command reports how it ended to the window given.
TEST_F(VcrTest, NotifiesTheEndOfACommand) {
    calibrate();
    set_edit(1000, 1100);
    // With notify the command returns at once and posts its result to the window later, with the
    // device id as lparam.
    ASSERT_EQ(run("review kvcr notify"), Error::ok);
    ASSERT_TRUE(eventually([&] { return !notified_.empty(); }));
    EXPECT_EQ(notified_[0].wparam, media::notify_successful);
    EXPECT_EQ(notified_[0].lparam, static_cast<platform::windows::LParam>(id_));
    EXPECT_EQ(status_of(id_, media::Item::position), 1100u);

    ASSERT_EQ(media::seek(id_, 60000, {.notify = window_}), Error::ok);
    // The second seek supersedes the first and stop aborts the second; each of the three commands
    // sends one notification, in that order.
    ASSERT_EQ(media::seek(id_, 0, {.notify = window_}), Error::ok);
    ASSERT_EQ(media::stop(id_), Error::ok);
    ASSERT_TRUE(eventually([&] { return notified_.size() == 3; }));
    EXPECT_EQ(notified_[1].wparam, media::notify_superseded);
    EXPECT_EQ(notified_[2].wparam, media::notify_aborted);
}

// ---- Common rules ----------------------------------------------------------

TEST(MediaTest, UnknownIdsAndTypes) {
    constexpr media::DeviceId unknown = 4242;
    std::uint32_t value = 0;
    EXPECT_EQ(media::close(unknown), Error::invalid_device_id);
    EXPECT_EQ(media::seek(unknown, 0), Error::invalid_device_id);
    EXPECT_EQ(media::play(unknown), Error::invalid_device_id);
    EXPECT_EQ(media::stop(unknown), Error::invalid_device_id);
    EXPECT_EQ(media::pause(unknown), Error::invalid_device_id);
    EXPECT_EQ(media::step(unknown, 1), Error::invalid_device_id);
    EXPECT_EQ(media::status(unknown, media::Item::mode, value), Error::invalid_device_id);
    EXPECT_EQ(media::set(unknown, media::Setting::tempo, 120), Error::invalid_device_id);
    EXPECT_EQ(media::set_time_format(unknown, media::TimeFormat::milliseconds), Error::invalid_device_id);

    media::DeviceId id = 0;
    EXPECT_EQ(media::open({.type = "laserdisc"}, id), Error::invalid_device_name);
    // vcr and vcr2 are known types, but vcrx is not.
    EXPECT_EQ(media::open({.type = "vcrx"}, id), Error::invalid_device_name);
    ASSERT_EQ(media::open({.type = "vcr", .alias = "deck"}, id), Error::ok);
    media::DeviceId second = 0;
    // Aliases are compared without regard to case.
    EXPECT_EQ(media::open({.type = "vcr", .alias = "DECK"}, second), Error::duplicate_alias);
    EXPECT_EQ(media::set_time_format(id, media::TimeFormat::milliseconds), Error::ok);
    EXPECT_EQ(media::set_time_format(id, media::TimeFormat::frames), Error::bad_time_format);
    EXPECT_EQ(media::close(id), Error::ok);
    // Once closed, the id is unknown.
    EXPECT_EQ(media::close(id), Error::invalid_device_id);
}

}  // namespace
