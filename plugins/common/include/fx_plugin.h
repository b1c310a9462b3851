#pragma once

// One loaded plug-in: its 16 instances and what its entry points do.
//
// The engine calls start, stop and fx through the host while the user
// interface thread changes values and restarts instances; each instance has a
// lock that these short sections take, so a restart never pulls the
// processing state from under a running buffer. A start builds the new state
// outside the lock and swaps it in.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "fx_definition.h"
#include "fx_windows.h"
#include "platform/handles.h"
#include "trvfx_plugin.h"

namespace fx {

inline constexpr int instance_count = 16;
inline constexpr std::uint16_t no_instance = 0xFFFF;
inline constexpr std::size_t instance_name_limit = 31;
inline constexpr std::size_t title_limit = 23;

struct NamedSet {
    ParamSet values;
    std::string name;
    bool operator==(const NamedSet&) const = default;
};

class Instance {
public:
    explicit Instance(const PluginDefinition& definition);

    // Processing, each under the lock. start computes the state from the
    // values; false (and stopped) when the effect cannot start.
    bool start(std::uint32_t sample_rate);
    // Starts again with the current values, only if started.
    void restart(std::uint32_t sample_rate);
    void stop();
    void process(std::span<std::int16_t> samples);
    bool started() const;

    ParamSet values() const;
    std::int16_t value(std::size_t index) const;
    // Takes the values clamped into their ranges.
    void set_values(std::span<const std::int16_t> values);
    // Stores one value (clamped); true when the running effect applied the
    // change itself, so no restart is needed.
    bool change_value(std::size_t index, int value);
    // Offers the stored value of a parameter to the running effect again;
    // true when it applied it.
    bool apply_value(std::size_t index);

    bool bypassed() const;
    void set_bypass(bool bypass);

    // Dialog data, used by the user interface thread only.
    std::string name;   // "No Name", or the last effect file or preset
    std::string title;  // the track name given when the dialog opened
    NamedSet store_a;   // the compare stores
    NamedSet store_b;
    int selected_parameter = -1;

    NamedSet named_set() const { return {values(), name}; }
    void set_named(const NamedSet& set);

private:
    const PluginDefinition& definition_;
    mutable std::mutex mutex_;
    ParamSet values_;
    bool started_ = false;
    bool bypass_ = false;
    std::unique_ptr<Effect> effect_;
};

class Plugin {
public:
    // The preset store lives in module_folder.
    Plugin(const PluginDefinition& definition, std::filesystem::path module_folder);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // The entry points. Instance numbers outside 0..15 are ignored.
    std::int32_t init(TrvFxInfo* info);
    void lock();
    void reset(std::int32_t instance);
    std::int32_t start(std::int32_t instance);
    void stop(std::int32_t instance);
    void fx(std::int32_t instance, std::int16_t* buffer, std::uint32_t length_bytes);
    void frequency_changed();
    std::int32_t open_dialog(std::int32_t instance);
    void close_dialog(std::int32_t instance);
    void open_presets(std::int32_t instance);

    const PluginDefinition& definition() const { return definition_; }
    Instance* instance(std::int32_t index);
    bool reserved(int index) const { return (reserved_mask_ >> index) & 1u; }
    std::uint32_t sample_rate() const { return sample_rate_; }
    // The info block given to TRVFXINIT; null before.
    const TrvFxInfo* info() const { return info_; }
    std::filesystem::path preset_store_path() const;

    void install_windows(std::unique_ptr<PluginWindows> windows);
    // Null when no windows are installed.
    PluginWindows* windows() const { return windows_.get(); }
    bool dialog_open(int instance) const;

    // New values and name for an instance (from a file, a preset, INIT or
    // COMPARE): clamped, and the instance restarted if it was started.
    void replace_set(Instance& instance, const NamedSet& set);
    void restart(Instance& instance) { instance.restart(sample_rate_); }

private:
    const PluginDefinition& definition_;
    std::filesystem::path module_folder_;
    std::array<std::unique_ptr<Instance>, instance_count> instances_;
    std::uint16_t reserved_mask_ = 0;
    std::atomic<std::uint32_t> sample_rate_ = 44100;
    TrvFxInfo* info_ = nullptr;
    std::unique_ptr<PluginWindows> windows_;
};

// The folder of the shared object that holds the address.
std::filesystem::path module_folder_of(const void* address);

// A text cut to at most `limit` characters.
std::string clipped(std::string_view text, std::size_t limit);

}  // namespace fx
