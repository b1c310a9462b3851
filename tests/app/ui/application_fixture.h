#pragma once

// The real program on the offscreen platform: the engine, the effect plug-ins
// and the windows, with every question answered from a script and the
// settings in a folder of the test's own.

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <unistd.h>

#include "core/prompts.h"
#include "core/sounds.h"
#include "trvmix32.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "wave_file.h"

namespace app_test {

namespace fs = std::filesystem;

class ProgramRun {
public:
    explicit ProgramRun(const char* name, std::chrono::milliseconds minute = std::chrono::milliseconds(60000)) {
        folder_ = fs::temp_directory_path() / (std::string("kvp32e-test-") + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "config");
        ::setenv("MOVANE_CONFIG_DIR", (folder_ / "config").c_str(), 1);
        auto prompter = std::make_unique<core::ScriptedPrompter>();
        prompter_ = prompter.get();
        ui::ApplicationOptions options;
        options.program_dir = QCoreApplication::applicationDirPath().toStdString();
        options.settings_file = folder_ / "MOVANAUD.INI";
        options.minute = minute;
        options.show_about_box = false;
        app_ = std::make_unique<ui::Application>(options, std::move(prompter));
    }
    ~ProgramRun() {
        app_.reset();
        fs::remove_all(folder_);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool start() { return app_->start(); }
    ui::Application& app() { return *app_; }
    ui::MainWindow& window() { return app_->window(); }
    core::ScriptedPrompter& prompter() { return *prompter_; }
    const fs::path& folder() const { return folder_; }
    fs::path settingsFile() const { return folder_ / "MOVANAUD.INI"; }

    // A stereo sound of `ms` milliseconds of a constant level.
    fs::path writeSound(const std::string& name, int ms, std::int16_t level = 8000) const {
        std::vector<std::int16_t> samples(static_cast<std::size_t>(44100 * ms / 1000) * 2, level);
        const fs::path file = folder_ / name;
        kvmix::write_wave(file, 44100, 2, samples);
        return file;
    }

private:
    fs::path folder_;
    core::ScriptedPrompter* prompter_ = nullptr;
    std::unique_ptr<ui::Application> app_;
};

// The sound registered from the file, or 0.
inline std::uint32_t registered(const fs::path& file) {
    std::uint32_t sound = 0;
    return core::register_sound(file, sound) == 0 ? sound : 0;
}

// Adds the whole sound as an element on the track at the position.
inline std::int32_t place(std::uint32_t sound, std::uint16_t track, std::uint32_t start, std::uint16_t flags = 0) {
    TrvElemRecord element{};
    trvInitEditElem(&element, sound, 0);
    const std::uint32_t length = element.end - element.start;
    element.track = track;
    element.start = start;
    element.end = start + length;
    element.flags = flags;
    return trvAddElemDirect(element);
}

}  // namespace app_test
