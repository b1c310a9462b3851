#pragma once

// The outside RS-422 deck-control library: libextpilot.so beside the
// program, bound at open with its one entry, "ExtPilotCmd". Every deck
// operation is one call; times are milliseconds of the deck's time code.

#include <cstdint>

namespace trv::deck {

// Returns 0 when the library carried the command out, any other value when
// it did not. A query writes its answer to `reply`, at most `reply_size`
// bytes.
extern "C" {
typedef std::int32_t (*CommandProc)(std::uint32_t command, std::int32_t first, std::int32_t second, void* reply,
                                    std::uint32_t reply_size);
}
inline constexpr const char* entry_name = "ExtPilotCmd";

// Commands; `first` and `second` as noted, 0 otherwise.
enum Command : std::uint32_t {
    open = 1,  // first: serial port number
    close = 2,
    status = 3,     // reply: status_size bytes
    read_time = 4,  // reply: u32 time
    go_to = 5,      // first: time
    step = 6,       // first: milliseconds to move, negative backwards
    play = 7,
    stop = 8,
    pause = 9,  // still picture
    eject = 10,
    fast_forward = 11,
    fast_rewind = 12,
    jog = 13,      // first: frames, negative backwards
    shuttle = 14,  // first: thousandths of play speed, negative backwards
    record = 15,
    rehearse = 16,  // the edit between the in and out points, without recording
    perform = 17,   // the edit, recording
    review = 18,    // plays the edit back
    set_in = 19,    // first: time (also set_out .. set_audio_out)
    set_out = 20,
    set_audio_in = 21,
    set_audio_out = 22,
    set_preroll = 23,  // first: milliseconds (also set_postroll)
    set_postroll = 24,
    set_source_time_code = 25,  // first: the deck's time code source
    enable_audio_track = 26,    // first: track from 1, second: 1 on, 0 off
    reset_edit_times = 27,
    set_slave_record_offset = 28,  // first: milliseconds, signed
};

// The status: four bytes as the deck reports them; bit 2 of byte 1 is set
// while a deck answers the controller.
inline constexpr std::uint32_t status_size = 4;
inline constexpr std::uint8_t status_deck_answers = 0x04;

}  // namespace trv::deck
