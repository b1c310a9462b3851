#pragma once

// Auxiliary buses: each track sends its element blocks to up to 8 buses
// (before the fader, after it, or following the element's volume); after a
// play buffer's blocks are mixed, every bus runs its own effect track in the
// effects host and returns into the output port it is assigned to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/handles.h"

namespace trv {
struct Engine;
struct MixSettings;

// Left and right gains (1/128 steps) by balance 0..128; 64 and 65 are both
// the centre, 0 and 1 both full left.
struct PanGains {
    std::uint8_t left;
    std::uint8_t right;
};
extern const std::array<PanGains, 129> pan_law;
}  // namespace trv

namespace trv::aux {

inline constexpr std::size_t max_buses = 8;
inline constexpr std::size_t send_tracks = 256;
inline constexpr std::uint8_t default_pan = 64;
inline constexpr std::uint8_t default_bus_volume = 128;

enum class SendMode : std::uint8_t { before_fader = 0, after_fader = 1, element_volume = 2 };
enum Field : std::uint32_t { level_field = 0, pan_field = 1, mode_field = 2 };

struct Send {
    std::uint8_t level = 0;
    std::uint8_t pan = default_pan;
    std::uint8_t mode = static_cast<std::uint8_t>(SendMode::after_fader);
    std::uint8_t spare = 0;
    std::uint8_t left_gain = 0;
    std::uint8_t right_gain = 0;
};
static_assert(sizeof(Send) == 6);

// One 50 ms buffer per bus in one memory block, locked while it exists.
class BusBuffers {
public:
    BusBuffers() = default;
    BusBuffers(const BusBuffers&) = delete;
    BusBuffers& operator=(const BusBuffers&) = delete;
    ~BusBuffers() { release(); }

    // False when memory runs out; nothing is held then.
    bool allocate(std::size_t buses, std::size_t samples_per_bus);
    void release();
    std::size_t count() const { return buses_; }
    std::span<std::int16_t> bus(std::size_t index) const {
        return index < buses_ ? std::span<std::int16_t>(data_ + index * samples_, samples_) : std::span<std::int16_t>();
    }

private:
    platform::Handle block_ = 0;
    std::int16_t* data_ = nullptr;
    std::size_t buses_ = 0;
    std::size_t samples_ = 0;
};

// The buses as the application set them; part of the published mix.
struct Settings {
    std::uint32_t enabled = 0;
    std::uint16_t base_track = 0;  // bus b runs effect track base + b
    std::uint16_t count = 0;
    std::int16_t solo = -1;
    std::array<std::uint8_t, max_buses> port{};
    std::array<std::uint8_t, max_buses> volume{128, 128, 128, 128, 128, 128, 128, 128};
    std::array<std::array<Send, max_buses>, send_tracks> sends{};
};

// What one run of the kernel (playback, a render) keeps of the buses: a
// buffer for each of the 8 buses, and which of its blocks received a send.
struct Buses {
    BusBuffers buffers;
    std::size_t block_samples = 0;
    std::array<std::uint16_t, max_buses> block_masks{};
};

// Peaks of the buses' returns in one play buffer.
struct BusLevels {
    std::array<std::uint16_t, max_buses> left{};
    std::array<std::uint16_t, max_buses> right{};
};

// Buffers of 50 ms for every bus at the work format's block size; false
// when memory runs out.
bool allocate(Buses& buses, std::size_t block_samples);

// True when the track has a send before the fader with a level on a usable
// bus: its elements must be read even while its volume is 0.
bool has_active_pre_fader_send(const Settings& settings, std::size_t track);
// True when the track sends anything, in any mode.
bool has_active_send(const Settings& settings, std::size_t track);
bool soloed(const Settings& settings);

// The kernel's call for one 10 ms block (index 0..4 of the play buffer).
// `gain` is the element-volume gain of mode 2, ignored otherwise.
void send(const Settings& settings, Buses& buses, std::size_t track, std::size_t block_index,
          std::span<const std::int16_t> block, SendMode mode, std::int32_t gain);

// Begin and end of processing of the buses' effect tracks.
void begin_processing(Engine& e, const Settings& settings);
void end_processing(Engine& e, const Settings& settings);

// After a buffer's blocks are mixed. Playback runs the buses returning to
// the port being filled and, with `levels`, records their peaks; render runs
// all buses and applies each bus's port gain from `mix`.
void mix_into_port(Engine& e, const Settings& settings, Buses& buses, std::size_t port, std::span<std::int16_t> output,
                   BusLevels* levels);
void mix_into_render(Engine& e, const Settings& settings, const MixSettings& mix, Buses& buses,
                     std::span<std::int16_t> output);

}  // namespace trv::aux
