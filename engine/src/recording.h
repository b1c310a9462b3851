#pragma once

// Recording from up to four wave-in devices (the inputs) at the work
// frequency into temporary WAV files or memory files. Each input is metered
// while it is open and may be monitored, through the effects of its own
// track, on the record-monitor port. The device callbacks only count, meter
// and pass buffers on to the engine window, whose thread writes the takes.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "mix_arithmetic.h"
#include "platform/handles.h"
#include "platform/wave_io.h"
#include "sample_convert.h"
#include "trvmix32.h"
#include "wave_files.h"

namespace trv {
struct Engine;
}

namespace trv::recording {

inline constexpr std::size_t input_count = 4;
inline constexpr std::size_t input_buffer_count = 8;
inline constexpr std::size_t monitor_buffer_count = 8;
inline constexpr std::size_t player_buffer_count = 5;
inline constexpr std::uint32_t none = 0xFFFFFFFF;

// Messages of the engine window that belong to recording.
inline constexpr std::uint32_t msg_buffer_full = 0x500;          // wparam input, lparam its header
inline constexpr std::uint32_t msg_player_buffer_done = 0x501;   // wparam player generation, lparam buffer
inline constexpr std::uint32_t msg_take_failed = 0x502;          // wparam input: a write failed
inline constexpr std::uint32_t msg_player_ended = 0x503;
inline constexpr std::uint32_t msg_punch_prepare = 0x50e;        // lparam position
inline constexpr std::uint32_t msg_punch_start = 0x50f;
inline constexpr std::uint32_t msg_punch_stop = 0x510;           // wparam input
inline constexpr std::uint32_t msg_monitor_buffer_done = 0x514;  // wparam monitor generation, lparam buffer

struct InputBuffer {
    platform::wave::Header header;  // user: input << 16 | buffer index
    std::vector<std::byte> data;
    std::atomic<bool> at_device{false};
    // Written by the device callback before the buffer is passed on.
    bool metered = false;
    StereoPeaks peaks;
    std::uint64_t sequence = 0;  // order in which buffers were given to the device
};

struct Input {
    std::size_t index = 0;
    std::uint32_t device = none;  // inputs 1 to 3; input 0 uses the wave-in port setting
    std::int32_t format_code = 0x800;
    TrvPcmFormat format{};
    std::uint16_t buffer_ms = 100;

    platform::Handle handle = 0;
    std::atomic<bool> open{false};
    std::atomic<bool> recording{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> meter_while_recording{false};
    std::atomic<std::uint32_t> queued{0};
    std::vector<std::unique_ptr<InputBuffer>> buffers;
    std::uint64_t next_sequence = 0;

    // Monitoring and effects: the input in the work format.
    std::vector<std::int16_t> work;
    bool processing = false;  // effects began on the input's track
    bool monitored = false;   // contributes to the monitor output

    // The take.
    TemporaryFile temp;           // the take's file in disk mode
    platform::Handle file = 0;    // the take being written (disk or memory file)
    platform::Handle kept = 0;    // a finished take in memory
    bool take_ready = false;      // a finished take with its header
    TrvPcmFormat take_format{};   // as its header states it
    std::uint32_t bytes_recorded = 0;
    std::int32_t write_failure = 0;  // error code of a failed write, reported once the take is finished
    bool memory_take = false;     // the take lives in a memory file
    std::uint32_t start_position = none;  // ms of the mix where the take began
    bool with_play = false;       // the take started playback
    std::optional<std::uint32_t> pause_position;  // ms of the mix where playback paused

    TrvRecordLevels levels{};
    std::recursive_mutex lock;
};

struct MonitorBuffer {
    platform::wave::Header header;  // user: buffer index
    std::vector<std::int16_t> frames;
    std::uint32_t contributed = 0;  // bit per input
    bool at_device = false;
};

// The record-monitor port's device, shared by every monitored input.
struct Monitor {
    platform::Handle device = 0;
    std::uint32_t generation = 0;
    std::vector<std::unique_ptr<MonitorBuffer>> buffers;
};

// A take's bytes from a given offset: its temporary file, opened here, or
// its memory file.
struct TakeSource {
    MmioFile owned;
    platform::Handle handle = 0;
    explicit operator bool() const { return handle != 0; }
};

struct PlayerBuffer {
    platform::wave::Header header;  // user: buffer index
    std::vector<std::byte> data;
    StereoPeaks peaks;
};

// Plays the first input's take on port 0.
struct Player {
    platform::Handle device = 0;
    std::atomic<bool> active{false};
    std::atomic<bool> stopping{false};
    std::atomic<std::uint32_t> queued{0};
    std::uint32_t generation = 0;
    std::vector<std::unique_ptr<PlayerBuffer>> buffers;
    TakeSource source;
    std::uint32_t remaining = 0;
    TrvPcmFormat format{};
    bool reopen_input = false;
};

// The time-code input keeps this up to date while playback follows MIDI
// time code, so that a punch recording stops when the code falls silent.
struct TimeCodeWatch {
    std::atomic<bool> following{false};
    std::atomic<std::uint32_t> last_code_ms{0};  // system time of the last quarter frame
    std::atomic<std::uint32_t> drop_out_ms{0};
};

struct Recording {
    Recording();

    std::array<Input, input_count> inputs;
    std::uint16_t buffer_ms = 120;  // of the last input opened
    std::uint32_t mode = 0;  // 0: temporary file on disk, else memory file
    std::filesystem::path temp_path;
    std::filesystem::path auto_path;
    std::int32_t monitor_port = -1;
    std::uint32_t processing_base = 0xFFFF;  // none
    std::atomic<bool> quad{false};
    TrvRecordSync sync{};
    std::atomic<bool> sync_enabled{false};
    TimeCodeWatch time_code;
    Monitor monitor;
    Player player;
};

// The duration a buffer-duration argument gives: 0 gives 100 ms, others
// are rounded down to whole 10 ms (10 ms at least).
std::uint16_t buffer_duration(std::uint32_t requested_ms);

// The PCM format of a format code at the work frequency: 16 bits when any
// of 0xCCC is set, else 8; stereo when any of 0xAAA is set; 24 bits when
// bit 31 is set.
TrvPcmFormat format_of_code(std::int32_t code, std::uint32_t frequency);

// The engine window's recording messages; false for other messages.
bool window_message(Engine& e, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

// Closes every input and the player and discards the takes.
void shut_down(Engine& e);

bool first_input_recording(const Engine& e);
// The buffer duration (ms) of the first input while it is open.
std::optional<std::uint16_t> first_input_open(const Engine& e);
bool take_playing(const Engine& e);
bool record_sync_enabled(const Engine& e);
// Time code: whether it is followed with a drop-out time (0: never drops
// out), and the arrival of a quarter frame.
void follow_time_code(Engine& e, bool following, std::uint32_t drop_out_ms);
void note_time_code(Engine& e);
// The wave-out port playback must leave to the monitor output.
std::optional<std::size_t> monitor_port_in_use(const Engine& e);

}  // namespace trv::recording
