#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "engine.h"
#include "platform/memory.h"
#include "platform/profile.h"
#include "platform/windows.h"
#include "trvmix32.h"

// Opens the engine with an application window that records what it receives,
// against an empty settings folder so no effects are found.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        config_ = std::filesystem::temp_directory_path() /
                  ("engine-test-" + std::to_string(::getpid()) + "-" + test_name());
        std::filesystem::create_directories(config_);
        ::setenv("MOVANE_CONFIG_DIR", config_.c_str(), 1);
        app_window_ = platform::windows::create(
            [this](platform::windows::Hwnd, std::uint32_t m, platform::windows::WParam w, platform::windows::LParam l) {
                received_.push_back({0, m, w, l});
                return platform::windows::LParam{0};
            });
        const std::filesystem::path effects = effects_folder();
        if (!effects.empty()) {
            ASSERT_TRUE(platform::profile::write_string(platform::profile::win_ini(), "TRVFX", "FXPATH", effects.string()));
        }
        ASSERT_EQ(trvOpen(app_window_, &record_, effects.empty() ? 0 : 1, 4), 0);
    }

    void TearDown() override {
        platform::memory::fail_after(-1);
        trvClose();
        platform::windows::destroy(app_window_);
        std::filesystem::remove_all(config_);
    }

    // A folder of effect plug-ins to load at open; none by default.
    virtual std::filesystem::path effects_folder() const { return {}; }

    static std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    trv::Engine& engine() { return trv::engine(); }

    // Serves the engine's and the application's windows until a message
    // arrives or the time runs out.
    bool wait_for(std::uint32_t message, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            platform::windows::dispatch_pending();
            if (count(message) != 0) return true;
            platform::windows::wait(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::size_t count(std::uint32_t message) const {
        return static_cast<std::size_t>(
            std::count_if(received_.begin(), received_.end(), [&](const auto& m) { return m.message == message; }));
    }

    TrvOpenRecord record_{};
    platform::windows::Hwnd app_window_ = 0;
    std::vector<platform::windows::Message> received_;
    std::filesystem::path config_;
};
