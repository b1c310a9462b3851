/*
 * Gives plug-in tests a list of the ten plug-in definitions, a temporary folder deleted with its
 * contents, whole-file binary read and write helpers, and a PluginWindows implementation that
 * records each request in public containers. LoadedPlugin builds a Plugin on a folder and calls
 * init with an info block at 44100 Hz before any test touches it. windows_with_open hands the
 * recorder to the plugin and returns a reference that stays valid only as long as that plugin.
 */
#pragma once

// A plug-in object on its own temporary folder (where its preset store goes),
// initialised with an info block as the host fills it, and windows that
// record what the framework asks of them.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bandpass_plugin.h"
#include "compressor_plugin.h"
#include "ensemble_plugin.h"
#include "equalizer_plugin.h"
#include "fx_plugin.h"
#include "noisegate_plugin.h"
#include "panmover_plugin.h"
#include "reverb_plugin.h"
#include "stereodelay_plugin.h"
#include "tapeecho_plugin.h"
#include "vibrato_plugin.h"

namespace fxtest {

namespace fs = std::filesystem;

inline const std::vector<const fx::PluginDefinition*> all_plugins{
    &fx::reverb_plugin,   &fx::equalizer_plugin, &fx::bandpass_plugin, &fx::compressor_plugin,
    &fx::vibrato_plugin,  &fx::ensemble_plugin,  &fx::noisegate_plugin, &fx::tapeecho_plugin,
    &fx::stereodelay_plugin, &fx::panmover_plugin};

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "fxplugin-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in the buffer and creates the folder, so the pattern has to
        // be a writable string.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload reports failure through ec instead of throwing, so the
        // destructor cannot throw.
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // Every file in the folder, so a test sees leftovers.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) names.insert(entry.path().filename().string());
        return names;
    }

private:
    fs::path path_;
};

inline std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_text(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct RecordingWindows : fx::PluginWindows {
    std::set<int> open;
    std::vector<int> reloads;
    std::vector<int> shown;
    std::vector<std::pair<int, fx::PresetMode>> preset_dialogs;
    bool parameters_open(int instance) const override { return open.contains(instance); }
    // The comma operator records the dialog as open and then reports success.
    bool show_parameters(int instance) override { return open.insert(instance), true; }
    void destroy_parameters(int instance) override { open.erase(instance); }
    void run_presets(int instance, fx::PresetMode mode) override { preset_dialogs.emplace_back(instance, mode); }
    void post_reload(int instance) override { reloads.push_back(instance); }
    void show_values(int instance) override { shown.push_back(instance); }
};

struct LoadedPlugin {
    explicit LoadedPlugin(const fx::PluginDefinition& definition, const fs::path& folder = {})
        : plugin(definition, folder) {
        info.sample_rate = 44100;
        plugin.init(&info);
    }
    // Installs recording windows with the given dialogs open.
    RecordingWindows& windows_with_open(std::set<int> open) {
        auto windows = std::make_unique<RecordingWindows>();
        windows->open = std::move(open);
        // The reference stays valid after the move because the recorder lives on the heap, now
        // owned by the plugin.
        RecordingWindows& recorder = *windows;
        plugin.install_windows(std::move(windows));
        return recorder;
    }
    fx::Instance& instance(int index) { return *plugin.instance(index); }

    // The plugin reports back through this block after init, for example locked_instance after
    // lock, so tests read it here.
    TrvFxInfo info{};
    fx::Plugin plugin;
};

}  // namespace fxtest
