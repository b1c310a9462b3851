#pragma once

// Synchronisation over MIDI: following incoming MIDI time code (locate at
// the first full code, start at the lock target, relocate on a jump, stop
// when the code falls silent), and leading: MIDI clock with Start/Continue/
// Stop and Song Position Pointer, outgoing time code and the sequencer
// window's messages. Time code arrives on the MIDI-in device's thread and
// the outgoing messages leave from the playback timer's thread; both only
// update plain words here and post messages to the engine window.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/handles.h"

namespace trv {
struct Engine;
}

namespace trv::sync {


inline constexpr std::uint16_t clock_out_time_code = 0x01;
inline constexpr std::uint16_t clock_out_clock = 0x02;
inline constexpr std::uint16_t clock_out_no_tick_with_start = 0x04;
inline constexpr std::uint16_t clock_out_always_start = 0x08;
inline constexpr std::uint16_t clock_out_song_position = 0x10;

inline constexpr std::uint32_t day_ms = 86400000;
inline constexpr std::uint32_t not_locking = 0xFFFFFFFF;

// The time code being assembled from quarter frames and what the chase
// makes of it.
struct Chase {
    std::atomic<std::uint32_t> next_piece{0};  // 0..7; back to 0 at every stop
    std::array<std::uint8_t, 8> nibbles{};
    std::atomic<std::uint32_t> code_position{0};  // ms, sync offset included
    std::uint32_t expected = 0;  // ms: the next full code when it runs on
    std::atomic<std::uint32_t> lock_target{not_locking};
    std::atomic<bool> locating{false};
    std::atomic<bool> locked{false};
    std::atomic<std::uint32_t> mark{0};  // play position (record sync: system time) at the last piece
};

struct ClockOut {
    std::uint32_t next_piece = 0;
    std::int64_t last_clock = -1;
    std::int64_t origin_ms = 0;  // position (less the sync offset) where clock index 0 lies
    std::uint8_t start_message = 0xFA;
    bool sequencer_started = false;  // sequencer start posted for this play
    std::array<std::uint8_t, 4> code{};  // frames, seconds, minutes, hours being sent
};

struct State {
    std::atomic<bool> midi_in{false};  // follow time code
    std::atomic<bool> midi_out{false};  // lead: clock, time code, sequencer window
    std::atomic<std::uint32_t> lock_time{1};
    std::atomic<std::uint32_t> offset{0};
    std::atomic<std::uint32_t> drop_out{0};  // 0: time code never times out
    std::atomic<std::uint16_t> clock_flags{0};

    platform::Handle in = 0;
    platform::Handle out = 0;
    std::mutex out_mutex;  // sends come from the timer, the MIDI-in thread and callers
    bool clock_started = false;  // no Stop since the last Start/Continue

    Chase chase;
    ClockOut clock;
};

// Whether playback follows incoming time code (then the buffers' drop-out
// test applies and positions are reported in time code).
bool following(const Engine& e);

// The time-code position of a full code (hours, minutes, seconds, frames)
// at a frame rate: two frames are added for the eight quarter frames it
// took to arrive, then the sync offset; wrapped at 24 hours.
std::uint32_t code_position(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds, std::uint32_t frames,
                            std::uint32_t frames_per_second, std::uint32_t offset);

// The MIDI-in device's short messages.
void on_midi_in(Engine& e, std::uint32_t message);

// Playback hooks: start of a play in mode 0 at a position, each timer tick
// with the timer position, stop of a play in a mode, and the drop-out test
// of a returned buffer (true: stop).
void on_play_start(Engine& e, std::uint32_t position);
void on_timer(Engine& e, std::uint32_t position);
void on_stop(Engine& e, std::uint32_t mode);
bool dropped_out(Engine& e, std::uint32_t position);

// Closes the MIDI devices (engine close).
void close_devices(Engine& e);

// Back to the settings and state of a fresh engine (engine open).
void reset(Engine& e);

}  // namespace trv::sync
