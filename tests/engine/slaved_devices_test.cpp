/*
 * Tests the devices that follow the engine's play: a MIDI file, a disc, a video file, a V-LAN
 * recorder, and a deck reached through a deck-control library, here the deck simulator. SlavedTest
 * opens the slaved state, writes a short song, two disc track files and a film, and has helpers
 * that read device status and drain the messages the devices post to the hidden window.
 * on_play_start and on_timer only post msg_start_device or deck step messages; a device acts once
 * window_message receives them. Tests therefore take these messages out of the queue and deliver
 * them themselves. VlanTest adds an application window that records the recorder's mode texts.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "deck_control.h"
#include "deck_simulator/deck_simulator.h"
#include "engine.h"
#include "media_fixtures.h"
#include "platform/devices.h"
#include "platform/media.h"
#include "platform/midi_io.h"
#include "platform/modules.h"
#include "platform/wave_io.h"
#include "platform/windows.h"
#include "slaved_devices.h"
#include "wave_fixtures.h"

namespace {

namespace media = platform::media;
namespace deck = trv::deck;
using namespace std::chrono_literals;
using fixtures::operator+;
using trv::slaved::Device;

// The getters, setters and edit calls answer this code for a device that is not open. The
// transport calls answer 0 instead, as DevicesThatAreNotOpen checks.
constexpr std::int32_t not_open = 0x101;
// The MIDI output whose messages platform::midi::recorded_messages gives back, used to see what
// the MIDI file sends.
constexpr std::uint32_t recorder_port = platform::devices::virtual_recorder_midi_output;

// A note from 0 to 500 ms; the track ends at 2500 ms.
const fixtures::Bytes short_song =
    fixtures::chunk("MThd", fixtures::bytes({0, 0, 0, 1, 0x01, 0xE0}), -1, true) +
    fixtures::chunk(
        "MTrk", fixtures::bytes({0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40, 0x8F, 0x00, 0xFF, 0x2F, 0x00}),
        -1, true);

class SlavedTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The slaved state opens after the engine fixture and closes before it in TearDown, so
        // devices a test opened close while the engine still exists.
        trv::slaved::on_open(engine());
        files_ = config_ / "files";
        fixtures::write_file(files_ / "song.mid", short_song);
        // Two disc tracks in the folder the environment variable names. The seek test expects the
        // second track to start at 300, the first one's length.
        fixtures::write_file(files_ / "disc" / "1.wav", fixtures::cd_audio(300));
        fixtures::write_file(files_ / "disc" / "2.wav", fixtures::cd_audio(200));
        ::setenv("MOVANE_CD_FOLDER", (files_ / "disc").c_str(), 1);
        // 3 s of pictures, 64 x 48 at 25 frames a second.
        ASSERT_TRUE(media_fixtures::write_media(files_ / "film.avi", {{{AV_CODEC_ID_MPEG4, 75, ""}}, {}}));
    }

    void TearDown() override {
        trv::slaved::on_close(engine());
        EngineTest::TearDown();
        // The test's own handle to the deck library is freed after the engine's teardown.
        if (deck_module_) platform::modules::free(deck_module_);
        ::unsetenv("MOVANE_CD_FOLDER");
        platform::wave::set_capture_file({});
    }

    trv::slaved::Devices& devices() { return engine().slaved.devices; }
    media::DeviceId id_of(Device device) {
        switch (device) {
            // The default branch answers the recorder's id for every other device.
            case trv::slaved::midi_file: return devices().midi_file.id;
            case trv::slaved::cd: return devices().cd.id;
            case trv::slaved::video: return devices().video.id;
            default: return devices().vlan.id;
        }
    }

    // The deck simulator as the deck-control library, with a fresh deck.
    DeckSimulator& bind_deck() {
        // The platform's file name for the deck library the engine uses, taken from the test deck
        // folder.
        const auto file =
            std::filesystem::path(TRV_TESTDECK_DIR) / platform::modules::library_file_name("EXTPILOT.DLL");
        deck_module_ = platform::modules::load(file);
        EXPECT_NE(deck_module_, 0u);
        // A second load gives the engine its own handle, bound to the deck entry point.
        // deck_module_ keeps the test's handle for reaching the simulator.
        const platform::Handle bound = platform::modules::load(file);
        engine().deck_control = trv::OptionalLibrary{bound, {platform::modules::symbol(bound, deck::entry_name)}};
        // The simulator state comes from the library's deck_simulator export. It is reset to a
        // default DeckSimulator so no calls or settings carry over from earlier tests.
        DeckSimulator& simulator =
            *reinterpret_cast<DeckSimulatorProc>(platform::modules::symbol(deck_module_, "deck_simulator"))();
        simulator = DeckSimulator{};
        return simulator;
    }

    void open_midi_file() {
        // The engine's MIDI output, kind 1, is set to the recording port before the file opens;
        // trvMidiFileGetPort later reports this port.
        ASSERT_EQ(trvSetPort(1, recorder_port), 0);
        ASSERT_EQ(trvMidiFileOpen((files_ / "song.mid").c_str()), 0);
    }
    void open_video() { ASSERT_EQ(trvVideoFileOpen((files_ / "film.avi").c_str(), engine().session.app_window, 0), 0); }
    void open_cd() {
        ASSERT_EQ(trvCdOpen(), 0);
        // The disc plays to the platform's realtime test output.
        ASSERT_EQ(
            media::set(devices().cd.id, media::Setting::output_device, platform::devices::virtual_realtime_output),
            media::Error::ok);
    }

    std::uint32_t status(media::DeviceId id, media::Item item) {
        std::uint32_t value = 0;
        // A failed status read fails the test and answers 0.
        EXPECT_EQ(media::status(id, item, value), media::Error::ok);
        return value;
    }
    media::Mode mode(media::DeviceId id) { return static_cast<media::Mode>(status(id, media::Item::mode)); }

    // The start messages waiting for the engine window, taken from its queue.
    std::vector<std::uintptr_t> take_start_messages() {
        std::vector<std::uintptr_t> started;
        platform::windows::Message m;
        // Only msg_start_device is taken; its wparam names the device to start.
        while (platform::windows::peek(m, engine().session.hidden_window, trv::slaved::msg_start_device,
                                       trv::slaved::msg_start_device))
            started.push_back(m.wparam);
        return started;
    }

    // The deck's steps waiting for the engine window, taken from its queue.
    std::vector<std::uint32_t> take_deck_steps() {
        std::vector<std::uint32_t> steps;
        platform::windows::Message m;
        // The range from msg_deck_ends_play to msg_deck_rolls also takes msg_deck_starts_mix,
        // which the lead test expects. Each message id itself is kept.
        while (platform::windows::peek(m, engine().session.hidden_window, trv::slaved::msg_deck_ends_play,
                                       trv::slaved::msg_deck_rolls))
            steps.push_back(m.message);
        return steps;
    }

    std::filesystem::path files_;
    platform::Handle deck_module_ = 0;
};

// ---- Positions and starts ----------------------------------------------------

// A seek takes the mix position less the offset, never below 0; the disc
// counts from the selected track's start.
TEST_F(SlavedTest, SeekGoesToThePositionLessTheOffset) {
    open_midi_file();
    open_cd();
    open_video();
    ASSERT_EQ(trvCdFileSetTrack(2), 0);
    struct Case {
        Device device;
        std::uint32_t offset;
        std::uint32_t position;
        std::uint32_t expected;
    };
    // The position is the mix position less the offset, floored at 0: 1250 − 1000 = 250, while 500
    // − 1000 gives 0. The disc adds track 2's start of 300, so offset 100 turns position 50 into
    // 300 and 150 into 350.
    const std::vector<Case> cases{
        {trv::slaved::midi_file, 1000, 500, 0},    {trv::slaved::midi_file, 1000, 1000, 0},
        {trv::slaved::midi_file, 1000, 1250, 250}, {trv::slaved::midi_file, 0, 700, 700},
        {trv::slaved::cd, 100, 50, 300},           {trv::slaved::cd, 100, 150, 350},
        {trv::slaved::video, 1000, 500, 0},        {trv::slaved::video, 1000, 1530, 530},
    };
    const auto set_offset = [](Device device, std::uint32_t offset) {
        switch (device) {
            case trv::slaved::midi_file: return trvMidiFileSetOffset(offset);
            case trv::slaved::cd: return trvCdFileSetOffset(offset);
            default: return trvVideoFileSetOffset(offset);
        }
    };
    const auto seek = [](Device device, std::uint32_t position) {
        switch (device) {
            case trv::slaved::midi_file: return trvMidiFileSeek(position);
            case trv::slaved::cd: return trvCdSeek(position);
            default: return trvVideoFileSeek(position);
        }
    };
    // Each case sets the offset, seeks, then reads the device's own position through its media id.
    for (const Case& c : cases) {
        ASSERT_EQ(set_offset(c.device, c.offset), 0);
        ASSERT_EQ(seek(c.device, c.position), 0);
        const media::DeviceId id = id_of(c.device);
        EXPECT_EQ(status(id, media::Item::position), c.expected) << c.device << " " << c.offset << " " << c.position;
    }
}

TEST_F(SlavedTest, ASeekKeepsThePlayingDiscPlaying) {
    open_cd();
    ASSERT_EQ(trvCdPlay(), 0);
    // A seek during play leaves the disc playing; the same seek after a stop leaves it stopped.
    ASSERT_EQ(trvCdSeek(100), 0);
    EXPECT_EQ(mode(devices().cd.id), media::Mode::playing);
    ASSERT_EQ(trvCdStop(), 0);
    ASSERT_EQ(trvCdSeek(100), 0);
    EXPECT_EQ(mode(devices().cd.id), media::Mode::stopped);
}

// A device whose offset the start position has reached starts with the
// play; one further on starts when the timer reaches its offset, once.
TEST_F(SlavedTest, DevicesStartAtOnceOrAtTheirOffset) {
    DeckSimulator& simulator = bind_deck();
    open_midi_file();
    open_cd();
    open_video();
    // Recorder 1 and deck 1 in mode 0 join the three media devices, so all five kinds take part.
    ASSERT_EQ(trvVlanOpen(1, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(trvEpOpen(1, 0), 0);
    ASSERT_EQ(trvEpSetPreRollPlay(0), 0) << "the deck leads no start here";
    const auto started = [&](Device device) {
        // The deck has no media status, so its start shows as play being the last library call.
        if (device == trv::slaved::deck) return simulator.calls.back().command == deck::play;
        return mode(id_of(device)) == media::Mode::playing;
    };
    const auto set_offset = [&](Device device, std::uint32_t offset) {
        switch (device) {
            case trv::slaved::deck: return trvEpSetOffset(offset);
            case trv::slaved::midi_file: return trvMidiFileSetOffset(offset);
            case trv::slaved::cd: return trvCdFileSetOffset(offset);
            case trv::slaved::video: return trvVideoFileSetOffset(offset);
            default: return trvVlanSetOffset(offset);
        }
    };
    // Each enable answers 0 on success, so the OR of the four is 0 only if all succeeded.
    ASSERT_EQ(trvMidiFileEnable(1) | trvCdFileEnable(1) | trvVideoFileEnable(1) | trvVlanEnable(1), 0);
    const auto all = {trv::slaved::midi_file, trv::slaved::cd, trv::slaved::video, trv::slaved::vlan,
                      trv::slaved::deck};
    for (Device device : all) {
        SCOPED_TRACE(device);
        // Only the device under test gets offset 1000. The others have offset 0, which the start
        // at 400 has already passed, so they start with the play.
        for (Device other : all)
            ASSERT_EQ(set_offset(other, other == device ? 1000 : 0), 0);
        trv::slaved::on_play_start(engine(), 400, 0xFFFFFFFF);
        EXPECT_TRUE(trv::slaved::any_running(engine()));
        EXPECT_FALSE(started(device));
        // At 999 the offset is not reached. At 1000 exactly one start message for the device is
        // posted, and the timer at 1010 must not post it again.
        trv::slaved::on_timer(engine(), 999);
        EXPECT_TRUE(take_start_messages().empty());
        trv::slaved::on_timer(engine(), 1000);
        trv::slaved::on_timer(engine(), 1010);
        const auto messages = take_start_messages();
        ASSERT_EQ(messages, std::vector<std::uintptr_t>{device});
        // Handing the message to window_message is what actually starts the device.
        EXPECT_TRUE(trv::slaved::window_message(engine(), trv::slaved::msg_start_device, messages[0], 0));
        EXPECT_TRUE(started(device));
        // Stop pauses the deck and stops all four media devices.
        trv::slaved::on_stop(engine());
        EXPECT_FALSE(trv::slaved::any_running(engine()));
        EXPECT_EQ(simulator.calls.back().command, deck::pause);
        for (media::DeviceId id : {devices().midi_file.id, devices().cd.id, devices().video.id, devices().vlan.id})
            EXPECT_EQ(mode(id), media::Mode::stopped);
    }
}

TEST_F(SlavedTest, OnlyEnabledDevicesFollow) {
    open_midi_file();
    // The MIDI file is open but not enabled, so the play start runs nothing.
    trv::slaved::on_play_start(engine(), 0, 0xFFFFFFFF);
    EXPECT_FALSE(trv::slaved::any_running(engine()));
    EXPECT_EQ(mode(devices().midi_file.id), media::Mode::stopped);
    ASSERT_EQ(trvMidiFileEnable(1), 0);
    trv::slaved::on_play_start(engine(), 0, 0xFFFFFFFF);
    EXPECT_TRUE(trv::slaved::any_running(engine()));
    EXPECT_EQ(mode(devices().midi_file.id), media::Mode::playing);
}

// A start message that arrives after the stop starts nothing.
TEST_F(SlavedTest, ALateStartMessageIsIgnored) {
    open_midi_file();
    ASSERT_EQ(trvMidiFileEnable(1) | trvMidiFileSetOffset(500), 0);
    trv::slaved::on_play_start(engine(), 0, 0xFFFFFFFF);
    // The timer passes the 500 offset and posts the start, but on_stop comes before delivery, so
    // delivering the message afterwards must leave the file stopped.
    trv::slaved::on_timer(engine(), 600);
    trv::slaved::on_stop(engine());
    for (std::uintptr_t device : take_start_messages())
        trv::slaved::window_message(engine(), trv::slaved::msg_start_device, device, 0);
    EXPECT_EQ(mode(devices().midi_file.id), media::Mode::stopped);
}

// ---- MIDI file and disc ------------------------------------------------------

TEST_F(SlavedTest, TheMidiFilePlaysOnTheEnginesMidiOutput) {
    open_midi_file();
    std::uint32_t port = 0, tempo = 0;
    EXPECT_EQ(trvMidiFileGetPort(&port), 0);
    EXPECT_EQ(port, recorder_port);
    // The tempo is set and read back before playing, so the play below runs at 240.
    EXPECT_EQ(trvMidiFileSetTempo(240), 0);
    EXPECT_EQ(trvMidiFileGetTempo(&tempo), 0);
    EXPECT_EQ(tempo, 240u);
    platform::midi::clear_recorded();
    ASSERT_EQ(trvMidiFilePlay(), 0);
    EXPECT_EQ(devices().midi_file.playing, 1u);
    const auto until = std::chrono::steady_clock::now() + 2s;
    // Polls every 5 ms for up to 2 s until the note's two messages are recorded.
    while (platform::midi::recorded_messages().size() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(trvMidiFileStop(), 0);
    EXPECT_EQ(devices().midi_file.playing, 0u);
    const auto sent = platform::midi::recorded_messages();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].message, 0x643C90u);
    EXPECT_EQ(sent[1].message, 0x403C80u);
    // 500 ms at twice the file's tempo; a busy machine may delay either send.
    EXPECT_NEAR(sent[1].time_ms - sent[0].time_ms, 250.0, 50.0);
}

// A failed open leaves no file open, and the code tells why.
TEST_F(SlavedTest, BadMidiFilesGiveCodes) {
    // A file cut 3 bytes short and a text file that begins like a MIDI header both fail with the
    // same code. A missing file has its own code.
    fixtures::write_file(files_ / "cut.mid", fixtures::Bytes(short_song.begin(), short_song.end() - 3));
    fixtures::write_file(files_ / "text.mid", fixtures::text("MThd is not enough"));
    struct Case {
        const char* file;
        std::int32_t code;
    };
    const std::vector<Case> cases{{"cut.mid", 0x128}, {"text.mid", 0x128}, {"missing.mid", 0x113}};
    for (const Case& c : cases) {
        // The good song is opened first each time, so a failing open must also leave the
        // previously open file closed, with id 0.
        open_midi_file();
        EXPECT_EQ(trvMidiFileOpen((files_ / c.file).c_str()), c.code) << c.file;
        EXPECT_EQ(devices().midi_file.id, 0u);
    }
    // A null path has a code of its own.
    EXPECT_EQ(trvMidiFileOpen(nullptr), 0x111);
}

TEST_F(SlavedTest, TheDiscPlaysTheSelectedTrackFromItsStart) {
    const auto capture = config_ / "capture.wav";
    platform::wave::set_capture_file(capture);
    ASSERT_EQ(trvCdOpen(), 0);
    ASSERT_EQ(media::set(devices().cd.id, media::Setting::output_device, platform::devices::virtual_capture_output),
              media::Error::ok);
    // Track 2 with offset 1000 and a seek to 1000 puts the disc at the start of the track.
    ASSERT_EQ(trvCdFileSetTrack(2) | trvCdFileSetOffset(1000), 0);
    ASSERT_EQ(trvCdSeek(1000), 0);
    ASSERT_EQ(trvCdPlay(), 0);
    const auto until = std::chrono::steady_clock::now() + 3s;
    // Waits until the disc stops at the end of the track, or 3 s pass.
    while (mode(devices().cd.id) == media::Mode::playing && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(trvCdClose(), 0);
    const fixtures::Bytes track = fixtures::cd_audio(200);
    // The capture must hold exactly track 2's samples, which is the track file without its first
    // 44 bytes.
    EXPECT_EQ(fixtures::wav_data(capture), fixtures::Bytes(track.begin() + 44, track.end()));
}

TEST_F(SlavedTest, DevicesThatAreNotOpen) {
    std::uint32_t value = 0;
    TrvVlanInfo info{};
    TrvRect rect{};
    struct Case {
        const char* call;
        std::function<std::int32_t()> run;
        std::int32_t code;
    };
    // With nothing open, seek, play, stop and close answer 0, while calls that read or change a
    // device's state answer not_open.
    const std::vector<Case> cases{
        {"trvMidiFileSeek", [] { return trvMidiFileSeek(100); }, 0},
        {"trvMidiFilePlay", [] { return trvMidiFilePlay(); }, 0},
        {"trvMidiFileStop", [] { return trvMidiFileStop(); }, 0},
        {"trvMidiFileClose", [] { return trvMidiFileClose(); }, 0},
        {"trvMidiFileGetTempo", [&] { return trvMidiFileGetTempo(&value); }, not_open},
        {"trvMidiFileSetTempo", [] { return trvMidiFileSetTempo(100); }, not_open},
        {"trvMidiFileGetPort", [&] { return trvMidiFileGetPort(&value); }, not_open},
        {"trvMidiFileSetPort", [] { return trvMidiFileSetPort(1); }, not_open},
        {"trvCdSeek", [] { return trvCdSeek(100); }, 0},
        {"trvCdPlay", [] { return trvCdPlay(); }, 0},
        {"trvCdStop", [] { return trvCdStop(); }, 0},
        {"trvVlanSeek", [] { return trvVlanSeek(100); }, 0},
        {"trvVlanPlay", [] { return trvVlanPlay(); }, 0},
        {"trvVlanStep", [] { return trvVlanStep(3); }, 0},
        {"trvVlanShuttle", [] { return trvVlanShuttle(2000); }, 0},
        {"trvVlanPosition", [&] { return trvVlanPosition(&value); }, not_open},
        {"trvVlanInfos", [&] { return trvVlanInfos(&info); }, not_open},
        {"trvVlanEdit", [] { return trvVlanEdit(1); }, not_open},
        {"trvVlanReview", [] { return trvVlanReview(); }, not_open},
        {"trvVideoFileSeek", [] { return trvVideoFileSeek(100); }, 0},
        {"trvVideoFilePlay", [] { return trvVideoFilePlay(); }, 0},
        {"trvVideoFileStop", [] { return trvVideoFileStop(); }, 0},
        {"trvVideoFileClose", [] { return trvVideoFileClose(); }, 0},
        {"trvVideoFileShow", [] { return trvVideoFileShow(1); }, not_open},
        {"trvVideoFileGetWindow", [&] { return trvVideoFileGetWindow(&value); }, not_open},
        {"trvVideoFileSetWindow", [] { return trvVideoFileSetWindow(5); }, not_open},
        {"trvVideoFileGetBestRectangle", [&] { return trvVideoFileGetBestRectangle(&rect); }, not_open},
        {"trvVideoFileGetPlacement", [&] { return trvVideoFileGetPlacement(&rect); }, not_open},
        {"trvVideoFileSetPlacement", [&] { return trvVideoFileSetPlacement(&rect); }, not_open},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.code) << c.call;
}

// ---- Video file ----------------------------------------------------------------

TEST_F(SlavedTest, VideoOpenFailuresLeaveNoVideoOpen) {
    // A video is opened first so each failed open is also seen to close it.
    open_video();
    fixtures::write_file(files_ / "text.avi", fixtures::text("not a film"));
    struct Case {
        const char* file;
        std::int32_t code;
    };
    // A missing file gets the same code whether its extension is .avi or unknown; a text file
    // named .avi gets another.
    for (const Case c : {Case{"missing.avi", 0x113}, Case{"text.avi", 0x128}, Case{"missing.xyz", 0x113}}) {
        EXPECT_EQ(trvVideoFileOpen((files_ / c.file).c_str(), 0, 0), c.code) << c.file;
        EXPECT_EQ(devices().video.id, 0u);
        EXPECT_TRUE(trv::slaved::open_video_file(engine()).empty());
    }
    EXPECT_EQ(trvVideoFileOpen(nullptr, 0, 0), 0x111);
}

TEST_F(SlavedTest, VideoWindowAndRectangles) {
    open_video();
    // open_video_file gives the open film's path, and an empty path when none is open.
    EXPECT_EQ(trv::slaved::open_video_file(engine()), files_ / "film.avi");
    std::uint32_t window = 0;
    ASSERT_EQ(trvVideoFileGetWindow(&window), 0);
    EXPECT_NE(window, 0u);
    // The video window is a child of the application window given at open.
    EXPECT_EQ(platform::windows::parent(window), engine().session.app_window);
    // Any window value set is kept and answered back.
    ASSERT_EQ(trvVideoFileSetWindow(4242), 0);
    ASSERT_EQ(trvVideoFileGetWindow(&window), 0);
    EXPECT_EQ(window, 4242u);
    EXPECT_EQ(trvVideoFileShow(0), 0);

    TrvRect rect{};
    ASSERT_EQ(trvVideoFileGetPlacement(&rect), 0);
    // The default placement is the film's own 64 × 48 at the origin.
    EXPECT_EQ(std::vector<std::int32_t>({rect.left, rect.top, rect.right, rect.bottom}),
              (std::vector<std::int32_t>{0, 0, 64, 48}));
    const TrvRect placed{100, 50, 420, 290};
    ASSERT_EQ(trvVideoFileSetPlacement(&placed), 0);
    ASSERT_EQ(trvVideoFileGetBestRectangle(&rect), 0);
    // The best rectangle keeps the placement's top-left and the film's size: 100 + 64 = 164 and 50
    // + 48 = 98.
    EXPECT_EQ(std::vector<std::int32_t>({rect.left, rect.top, rect.right, rect.bottom}),
              (std::vector<std::int32_t>{100, 50, 164, 98}));
    const TrvRect inverted{100, 50, 90, 290};
    // A rectangle whose right edge is left of its left edge is refused, and a null pointer has its
    // own code.
    EXPECT_EQ(trvVideoFileSetPlacement(&inverted), 0x11A);
    EXPECT_EQ(trvVideoFileGetPlacement(nullptr), 0x111);

    ASSERT_EQ(trvVideoFileClose(), 0);
    EXPECT_TRUE(trv::slaved::open_video_file(engine()).empty());
}

TEST_F(SlavedTest, VideoPlaysAndStops) {
    open_video();
    ASSERT_EQ(trvVideoFileSetOffset(500), 0);
    // Offset 500 and seek 1500 put the video at 1000.
    ASSERT_EQ(trvVideoFileSeek(1500), 0);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(trvVideoFilePlay(), 0);
    EXPECT_EQ(devices().video.playing, 1u);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(trvVideoFileStop(), 0);
    const auto played = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ(devices().video.playing, 0u);
    // The video ran from 1000 for as long as it played, give or take a frame.
    const std::uint32_t position = status(devices().video.id, media::Item::position);
    // At least 200 ms of play, less one 40 ms frame at 25 frames a second, gives the lower bound
    // of 1160. The upper bound is the measured play time plus one frame.
    EXPECT_GE(position, 1160u);
    EXPECT_LE(position, 1000u + static_cast<std::uint32_t>(played.count()) + 40u);
}

// Saving the mix into the video that plays beside it would write over the
// file under its player.
TEST_F(SlavedTest, TheMixIsNotSavedOntoTheOpenVideo) {
    const auto film = files_ / "film.avi";
    const fixtures::Bytes before = fixtures::read_file(film);
    open_video();
    // The output is the open film, named directly and through ./; both are refused with 8 and the
    // film's bytes stay unchanged.
    EXPECT_EQ(trvSaveMixInAvi(film.c_str(), film.c_str(), 0, 0), 8);
    const auto same_file = files_ / "." / "film.avi";
    EXPECT_EQ(trvSaveMixInAvi(film.c_str(), same_file.c_str(), 0, 0), 8);
    EXPECT_EQ(fixtures::read_file(film), before);
    // A different output passes that check and then fails for lack of a rendered mix. After the
    // video closes, the film itself gets the same 17.
    EXPECT_EQ(trvSaveMixInAvi(film.c_str(), (files_ / "copy.avi").c_str(), 0, 0), 17) << "no mix to render";
    ASSERT_EQ(trvVideoFileClose(), 0);
    EXPECT_EQ(trvSaveMixInAvi(film.c_str(), film.c_str(), 0, 0), 17);
}

// ---- V-LAN recorder ------------------------------------------------------------

class VlanTest : public SlavedTest {
protected:
    void SetUp() override {
        SlavedTest::SetUp();
        // An application window that keeps the recorder's mode texts and
        // may give the edit up when the recorder records.
        window_ = platform::windows::create(
            [this](platform::windows::Hwnd, std::uint32_t m, platform::windows::WParam, platform::windows::LParam l) {
                // The engine sends the recorder's mode texts as C strings in lparam, and each is
                // kept in modes_. One matching abort_when_ aborts the edit from inside the
                // notification.
                if (m == trv_notify_vlan_mode) {
                    modes_.emplace_back(reinterpret_cast<const char*>(l));
                    if (abort_when_ == modes_.back()) trvVlanEditAbort();
                }
                // On message 0x409 the recorder's position is read into mix_started_at_.
                if (m == 0x409) trvVlanPosition(&mix_started_at_);
                return platform::windows::LParam{0};
            });
        // The engine's notifications now reach this window. TearDown restores the fixture's app
        // window before destroying this one.
        engine().session.app_window = window_;
        // Recorder 3, and a realtime output for port kind 3, so a prepared mix can actually play.
        ASSERT_EQ(trvVlanOpen(3, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(trvSetPort(3, platform::devices::virtual_realtime_output), 0);
    }
    void TearDown() override {
        // Playback an edit started is stopped before the window it notifies goes away.
        trvStopWave();
        engine().session.app_window = app_window_;
        platform::windows::destroy(window_);
        SlavedTest::TearDown();
    }

    TrvVlanInfo info() {
        TrvVlanInfo i{};
        EXPECT_EQ(trvVlanInfos(&i), 0);
        return i;
    }

    platform::windows::Hwnd window_ = 0;
    std::vector<std::string> modes_;
    std::string abort_when_;
    std::uint32_t mix_started_at_ = 0;  // the recorder's position when mix playback started
};

TEST_F(VlanTest, OpensCalibrated) {
    const TrvVlanInfo i = info();
    EXPECT_EQ(i.ready, 1);
    EXPECT_EQ(i.mode, 1) << "stopped";
    EXPECT_EQ(i.device_number, 3);
    EXPECT_EQ(i.editing, 0);
}

// The edit cues the recorder, then runs it; the prepared mix starts at the
// audio in point and the application hears each new mode.
TEST_F(VlanTest, AnEditStartsThePreparedMix) {
    // In point 1000 and audio in point 1100, with the recorder ending at 1200. The mix is prepared
    // first, and the edit is expected to start it.
    ASSERT_EQ(trvVlanSetParams(1000, 1200, 1100, 0), 0);
    ASSERT_EQ(trvPlayMixRealTime(0, 0, 0xFFFFFFFF, 0, 0, 0), 0);
    EXPECT_EQ(trvVlanEdit(1), 0);
    EXPECT_EQ(modes_, (std::vector<std::string>{"seeking", "recording"}));
    // The mix started when the recorder was between 1100 and 1150, at or just after the audio in
    // point.
    EXPECT_GE(mix_started_at_, 1100u);
    EXPECT_LT(mix_started_at_, 1150u);
    EXPECT_EQ(trvIsPlaying(), 1);
    const TrvVlanInfo i = info();
    EXPECT_EQ(i.position, 1200u);
    EXPECT_EQ(i.in_point, 1000u);
    EXPECT_EQ(i.audio_in_point, 1100u);
}

TEST_F(VlanTest, AbortingAnEditStopsThePlayback) {
    // Aborting in the recording notification makes the edit answer 0x180. It also stops the mix
    // and halts the recorder before 1500, well short of its 5000.
    ASSERT_EQ(trvVlanSetParams(1000, 5000, 0, 0), 0);
    ASSERT_EQ(trvPlayMixRealTime(0, 0, 0xFFFFFFFF, 0, 0, 0), 0);
    abort_when_ = "recording";
    EXPECT_EQ(trvVlanEdit(1), 0x180);
    EXPECT_EQ(trvIsPlaying(), 0);
    const TrvVlanInfo i = info();
    EXPECT_EQ(i.mode, 1) << "stopped";
    EXPECT_LT(i.position, 1500u);
}

// The engine window hears when a seek arrives.
TEST_F(VlanTest, ASeekReportsItsArrival) {
    // Offset 500 and seek 20500 send the recorder to 20000; it reports mode 4 until it arrives.
    ASSERT_EQ(trvVlanSetOffset(500), 0);
    ASSERT_EQ(trvVlanSeek(20500), 0);
    EXPECT_EQ(info().mode, 4) << "seeking";
    platform::windows::Message m;
    const auto until = std::chrono::steady_clock::now() + 3s;
    // Polls up to 3 s for the media notification on the hidden window, then hands it to
    // window_message, which must claim it.
    while (!platform::windows::peek(m, engine().session.hidden_window, media::msg_notify, media::msg_notify) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(trv::slaved::window_message(engine(), m.message, m.wparam, m.lparam));
    const TrvVlanInfo i = info();
    EXPECT_EQ(i.last_notification, 1);
    EXPECT_EQ(i.position, 20000u);
}

// ---- RS-422 deck -------------------------------------------------------------

TEST_F(SlavedTest, OpeningChecksThatADeckAnswers) {
    // In mode 0, opening checks the deck with fast forward, status and pause, and a deck that does
    // not answer is closed again with result 2. In mode 1 only the post-roll is set, to 3000
    // instead of 1000, and no answer is needed.
    struct Case {
        bool answers;
        std::uint32_t mode;
        std::int32_t result;
        std::vector<std::uint32_t> commands;
        std::uint32_t postroll;
    };
    const std::vector<Case> cases{
        {true, 0, 0, {deck::open, deck::fast_forward, deck::status, deck::pause}, 1000},
        {false, 0, 2, {deck::open, deck::fast_forward, deck::status, deck::pause, deck::close}, 1000},
        {false, 1, 0, {deck::open, deck::set_postroll}, 3000},
    };
    DeckSimulator& simulator = bind_deck();
    for (const Case& c : cases) {
        simulator = DeckSimulator{};
        simulator.answers = c.answers;
        EXPECT_EQ(trvEpOpen(7, c.mode), c.result);
        std::vector<std::uint32_t> commands;
        for (const DeckCall& call : simulator.calls) commands.push_back(call.command);
        EXPECT_EQ(commands, c.commands);
        // The deck number given to trvEpOpen arrives as the open call's first argument.
        EXPECT_EQ(simulator.calls.front().first, 7);
        std::uint32_t postroll = 0;
        EXPECT_EQ(trvEpGetPostRoll(&postroll), 0);
        EXPECT_EQ(postroll, c.postroll);
        EXPECT_EQ(devices().deck.open, c.result == 0);
        // Closing the slaved state between cases leaves the deck closed for the next one.
        trv::slaved::on_close(engine());
    }
}

// The deck steps toward the time until it reports it, 20 tries at most.
TEST_F(SlavedTest, GotoStepsUntilTheDeckIsThere) {
    struct Case {
        std::int32_t goto_error;
        bool steps_move;
        std::int32_t result;
        std::size_t time_reads;
    };
    DeckSimulator& simulator = bind_deck();
    // goto_error is how far the simulated deck lands from the target. Errors of 0 and 15 count as
    // arrived after one time read, and -400 needs a step and a second read. A deck whose steps
    // never move is given up after 20 reads with result 2.
    for (const Case c : {Case{0, true, 0, 1}, Case{15, true, 0, 1}, Case{-400, true, 0, 2}, Case{400, false, 2, 20}}) {
        simulator = DeckSimulator{};
        ASSERT_EQ(trvEpOpen(1, 1), 0);
        simulator.goto_error = c.goto_error;
        simulator.steps_move = c.steps_move;
        simulator.calls.clear();
        EXPECT_EQ(trvEpGoto(60000), c.result) << c.goto_error;
        EXPECT_EQ(std::count_if(simulator.calls.begin(), simulator.calls.end(),
                                [](const DeckCall& call) { return call.command == deck::read_time; }),
                  static_cast<std::ptrdiff_t>(c.time_reads))
            << c.goto_error;
        std::uint32_t time = 0;
        EXPECT_EQ(trvEpGetTime(&time), 0);
        if (c.result == 0) {
            // A successful goto leaves the deck within 15 of 60000.
            EXPECT_NEAR(time, 60000.0, 15.0);
        }
        trv::slaved::on_close(engine());
    }
}

// Each operation is one call to the library with its arguments.
TEST_F(SlavedTest, DeckOperationsAreOneCallEach) {
    DeckSimulator& simulator = bind_deck();
    ASSERT_EQ(trvEpOpen(1, 1), 0);
    struct Case {
        std::function<std::int32_t()> run;
        DeckCall call;
    };
    const std::vector<Case> cases{
        {trvEpPlay, {deck::play, 0, 0}},
        {trvEpStop, {deck::stop, 0, 0}},
        {trvEpEject, {deck::eject, 0, 0}},
        {trvEpFastRewind, {deck::fast_rewind, 0, 0}},
        {[] { return trvEpJogReverse(3); }, {deck::jog, -3, 0}},
        {[] { return trvEpShuttle(-2000); }, {deck::shuttle, -2000, 0}},
        {trvEpPerform, {deck::perform, 0, 0}},
        {[] { return trvEpSetIn(1234); }, {deck::set_in, 1234, 0}},
        {[] { return trvEpSetPreRoll(5000); }, {deck::set_preroll, 5000, 0}},
        {[] { return trvEpEnaAudTrack(2, 1); }, {deck::enable_audio_track, 2, 1}},
        {[] { return trvEpSetSlaveRecordOffset(-40); }, {deck::set_slave_record_offset, -40, 0}},
        {trvEpResetEditTimes, {deck::reset_edit_times, 0, 0}},
    };
    // Each case must produce exactly the one library call it lists. For example,
    // trvEpJogReverse(3) arrives as a jog of -3.
    for (const Case& c : cases) {
        simulator.calls.clear();
        EXPECT_EQ(c.run(), 0);
        EXPECT_EQ(simulator.calls, std::vector<DeckCall>{c.call}) << c.call.command;
    }
    std::uint32_t in = 1;
    // trvEpResetEditTimes ran after trvEpSetIn, so the in point reads back 0. The slave record
    // offset keeps -40.
    EXPECT_EQ(trvEpGetIn(&in), 0);
    EXPECT_EQ(in, 0u) << "reset";
    std::int32_t offset = 0;
    EXPECT_EQ(trvEpGetSlaveRecordOffset(&offset), 0);
    EXPECT_EQ(offset, -40);
    // With the simulated library refusing, the call passes its answer 2 through.
    simulator.open = false;
    EXPECT_EQ(trvEpPlay(), 2) << "the library refuses";
}

// In mode 0 the deck is cued the pre-roll play time before the position.
// When it has a pre-roll to run, it leads: it rolls at its cue, the mix and
// the devices due at the position start once the pre-roll has run, and the
// play stops when the post-roll after the end has run. Stop pauses the deck.
TEST_F(SlavedTest, TheDeckLeadsWhenItHasAPreRollToRun) {
    struct Case {
        const char* what;
        std::uint32_t preroll_play;
        std::uint32_t offset;
        std::uint32_t position;
        bool timer;
        std::uint32_t lead;
        std::int32_t cue;
    };
    // The lead is the pre-roll play time cut to the deck's time at the position, position −
    // offset, and 0 when the offset lies ahead. The cue is that time less the lead: 5000 − 1000 =
    // 4000 leads 2000 from cue 2000, and 1500 − 1000 = 500 leads 500 from cue 0. Without a
    // position timer nothing posts the steps, so the deck is cued at 2000 and plays at once.
    const Case cases[] = {
        {"the whole pre-roll play time", 2000, 1000, 5000, true, 2000, 2000},
        {"the deck's time at the position is shorter", 2000, 1000, 1500, true, 500, 0},
        {"the deck's start lies ahead: it waits at 0", 2000, 3000, 1500, true, 0, 0},
        {"no pre-roll play time", 0, 1000, 5000, true, 0, 4000},
        {"no position timer to post the steps", 2000, 1000, 5000, false, 0, 2000},
    };
    DeckSimulator& simulator = bind_deck();
    open_midi_file();
    ASSERT_EQ(trvMidiFileEnable(1), 0);
    ASSERT_EQ(trvEpOpen(1, 0), 0);
    std::uint32_t preroll = 0;
    ASSERT_EQ(trvEpGetPreRollPlay(&preroll), 0);
    // A freshly opened deck has the default pre-roll play time.
    EXPECT_EQ(preroll, trv::slaved::default_preroll_play_ms);
    const std::uint32_t end = 8000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(trvEpSetPreRollPlay(c.preroll_play) | trvEpSetOffset(c.offset), 0);
        trvEnableIntTimer(c.timer ? 1 : 0);
        simulator.calls.clear();
        EXPECT_EQ(trv::slaved::on_play_start(engine(), c.position, end), c.lead);
        // Without a lead the deck plays at once unless its offset is still ahead of the position.
        const bool plays_now = c.lead == 0 && c.offset <= c.position;
        std::vector<DeckCall> expected{{deck::pause, 0, 0}, {deck::go_to, c.cue, 0}};
        if (plays_now) expected.push_back({deck::play, 0, 0});
        EXPECT_EQ(simulator.calls, expected);
        // The MIDI file starts with the play only when the deck does not lead.
        EXPECT_EQ(mode(devices().midi_file.id) == media::Mode::playing, c.lead == 0) << "the MIDI file waits too";
        if (c.lead != 0) {
            // The timer counts mix positions, so the deck's cue comes at position − lead.
            const std::uint32_t cue = c.position - c.lead;
            trv::slaved::on_timer(engine(), cue - 1);
            EXPECT_TRUE(take_deck_steps().empty());
            trv::slaved::on_timer(engine(), cue);
            // At the cue one msg_deck_rolls step is posted, and delivering it makes the deck play.
            EXPECT_EQ(take_deck_steps(), std::vector<std::uint32_t>{trv::slaved::msg_deck_rolls});
            EXPECT_TRUE(trv::slaved::window_message(engine(), trv::slaved::msg_deck_rolls, 0, 0));
            EXPECT_EQ(simulator.calls.back(), (DeckCall{deck::play, 0, 0}));
            trv::slaved::on_timer(engine(), c.position);
            // At the position the mix start step is posted together with the MIDI file's start
            // message. From then on the deck holds the play's end.
            EXPECT_EQ(take_deck_steps(), std::vector<std::uint32_t>{trv::slaved::msg_deck_starts_mix});
            EXPECT_EQ(take_start_messages(), std::vector<std::uintptr_t>{trv::slaved::midi_file});
            EXPECT_TRUE(trv::slaved::deck_ends_play(engine()));
            trv::slaved::on_timer(engine(), end + trv::slaved::default_postroll_ms - 1);
            EXPECT_TRUE(take_deck_steps().empty());
            // The end step is posted once the post-roll after the end has run, and only once, even
            // when the timer moves on to end + 5000.
            trv::slaved::on_timer(engine(), end + trv::slaved::default_postroll_ms);
            trv::slaved::on_timer(engine(), end + 5000);
            EXPECT_EQ(take_deck_steps(), std::vector<std::uint32_t>{trv::slaved::msg_deck_ends_play});
            EXPECT_FALSE(trv::slaved::deck_ends_play(engine()));
        }
        simulator.calls.clear();
        trv::slaved::on_stop(engine());
        // Stop pauses the deck and releases its hold on the end in every case.
        EXPECT_EQ(simulator.calls, (std::vector<DeckCall>{{deck::pause, 0, 0}}));
        EXPECT_FALSE(trv::slaved::deck_ends_play(engine()));
        // Drains the start messages left by cases without a lead.
        take_start_messages();
    }

    ASSERT_EQ(trvEpClose(), 0);
    simulator.calls.clear();
    // A closed deck takes no part: no lead and no library calls.
    EXPECT_EQ(trv::slaved::on_play_start(engine(), 5000, end), 0u);
    EXPECT_TRUE(simulator.calls.empty()) << "a closed deck does not follow";
}

// Through the engine: the mix's device stays paused while the deck runs its
// pre-roll, and the mix running out of data leaves the stop to the deck's
// post-roll.
TEST_F(SlavedTest, APlayTheDeckLeadsWaitsForItsPreRollAndPostRoll) {
    DeckSimulator& simulator = bind_deck();
    ASSERT_EQ(trvSetPort(3, platform::devices::virtual_realtime_output), 0);
    ASSERT_EQ(trvEpOpen(1, 0), 0);
    ASSERT_EQ(trvEpSetPreRollPlay(300) | trvEpSetPostRoll(200), 0);
    simulator.calls.clear();
    // The play runs from 1000 to 1400 with the deck leading by its 300 ms pre-roll, so the timer
    // starts at the cue, 1000 − 300 = 700.
    ASSERT_EQ(trvPlayMixRealTime(1000, 1000, 1400, 0, 1, 0), 0);
    EXPECT_EQ(engine().playback.timer_start_position, 700u) << "the positions count from the deck's cue";
    EXPECT_EQ(simulator.calls, (std::vector<DeckCall>{{deck::pause, 0, 0}, {deck::go_to, 700, 0}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TrvTimeRecord played{};
    played.type = 4;
    ASSERT_EQ(trvGetWavePos(0, &played), 0);
    // 50 ms in, the wave device has played no bytes because it waits for the deck's steps.
    EXPECT_EQ(played.u.bytes, 0u) << "the device waits for the deck's steps";

    ASSERT_TRUE(wait_for(0x401));  // play ended
    // The play ends only after the 200 ms post-roll past the end at 1400, so the timer reaches at
    // least 1600.
    EXPECT_GE(engine().playback.timer_position, 1600u) << "stopped after the post-roll";
    EXPECT_EQ(simulator.calls, (std::vector<DeckCall>{
                                   {deck::pause, 0, 0}, {deck::go_to, 700, 0}, {deck::play, 0, 0}, {deck::pause, 0, 0}}));
}

TEST_F(SlavedTest, WithoutTheLibraryEveryDeckCallSaysSo) {
    // Without bind_deck no library is bound, so trvEpIsExtPilot answers 0 and every call below
    // must answer err_no_deck_library.
    ASSERT_FALSE(engine().deck_control.bound());
    EXPECT_EQ(trvEpIsExtPilot(), 0);
    std::uint32_t value = 0;
    std::int32_t offset = 0;
    std::uint8_t status[deck::status_size]{};
    const std::vector<std::function<std::int32_t()>> calls{
        [] { return trvEpOpen(1, 0); },
        trvEpClose,
        [&] { return trvEpGetStatus(status); },
        [&] { return trvEpGetTime(&value); },
        [] { return trvEpGoto(1000); },
        trvEpPlay,
        trvEpStop,
        trvEpPause,
        trvEpEject,
        trvEpFastForward,
        trvEpFastRewind,
        [] { return trvEpJogForward(1); },
        [] { return trvEpJogReverse(1); },
        [] { return trvEpShuttle(1000); },
        trvEpRecord,
        trvEpRehearse,
        trvEpPerform,
        trvEpReview,
        [] { return trvEpSetIn(1); },
        [&] { return trvEpGetIn(&value); },
        [] { return trvEpSetOut(1); },
        [&] { return trvEpGetOut(&value); },
        [] { return trvEpSetAudioIn(1); },
        [&] { return trvEpGetAudioIn(&value); },
        [] { return trvEpSetAudioOut(1); },
        [&] { return trvEpGetAudioOut(&value); },
        [] { return trvEpSetPreRoll(1); },
        [&] { return trvEpGetPreRoll(&value); },
        [] { return trvEpSetPreRollPlay(1); },
        [&] { return trvEpGetPreRollPlay(&value); },
        [] { return trvEpSetPostRoll(1); },
        [&] { return trvEpGetPostRoll(&value); },
        [] { return trvEpSetSourceTimeCode(1); },
        [&] { return trvEpGetSourceTimeCode(&value); },
        [] { return trvEpEnaAudTrack(1, 1); },
        trvEpResetEditTimes,
        [] { return trvEpSetSlaveRecordOffset(1); },
        [&] { return trvEpGetSlaveRecordOffset(&offset); },
        [] { return trvEpSetOffset(1); },
    };
    // The index in the failure message tells which call in the list answered otherwise.
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), trv::slaved::err_no_deck_library) << i;
}

}  // namespace
