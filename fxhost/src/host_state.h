#pragma once

// The effects host's state: the loaded plug-ins with their entry points,
// shared info blocks and per-track tables, and the per-track processed flags.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/modules.h"
#include "trvfx_plugin.h"

namespace fxhost {

inline constexpr std::size_t max_plugins = 16;
inline constexpr std::size_t track_count = 256;
inline constexpr std::size_t instances_per_plugin = 16;
inline constexpr std::uint8_t none = 255;             // "nothing" in every per-track table
inline constexpr std::uint16_t no_instance = 0xFFFF;  // TRVFXLOCK found no free instance

using TrackTable = std::array<std::uint8_t, track_count>;

constexpr TrackTable filled(std::uint8_t value) {
    TrackTable table{};
    table.fill(value);
    return table;
}

// A plug-in library, unloaded when the owner goes.
class LoadedModule {
public:
    LoadedModule() = default;
    explicit LoadedModule(platform::modules::Module module) : module_(module) {}
    ~LoadedModule() { unload(); }
    LoadedModule(LoadedModule&& other) noexcept : module_(other.release()) {}
    LoadedModule& operator=(LoadedModule&& other) noexcept {
        if (this != &other) {
            unload();
            module_ = other.release();
        }
        return *this;
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    platform::modules::Module get() const { return module_; }
    explicit operator bool() const { return module_ != 0; }

private:
    platform::modules::Module release() {
        platform::modules::Module module = module_;
        module_ = 0;
        return module;
    }
    void unload() {
        if (module_) platform::modules::free(module_);
        module_ = 0;
    }

    platform::modules::Module module_ = 0;
};

struct EntryPoints {
    TrvFxInitFn init = nullptr;
    TrvFxStartFn start = nullptr;
    TrvFxStopFn stop = nullptr;
    TrvFxSetFn set = nullptr;
    TrvFxGetFn get = nullptr;
    TrvFxFxFn fx = nullptr;
    TrvFxDlgOpenFn dialog_open = nullptr;
    TrvFxDlgCloseFn dialog_close = nullptr;
    TrvFxLockFn lock = nullptr;
    TrvFxResetFn reset = nullptr;
    TrvFxFileFn load = nullptr;
    TrvFxFileFn save = nullptr;
    TrvFxFreqFn freq = nullptr;
    TrvFxFileFn load_riff = nullptr;
    TrvFxFileFn save_riff = nullptr;
};

struct Slot {
    LoadedModule module;
    EntryPoints entry;
    TrvFxInfo info{};                      // the plug-in keeps its address from TRVFXINIT on: never moved
    TrackTable connection = filled(none);  // instance serving the track
    TrackTable order = filled(none);       // position in the track's chain
    TrackTable active{};                   // started and not yet stopped
    TrackTable insertion_point{};
    std::uint16_t reserved = 0;

    bool loaded() const { return static_cast<bool>(module); }
    bool connected(std::uint8_t track) const { return connection[track] != none; }
    std::int32_t instance(std::uint8_t track) const { return connection[track]; }
};

struct HostState {
    std::array<Slot, max_plugins> slots;
    std::uint16_t count = 0;  // slots 0..count-1 hold the loaded plug-ins
    TrackTable processed{};

    std::span<Slot> loaded_slots() { return std::span(slots).first(count); }
};

// The state while the host is initialised, else nullptr.
HostState* host();
HostState& create_host();
void destroy_host();

// Small integer arguments: only the low 16 bits count.
constexpr std::uint16_t low16(std::uint32_t value) { return static_cast<std::uint16_t>(value & 0xFFFF); }
// A track number within the tables, or nothing.
std::optional<std::uint8_t> track_of(std::uint32_t track);
// The slot of the number, loaded or not; nullptr when uninitialised or out of range.
Slot* table_slot(std::uint32_t plugin);
// The slot only when it holds a plug-in.
Slot* loaded_slot(std::uint32_t plugin);

// A track connected to a loaded plug-in.
struct Connection {
    Slot& slot;
    std::uint8_t track;
    std::int32_t instance() const { return slot.instance(track); }
};
std::optional<Connection> connection_of(std::uint32_t track, std::uint32_t plugin);

// Copies text into a fixed field: at most size - 1 characters, zero-filled
// behind; a null source gives an empty text.
void copy_text(std::span<char> field, std::string_view text);
std::string_view text_of(const char* text);

}  // namespace fxhost
