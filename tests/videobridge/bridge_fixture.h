#pragma once

// A folder of its own for each test's files, and a progress callback that
// records what the bridge reports.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "media_fixtures.h"
#include "platform/ui_bridge.h"
#include "trvavi32.h"

namespace bridge_test {

namespace fs = std::filesystem;
using namespace media_fixtures;

// The events the bridge sent; answers Cancel from the given position report on.
struct ProgressLog {
    static inline std::vector<std::array<std::int32_t, 3>> events;
    static inline int cancel_at = -1;  // the number of position reports that go through

    static std::int32_t callback(std::int32_t event, std::int32_t value, std::int32_t position) {
        events.push_back({event, value, position});
        if (event != 2) return 1;
        const auto reports = std::ranges::count_if(events, [](const auto& e) { return e[0] == 2; });
        return cancel_at >= 0 && reports > cancel_at ? 0 : 1;
    }
    static void reset() {
        events.clear();
        cancel_at = -1;
    }
};

// A scripted user interface in force while it lives.
class ScriptedUi {
public:
    ScriptedUi() : previous_(platform::ui::install(ui_)) {}
    ~ScriptedUi() { platform::ui::install(previous_); }
    ScriptedUi(const ScriptedUi&) = delete;
    ScriptedUi& operator=(const ScriptedUi&) = delete;

    platform::ui::ScriptedBridge* operator->() const { return ui_.get(); }

private:
    std::shared_ptr<platform::ui::ScriptedBridge> ui_ = std::make_shared<platform::ui::ScriptedBridge>();
    std::shared_ptr<platform::ui::Bridge> previous_;
};

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::ranges::replace(name, '/', '-');  // parameterised tests
        folder_ = fs::temp_directory_path() / ("videobridge-test-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        ProgressLog::reset();
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path path(const std::string& name) const { return folder_ / name; }

    fs::path make(const std::string& name, const Media& media, const char* container = nullptr) const {
        EXPECT_TRUE(write_media(path(name), media, container)) << name;
        return path(name);
    }

    fs::path write_text(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    static std::string read_text(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The first bytes of a file only, as a copy cut short would hold.
    fs::path cut_copy(const fs::path& file, const std::string& name, std::uintmax_t bytes) const {
        fs::copy_file(file, path(name));
        fs::resize_file(path(name), bytes);
        return path(name);
    }

    fs::path folder_;
};

}  // namespace bridge_test
