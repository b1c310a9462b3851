#pragma once

// The playback driver: opens the wave-out devices of the used ports, pre-fills
// their buffers through the kernel, starts them together, refills every
// buffer a device hands back (in the worker thread, or the engine window's
// thread with output buffer method 1), keeps the play position with a
// periodic timer and stops cleanly from any thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/handles.h"
#include "platform/threads.h"
#include "platform/wave_io.h"
#include "late_refills.h"
#include "mix_snapshot.h"
#include "trv_records.h"

namespace trv {
struct Engine;
struct PlayBuffer;
}  // namespace trv

namespace trv::playback {

inline constexpr std::size_t port_count = 8;

// Messages of the engine's hidden window that belong to playback.
inline constexpr std::uint32_t msg_start = 0x504;
inline constexpr std::uint32_t msg_refill = 0x506;
inline constexpr std::uint32_t msg_locate = 0x509;
inline constexpr std::uint32_t msg_stop = 0x50a;
inline constexpr std::uint32_t msg_loop_restart = 0x50c;

struct State {
    // Held by start and stop, which may come from any thread.
    std::recursive_mutex control;
    std::array<platform::Handle, port_count> devices{};
    std::uint16_t open_mask = 0;
    std::array<std::atomic<std::uint32_t>, port_count> queued{};
    std::atomic<bool> stopped{true};
    std::atomic<bool> playing{false};
    std::uint32_t mode = 0;  // 0: mix
    std::uint32_t loop_start = 0;  // ms
    std::uint32_t loop_end = 0;  // ms
    // How the play started (the rendered mix or not), for a restart at the
    // loop start.
    struct Restart {
        bool rendered = false;
        bool mono = false;
        std::uint32_t end = 0;
        std::uint32_t gap = 0;
    } restart;
    std::atomic<bool> loop_restart_posted{false};
    bool reverse = false;  // mix play and one element alone play backwards

    // Play position: 50 ms per buffer port 0 hands back.
    std::atomic<std::uint32_t> position{0};

    // The position timer.
    platform::Handle timer = 0;
    std::atomic<std::uint32_t> timer_position{0};
    std::uint32_t timer_start_time = 0;
    std::uint32_t timer_start_position = 0;
    std::uint32_t last_step = 0xFFFFFFFF;

    // What the buffers are filled from: the kernel, a file's samples as they
    // are stored (the rendered mix in mix mode, or any WAV file),
    // or one element alone in the work format (mode 1).
    enum class Source { kernel, stored_file, single_element } source = Source::kernel;
    std::atomic<bool> underrun_reported{false};  // once per play
    snapshot::Element single;  // with a voice of its own
    std::uint32_t element_ratio = 1000;
    platform::Handle stored_file = 0;  // buffered read handle, positioned
    std::uint32_t stored_data_start = 0;  // byte offset of the first sample
    std::uint32_t stored_step = 0;  // bytes of 10 ms
    std::uint32_t stored_frame_bytes = 4;
    std::byte stored_silence{0};
    PlayBuffer* unwritten = nullptr;  // refused by the device, written at the next refill
    // The first input's buffer duration, when playing a file closed it.
    std::optional<std::uint16_t> closed_input;

    LateRefills late_refills;

    // Buffers handed back and waiting for the worker thread.
    std::mutex queue_mutex;
    PlayBuffer* queue_head = nullptr;
    PlayBuffer* queue_tail = nullptr;
};

// Stops playback when it plays the rendered mix.
void stop_rendered_mix(Engine& e);

// The worker thread's body: refills queued buffers until told to end.
void run_worker(Engine& e, platform::threads::WorkerThread& self);

// Messages 0x504..0x50a to the engine window; false for other messages.
bool window_message(Engine& e, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
// A mix play the deck leads has run the deck's pre-roll: its paused devices
// start together, the play position at `position`.
void start_devices(Engine& e, std::uint32_t position);

}  // namespace trv::playback
