#pragma once

// External devices that follow mix playback: a MIDI file, a disc track, a
// video (opened by the video file functions), a V-LAN video recorder
// (platform/media.h) and an RS-422 deck driven through the outside
// deck-control library (deck_control.h). Each has an offset, the mix
// position at which its own time 0 lies, and an enable flag; the deck
// follows playback while it is open in mode 0. The playback driver calls
// the hooks at the end of this file.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/media.h"

namespace trv {
struct Engine;
}

namespace trv::slaved {

// The devices, numbered as wparam of msg_start_device.
enum Device : std::uint32_t { midi_file, cd, video, vlan, deck, device_count };

// Engine window: start a device whose start time the mix has reached.
inline constexpr std::uint32_t msg_start_device = 0x50B;
// Engine window: the steps of a play the deck leads with its pre-roll, in
// the order the timer posts them: the deck rolls from its cue, the mix's
// devices start once the pre-roll has run, and the play stops when the
// deck's post-roll after the end has run.
inline constexpr std::uint32_t msg_deck_rolls = 0x513;
inline constexpr std::uint32_t msg_deck_starts_mix = 0x512;
inline constexpr std::uint32_t msg_deck_ends_play = 0x511;
inline constexpr std::array<std::uint32_t, 3> deck_steps{msg_deck_rolls, msg_deck_starts_mix, msg_deck_ends_play};

// Deck results besides 0.
inline constexpr std::int32_t err_no_deck_library = 1;
inline constexpr std::int32_t err_no_deck = 2;  // none open or answering, a command refused, a time not reached

inline constexpr std::uint32_t default_preroll_play_ms = 2000;
inline constexpr std::uint32_t default_postroll_ms = 1000;
inline constexpr std::uint32_t edit_postroll_ms = 3000;

struct MediaDevice {
    platform::media::DeviceId id = 0;  // 0: closed
    std::uint32_t offset = 0;
    std::uint32_t enabled = 0;
    std::uint32_t playing = 0;  // set by a play, cleared by a stop
};

struct VideoFile : MediaDevice {
    std::filesystem::path file;     // empty while closed
    std::uint32_t frame_period = 0;  // ms a frame when the device counts in frames; 0: it counts in ms
};

struct Recorder : MediaDevice {
    std::uint32_t device_number = 0;
    std::string edit_mode = "insert";       // "insert" or "assemble"
    std::string record = "on";              // "on" or "off"
    std::string audio_tracks = "1 2";       // tracks that record in an insert edit
    std::array<std::uint32_t, 4> points{};  // in, out, audio in, audio out (tape ms)
    std::string mode_text;                  // last sent to the application
    bool editing = false;
    bool mix_started = false;  // this edit has started the prepared playback
    std::uint16_t last_notification = 0;
};

struct Deck {
    bool open = false;
    std::uint32_t mode = 0;  // 0 follows mix playback, 1 edits
    std::uint32_t offset = 0;
    std::uint32_t preroll_play = default_preroll_play_ms;
    std::uint32_t postroll = default_postroll_ms;
    std::uint32_t preroll = 0;
    std::uint32_t in = 0, out = 0, audio_in = 0, audio_out = 0;
    std::uint32_t source_time_code = 0;
    std::uint32_t audio_tracks = 0;  // bit n: track n + 1 enabled
    std::int32_t slave_record_offset = 0;
};

struct Devices {
    MediaDevice midi_file;
    MediaDevice cd;
    std::uint32_t cd_track = 1;
    VideoFile video;
    Recorder vlan;
    Deck deck;
};

// What the timer thread reads and writes: devices waiting for their start
// time, and whether any device follows the play.
struct Schedule {
    std::array<std::atomic<bool>, device_count> waiting{};
    std::array<std::atomic<std::uint32_t>, device_count> start_at{};
    std::atomic<bool> following{false};
    std::atomic<bool> abort_edit{false};
    // The deck's steps: their mix positions and the next one to post
    // (deck_steps.size(): none left, or the deck does not lead).
    std::array<std::atomic<std::uint32_t>, deck_steps.size()> deck_step_at{};
    std::atomic<std::size_t> deck_next_step{deck_steps.size()};
};

struct State {
    Devices devices;
    Schedule schedule;
};

// trvOpen: the defaults (pre-roll play 2000 ms, post-roll 1000 ms).
void on_open(Engine& e);
// trvClose, before the deck-control library is released: closes every device.
void on_close(Engine& e);
// Mix playback starts in mode 0 at `position` and plays to `end`: every
// enabled device stops and goes to the position; those whose offset is at or
// before it start with the mix, the others wait for on_timer. The deck in
// mode 0 pauses and goes to the position less the pre-roll play time. When
// it has a pre-roll to run first, the deck leads: the result is that
// pre-roll in ms, the mix starts that long before `position` with its
// devices paused, and the deck's steps take it from there. 0 otherwise.
std::uint32_t on_play_start(Engine& e, std::uint32_t position, std::uint32_t end);
// The timer thread: posts msg_start_device once for each waiting device
// whose start time the position has reached, and the deck's steps in turn.
// Only posts and updates flags.
void on_timer(Engine& e, std::uint32_t position);
// The deck leads the play and will stop it after its post-roll, so the
// mix's running out of data does not.
bool deck_ends_play(const Engine& e);
// Playback stops: every device stops; the deck in mode 0 pauses.
void on_stop(Engine& e);
// Some device follows the running play (a loop restart restarts them).
bool any_running(const Engine& e);
// The video file open for playback beside the mix; empty when none.
const std::filesystem::path& open_video_file(const Engine& e);
// msg_start_device, the deck's steps and the media layer's completion
// notifications; false
// for other messages.
bool window_message(Engine& e, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

}  // namespace trv::slaved
