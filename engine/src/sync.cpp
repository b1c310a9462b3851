/*
 * Follows incoming MIDI time code and leads with outgoing clock and time code. Incoming quarter
 * frames are assembled in on_midi_in, and each complete code goes to chase, which posts a locate,
 * then a start at the lock target, or drops readiness after a jump. On the leading side,
 * on_play_start resets the clock state and sends Song Position and Start or Continue, on_timer
 * turns timer positions into clock ticks and quarter frames, and on_stop sends Stop. Every
 * outgoing message goes through send under out_mutex. reset sets the defaults, and trvSetSync with
 * reopen opens the devices.
 */
#include "sync.h"

#include <algorithm>

#include "engine.h"
#include "platform/midi_io.h"
#include "platform/timer.h"
#include "platform/windows.h"
#include "playback.h"
#include "recording.h"
#include "trv_errors.h"

namespace trv::sync {
namespace {

namespace midi = platform::midi;

// MIDI system status bytes: quarter frame, song position pointer, timing clock, start, continue
// and stop.
constexpr std::uint8_t quarter_frame = 0xF1;
constexpr std::uint8_t song_position = 0xF2;
constexpr std::uint8_t clock_tick = 0xF8;
constexpr std::uint8_t start = 0xFA;
constexpr std::uint8_t continue_ = 0xFB;
constexpr std::uint8_t stop = 0xFC;
// The smallest drop-out time trvSetDropOutTime accepts, in ms.
constexpr std::uint32_t min_drop_out = 50;
// After a pause of the timer thread, at most this many clocks catch up.
constexpr std::int64_t max_clock_catch_up = 8;

void send(State& s, std::uint32_t message) {
    std::lock_guard lock(s.out_mutex);
    // The handle is read under the mutex that open_output and close_output hold, so a send cannot
    // overlap a close; with no device nothing is sent.
    if (s.out) midi::send_short(s.out, message);
}

std::uint32_t short_message(std::uint8_t status, std::uint8_t data1 = 0, std::uint8_t data2 = 0) {
    // For example, status 0xF2 with data 5 and 1 packs to 0x0105F2.
    return status | std::uint32_t{data1} << 8 | std::uint32_t{data2} << 16;
}

void post_to_sequencer(const Engine& e, std::uint32_t what, std::uint32_t position = 0) {
    if (e.settings.sequencer_window)
        platform::windows::post(e.settings.sequencer_window, trv_notify_sequencer, what,
                                static_cast<std::intptr_t>(position));
}

bool record_sync(const Engine& e) { return recording::record_sync_enabled(e); }

// Playback (or with record sync, the first input) is ready at a located position.
bool prepared(const Engine& e) {
    return record_sync(e) ? recording::first_input_recording(e) : e.playback.playing.load();
}

void unprepare(Engine& e) { e.playback.playing = false; }

struct FullCode {
    std::uint32_t hours, minutes, seconds, frames;
};

FullCode assembled(const Chase& c) {
    const auto& n = c.nibbles;
    // Pieces 0/1 are the frames' low and high nibbles, 2/3 the seconds, 4/5 the minutes and 6 the
    // hours' low nibble. Only bit 0 of piece 7 is used, because its rate bits are masked off;
    // nibbles 6 = 7 and 7 = 1 give hours 0x17, which is 23.
    return {static_cast<std::uint32_t>(n[6] | (n[7] & 1) << 4), static_cast<std::uint32_t>(n[4] | n[5] << 4),
            static_cast<std::uint32_t>(n[2] | n[3] << 4), static_cast<std::uint32_t>(n[0] | n[1] << 4)};
}

// The code two frames on (the next full code of a running source).
FullCode two_frames_on(FullCode code, std::uint32_t frames_per_second) {
    code.frames += 2;
    // At 25 fps, 23:59:59:24 carries through to 00:00:00:01. One subtraction is enough because the
    // frames start below the rate.
    if (code.frames >= frames_per_second) code.frames -= frames_per_second, ++code.seconds;
    if (code.seconds >= 60) code.seconds -= 60, ++code.minutes;
    if (code.minutes >= 60) code.minutes -= 60, ++code.hours;
    code.hours %= 24;
    return code;
}

std::uint32_t position_of(const Engine& e, const FullCode& code) {
    return code_position(code.hours, code.minutes, code.seconds, code.frames, e.time_code.smpte_rate, e.sync.offset);
}

// Locate at the first full code, start at the lock target, relocate after
// a jump.
void chase(Engine& e, const FullCode& code) {
    State& s = e.sync;
    Chase& c = s.chase;
    const std::uint32_t position = position_of(e, code);
    // The expected value is what the next full code, eight quarter frames later, should map to if
    // the source runs on.
    const std::uint32_t expected = position_of(e, two_frames_on(code, e.time_code.smpte_rate));
    c.code_position = position;
    const bool ready = prepared(e);
    // The locating flag makes the locate post happen once, on the first full code while not ready;
    // the target lies lock_time ms ahead, wrapped at a day.
    if (!ready && !c.locating) {
        c.lock_target = (position + s.lock_time) % day_ms;
        c.expected = expected;
        c.locating = true;
        platform::windows::post(e.session.hidden_window,
                                record_sync(e) ? recording::msg_punch_prepare : playback::msg_locate, 0,
                                static_cast<std::intptr_t>(c.lock_target));
        return;
    }
    if (ready && c.lock_target != not_locking && position >= c.lock_target) {
        c.lock_target = not_locking;
        c.expected = expected;
        c.locating = false;
        c.locked = true;
        platform::windows::post(e.session.hidden_window,
                                record_sync(e) ? recording::msg_punch_start : playback::msg_start);
        return;
    }
    // A running play that gets a code other than the expected one is unprepared, so a later code
    // locates again; with record sync there is no unprepare.
    if (ready && !c.locating && !record_sync(e) && position != c.expected) unprepare(e);
    c.expected = expected;
}

// Song Position Pointer in sixteenth notes.
void send_song_position(Engine& e, std::uint32_t position) {
    // A sixteenth at tempo T lasts 60000 / (4T) ms, kept in hundredths. At tempo 120 that is
    // 12500, so position 1000 ms gives 100000 / 12500 = 8 sixteenths.
    const std::uint32_t sixteenth_ms_x100 = 6000000 / (std::uint32_t{e.time_code.tempo} * 4);
    const std::uint32_t sixteenths = position * 100ull / std::max<std::uint32_t>(sixteenth_ms_x100, 1);
    // The 14-bit count is sent low 7 bits first.
    send(e.sync, short_message(song_position, sixteenths & 0x7F, (sixteenths >> 7) & 0x7F));
}

void clock_step(Engine& e, std::int64_t t) {
    State& s = e.sync;
    ClockOut& c = s.clock;
    std::int64_t elapsed_us = (t - c.origin_ms) * 1000;
    if (elapsed_us < 0) {  // the loop went back: count from here
        c.origin_ms = t;
        c.last_clock = -1;
        elapsed_us = 0;
    }
    // The index is the newest clock due; the period is in microseconds and floored at 1.
    const std::int64_t index = elapsed_us / std::max<std::uint32_t>(e.time_code.midi_clock_period_us, 1);
    // The loop resumes after the last clock sent, but never more than max_clock_catch_up behind.
    // For example, with last 10 and index 30 it sends clocks 23 to 30.
    for (std::int64_t i = std::max(c.last_clock + 1, index - max_clock_catch_up + 1); i <= index; ++i) {
        if (i == 0) {
            // Index 0 sends the chosen start message only when the origin is 0, and Continue
            // otherwise, which includes after a loop jump.
            send(s, c.origin_ms == 0 ? c.start_message : continue_);
            if (!(s.clock_flags & clock_out_no_tick_with_start)) send(s, clock_tick);
        } else {
            send(s, clock_tick);
        }
    }
    // max keeps last_clock from moving back, so no clock is sent twice.
    c.last_clock = std::max(c.last_clock, index);
}

void time_code_step(Engine& e, std::int64_t t) {
    State& s = e.sync;
    ClockOut& c = s.clock;
    const std::uint32_t fps = e.time_code.smpte_rate;
    // There are four quarter frames per frame, so the piece is t * 4 * fps / 1000 mod 8; at 25
    // fps, t = 1000 gives 100 % 8 = 4. A piece is sent only when it is the next in turn.
    const auto piece = static_cast<std::uint32_t>(t * 4 * fps / 1000 % 8);
    if (piece != c.next_piece) return;
    if (piece == 0) {
        const auto ms = static_cast<std::uint64_t>(t);
        // The code is latched at piece 0, so all eight pieces describe the same time.
        c.code = {static_cast<std::uint8_t>(ms % 1000 * fps / 1000), static_cast<std::uint8_t>(ms / 1000 % 60),
                  static_cast<std::uint8_t>(ms / 60000 % 60), static_cast<std::uint8_t>(ms / 3600000 % 24)};
    }
    const std::uint8_t value = c.code[piece / 2];
    std::uint8_t nibble = piece % 2 == 0 ? value & 0x0F : value >> 4;
    // Piece 7 carries hour bit 4 in bit 0 and the rate code in the bits above it.
    if (piece == 7) nibble = static_cast<std::uint8_t>((value >> 4 & 1) | e.time_code.smpte_rate_code << 1);
    send(s, short_message(quarter_frame, static_cast<std::uint8_t>(piece << 4 | nibble)));
    c.next_piece = (piece + 1) % 8;
}

void clock_out_step(Engine& e, std::uint32_t position) {
    State& s = e.sync;
    // Positions before the sync offset send nothing.
    const std::int64_t t = std::int64_t{position} - s.offset;
    if (t < 0) return;
    if (s.clock_flags & clock_out_clock) clock_step(e, t);
    // While following, outgoing time code comes from on_midi_in echoing the incoming pieces
    // instead.
    if ((s.clock_flags & clock_out_time_code) && !s.midi_in) time_code_step(e, t);
}

void close_input(State& s) {
    if (s.in) midi::close(s.in);
    s.in = 0;
}

void close_output(State& s) {
    std::lock_guard lock(s.out_mutex);
    if (s.out) midi::close(s.out);
    s.out = 0;
}

bool open_input(Engine& e) {
    State& s = e.sync;
    platform::Handle device = 0;
    // The callback captures e by reference and runs on the device's thread.
    auto deliver = [&e](std::uint32_t message, std::uint32_t) { on_midi_in(e, message); };
    if (midi::open_input(e.settings.midi_in, deliver, device) != platform::devices::Result::ok) return false;
    s.in = device;
    midi::start_input(device);
    return true;
}

bool open_output(Engine& e) {
    State& s = e.sync;
    platform::Handle device = 0;
    if (midi::open_output(e.settings.midi_out, device) != platform::devices::Result::ok) return false;
    std::lock_guard lock(s.out_mutex);
    s.out = device;
    return true;
}

}  // namespace

bool following(const Engine& e) { return e.sync.midi_in; }

std::uint32_t code_position(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds, std::uint32_t frames,
                            std::uint32_t frames_per_second, std::uint32_t offset) {
    const std::uint64_t ms = hours * 3600000ull + minutes * 60000ull + seconds * 1000ull +
                             (frames + 2ull) * 1000 / std::max<std::uint32_t>(frames_per_second, 1) + offset;
    return static_cast<std::uint32_t>(ms % day_ms);
}

void on_midi_in(Engine& e, std::uint32_t message) {
    State& s = e.sync;
    if ((message & 0xFF) != quarter_frame || !s.midi_in) return;
    const auto data = static_cast<std::uint8_t>(message >> 8 & 0x7F);
    const std::uint32_t piece = data >> 4;
    Chase& c = s.chase;
    // The mark is updated on every quarter frame, even one out of turn, so dropped_out sees any
    // arriving code as activity.
    c.mark = record_sync(e) ? platform::timer::now_ms() : e.playback.position.load();
    recording::note_time_code(e);
    // A piece out of turn is dropped, and assembly waits for the expected one.
    if (piece != c.next_piece) return;
    if (s.clock_flags & clock_out_time_code) send(s, message);
    c.nibbles[piece] = data & 0x0F;
    if (piece < 7) {
        c.next_piece = piece + 1;
        return;
    }
    c.next_piece = 0;
    // A code whose rate bits differ from the engine's rate code is ignored.
    if ((c.nibbles[7] >> 1 & 3) != e.time_code.smpte_rate_code) return;
    chase(e, assembled(c));
}

void on_play_start(Engine& e, std::uint32_t position) {
    State& s = e.sync;
    if (!s.midi_out) return;
    // The song position is the position less the offset, clamped at 0.
    const std::uint32_t song = position - std::min(position, s.offset.load());
    post_to_sequencer(e, trv_sequencer_stop);
    post_to_sequencer(e, trv_sequencer_locate, song);
    s.clock = {};
    s.clock.origin_ms = song;
    if (s.out) {
        if (s.clock_flags & clock_out_song_position) send_song_position(e, song);
        // Start is sent after a Stop, or every time when clock_out_always_start is set; a play
        // that follows one with no Stop gets Continue.
        s.clock.start_message = !s.clock_started || (s.clock_flags & clock_out_always_start) ? start : continue_;
        s.clock_started = true;
        clock_out_step(e, position);
    }
    // If the offset has not been reached yet, on_timer posts the sequencer start once when it is.
    if (position >= s.offset) {
        post_to_sequencer(e, trv_sequencer_start);
        s.clock.sequencer_started = true;
    }
}

void on_timer(Engine& e, std::uint32_t position) {
    State& s = e.sync;
    if (!s.midi_out) return;
    if (!s.clock.sequencer_started && position >= s.offset) {
        post_to_sequencer(e, trv_sequencer_start);
        s.clock.sequencer_started = true;
    }
    if (s.out) clock_out_step(e, position);
}

void on_stop(Engine& e, std::uint32_t mode) {
    State& s = e.sync;
    if (s.clock_started) {
        send(s, short_message(stop));
        s.clock_started = false;
    }
    // The sequencer window is sent a stop only for mode 0.
    if (s.midi_out && mode == 0) post_to_sequencer(e, trv_sequencer_stop);
    // A locate stops the play it replaces: its lock target stays.
    s.chase.next_piece = 0;
    s.chase.locating = false;
    s.chase.locked = false;
}

bool dropped_out(Engine& e, std::uint32_t position) {
    const State& s = e.sync;
    if (!following(e) || !s.drop_out || !e.playback.playing) return false;
    const std::uint32_t mark = s.chase.mark;
    // The test is true only when the position has moved more than drop_out ms past the last mark.
    return position > mark && position - mark > s.drop_out;
}

void close_devices(Engine& e) {
    close_input(e.sync);
    close_output(e.sync);
}

void reset(Engine& e) {
    close_devices(e);
    State& s = e.sync;
    s.midi_in = s.midi_out = false;
    // The default of 1 equals trvSetLockTime's minimum.
    s.lock_time = 1;
    s.offset = s.drop_out = 0;
    s.clock_flags = 0;
    s.clock_started = false;
    s.clock = {};
    Chase& c = s.chase;
    c.next_piece = 0;
    c.nibbles = {};
    c.code_position = 0;
    c.expected = 0;
    c.lock_target = not_locking;
    c.locating = c.locked = false;
    c.mark = 0;
}

}  // namespace trv::sync

using namespace trv;
using namespace trv::sync;

std::int32_t trvSetSync(std::int32_t midi_in, std::int32_t midi_out, std::int32_t reopen) {
    Engine& e = engine();
    State& s = e.sync;
    // A negative argument leaves that flag unchanged. Without reopen only the flags change.
    if (midi_in >= 0) s.midi_in = midi_in != 0;
    if (midi_out >= 0) s.midi_out = midi_out != 0;
    if (!reopen) return ok;
    std::int32_t result = ok;
    close_input(s);
    // A device that fails to open clears its flag, and the result becomes 1; the other device is
    // still reopened.
    if (s.midi_in && !open_input(e)) {
        s.midi_in = false;
        result = 1;
    }
    close_output(s);
    if (s.midi_out && !open_output(e)) {
        s.midi_out = false;
        result = 1;
    }
    recording::follow_time_code(e, s.midi_in, s.drop_out);
    return result;
}

void trvSetLockTime(std::uint32_t ms) { engine().sync.lock_time = std::max<std::uint32_t>(ms, 1); }

void trvSetSyncOffset(std::uint32_t ms) { engine().sync.offset = ms; }

std::int32_t trvSetDropOutTime(std::uint32_t ms) {
    // Any value below 50 is refused, so 0 (never time out) cannot be set here.
    if (ms < min_drop_out) return err_time_code_format;
    Engine& e = engine();
    e.sync.drop_out = ms;
    recording::follow_time_code(e, e.sync.midi_in, ms);
    return ok;
}

void trvSetClockOutFlags(std::uint16_t flags) { engine().sync.clock_flags = flags; }

std::uint16_t trvGetClockOutFlags(void) { return engine().sync.clock_flags; }
