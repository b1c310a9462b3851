#pragma once

// Starting the effects host on the test plug-in folders, and reading what the
// test plug-ins recorded.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/modules.h"
#include "platform/profile.h"
#include "testplugin_probe.h"
#include "trvfx32.h"

namespace fxtest {

namespace fs = std::filesystem;

inline constexpr std::uint32_t parent_window = 0x2000'0011;
inline constexpr std::uint32_t frame_routine = 0x6000'0001;
inline constexpr std::uint32_t button_routine = 0x6000'0002;
inline constexpr std::uint32_t text_routine = 0x6000'0003;
inline constexpr std::uint32_t notify_message = 1037;
inline constexpr std::int32_t no_instance = 0xFFFF;

inline fs::path plugin_folder(std::string_view scenario) { return fs::path(TRV_TESTPLUGIN_DIR) / scenario; }

// A configuration folder of its own for each test, removed afterwards.
class ConfigFolder {
public:
    ConfigFolder() {
        std::string pattern = (fs::temp_directory_path() / "fxhost-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        ::setenv("MOVANE_CONFIG_DIR", path_.c_str(), 1);
    }
    ~ConfigFolder() {
        ::unsetenv("MOVANE_CONFIG_DIR");
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ConfigFolder(const ConfigFolder&) = delete;
    ConfigFolder& operator=(const ConfigFolder&) = delete;

private:
    fs::path path_;
};

class ModuleRef {
public:
    explicit ModuleRef(const fs::path& file) : module_(platform::modules::load(file)) {}
    ~ModuleRef() {
        if (module_) platform::modules::free(module_);
    }
    ModuleRef(const ModuleRef&) = delete;
    ModuleRef& operator=(const ModuleRef&) = delete;
    platform::modules::Module get() const { return module_; }

private:
    platform::modules::Module module_;
};

// The record of a test plug-in; opening the file the host loaded reaches the
// same library.
class Probe {
public:
    explicit Probe(const fs::path& file)
        : module_(file), data_(static_cast<TestPluginProbe*>(platform::modules::symbol(module_.get(), probe_symbol))) {}
    TestPluginProbe* operator->() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }
    // The calls recorded since the last look.
    std::string take_calls() {
        std::string calls = data_->calls;
        data_->calls[0] = '\0';
        return calls;
    }

private:
    ModuleRef module_;
    TestPluginProbe* data_;
};

inline std::string name_of(std::uint32_t slot) {
    char name[24] = "unchanged";
    trvFXGetName(slot, name);
    return name;
}

inline std::vector<std::string> loaded_names() {
    std::vector<std::string> names;
    for (std::int32_t slot = 0; slot < trvFXGetNumber(); ++slot)
        names.push_back(name_of(static_cast<std::uint32_t>(slot)));
    return names;
}

struct HostTest : ::testing::Test {
    void TearDown() override { trvFXFree(); }

    // Starts the host as the module in the given folder would.
    static std::int32_t start(std::string_view module_folder = "empty", std::int32_t language = 'E') {
        ModuleRef module(plugin_folder(module_folder) / "anchor.so");
        return trvFXInit(module.get(), parent_window, frame_routine, button_routine, text_routine, notify_message,
                         language);
    }
    static void use_plugin_folder(const fs::path& folder) {
        ASSERT_TRUE(platform::profile::write_string(platform::profile::win_ini(), "TRVFX", "FXPATH", folder.string()));
    }

    ConfigFolder config;
};

// The mixed folder loads into slot 0 "Gain 1", slot 1 "Tail 2" (with a preset
// dialog) and slot 2 "Gain 3".
struct MixedHostTest : HostTest {
    void SetUp() override {
        use_plugin_folder(plugin_folder("mixed"));
        ASSERT_EQ(start(), 1);
        ASSERT_EQ(trvFXGetNumber(), 3);
        ASSERT_TRUE(gain1 && tail && gain3);
    }

    static constexpr std::uint32_t gain1_slot = 0, tail_slot = 1, gain3_slot = 2;
    Probe gain1{plugin_folder("mixed") / "c_gainE.K3P"};
    Probe tail{plugin_folder("mixed") / "f_tailE.K3P"};
    Probe gain3{plugin_folder("mixed") / "g_gainE.k3p"};
};

}  // namespace fxtest
