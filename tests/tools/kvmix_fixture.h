#pragma once

// Running kvmix as a separate program in a folder of its own, with its
// settings in that folder and the effects taken from the build's bin/, and
// reading the WAV files it writes.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "demo_synth.h"
#include "platform/profile.h"
#include "wave_file.h"

extern char** environ;

namespace kvmix_test {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a WAV file says about itself, and its data.
struct Wave {
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    std::string data;

    // Largest absolute value of the 16-bit samples.
    int peak16() const { return peak(); }
    // Largest absolute value of the samples, 16- or 24-bit.
    int peak() const {
        int peak = 0;
        for_each_sample([&peak](int sample) { peak = std::max(peak, std::abs(sample)); });
        return peak;
    }
    // How many samples reached full scale, either sign.
    std::size_t at_full_scale() const {
        const int full_scale = (1 << (bits - 1)) - 1;
        std::size_t count = 0;
        for_each_sample([&](int sample) { count += std::abs(sample) >= full_scale ? 1 : 0; });
        return count;
    }
    template <typename Visit>
    void for_each_sample(Visit visit) const {
        const std::size_t width = bits / 8u;
        for (std::size_t i = 0; i + width <= data.size(); i += width) {
            std::uint32_t raw = 0;
            for (std::size_t b = width; b-- > 0;) raw = raw << 8 | static_cast<std::uint8_t>(data[i + b]);
            const int unused = 32 - 8 * static_cast<int>(width);
            visit(static_cast<int>(static_cast<std::int32_t>(raw << unused) >> unused));
        }
    }
    bool silent() const { return std::ranges::all_of(data, [](char c) { return c == 0; }); }
};

inline std::uint32_t little_endian(std::string_view bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The "fmt " and "data" chunks of a RIFF WAVE file; nothing when either is missing.
inline std::optional<Wave> read_wave(const fs::path& file) {
    const std::string bytes = read_text(file);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
    Wave wave;
    bool format_seen = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string_view id(bytes.data() + at, 4);
        const std::uint32_t size = little_endian(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        if (body + size > bytes.size()) return std::nullopt;
        if (id == "fmt " && size >= 16) {
            wave.format_tag = static_cast<std::uint16_t>(little_endian(bytes, body, 2));
            wave.channels = static_cast<std::uint16_t>(little_endian(bytes, body + 2, 2));
            wave.rate = little_endian(bytes, body + 4, 4);
            wave.bits = static_cast<std::uint16_t>(little_endian(bytes, body + 14, 2));
            format_seen = true;
        } else if (id == "data") {
            if (!format_seen) return std::nullopt;
            wave.data = bytes.substr(body, size);
            return wave;
        }
        at = body + size + size % 2;
    }
    return std::nullopt;
}

// Stereo bytes of `ms` milliseconds at `rate`, as the engine counts them.
inline std::size_t stereo_bytes(std::uint32_t ms, std::uint32_t rate, std::uint32_t bytes_per_sample) {
    return std::size_t{2} * bytes_per_sample * (std::uint64_t{ms} * rate / 1000);
}

// A temporary folder holding kvmix's settings and the files of one test.
class KvmixTest : public ::testing::Test {
protected:
    KvmixTest() {
        std::string pattern = (fs::temp_directory_path() / "kvmix-test-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        ::setenv("MOVANE_CONFIG_DIR", folder_.c_str(), 1);
        platform::profile::write_string(platform::profile::win_ini(), "TRVFX", "FXPATH",
                                        (fs::path(TRV_BIN_DIR) / "").string());
    }
    ~KvmixTest() override {
        ::unsetenv("MOVANE_CONFIG_DIR");
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    fs::path path(std::string_view name) const { return folder_ / name; }

    // Runs kvmix (or a copy of it) with the arguments, in the test's folder.
    Outcome kvmix(std::vector<std::string> arguments, const fs::path& program = TRV_KVMIX) const {
        return finish(start(std::move(arguments), program));
    }

    // Runs kvmix with its standard error on a terminal, as at a shell; what
    // it wrote there comes back as `err`.
    Outcome kvmix_on_terminal(std::vector<std::string> arguments) const {
        int controller = -1, terminal = -1;
        if (::openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) return {};
        const pid_t child = start(std::move(arguments), TRV_KVMIX, terminal, controller);
        ::close(terminal);
        std::string shown;
        char chunk[4096];
        // Read while it runs, or it blocks once the terminal's buffer is full;
        // the read fails once its side of the terminal is closed.
        for (ssize_t got; (got = ::read(controller, chunk, sizeof chunk)) > 0;)
            shown.append(chunk, static_cast<std::size_t>(got));
        ::close(controller);
        Outcome run = finish(child);
        run.err = shown;
        return run;
    }

    // Starts kvmix without waiting for it; its process id, or 0. Its standard
    // error goes to a file, or to `error_fd` when given (and `close_fd` is
    // closed in the child).
    pid_t start(std::vector<std::string> arguments, const fs::path& program = TRV_KVMIX, int error_fd = -1,
                int close_fd = -1) const {
        arguments.insert(arguments.begin(), program.string());
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output_file().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (error_fd < 0)
            posix_spawn_file_actions_addopen(&actions, 2, error_file().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        else
            posix_spawn_file_actions_adddup2(&actions, error_fd, 2);
        if (close_fd >= 0) posix_spawn_file_actions_addclose(&actions, close_fd);
        posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
        pid_t child = 0;
        if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) child = 0;
        posix_spawn_file_actions_destroy(&actions);
        return child;
    }

    // Waits for a kvmix started with start(); a signal that ended it counts
    // as status 128 + its number, as in the shell.
    Outcome finish(pid_t child) const {
        Outcome run;
        int wait_status = 0;
        if (child > 0 && ::waitpid(child, &wait_status, 0) == child)
            run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
        run.out = read_text(output_file());
        run.err = read_text(error_file());
        return run;
    }

    // A sine tone of `ms` milliseconds, 16-bit stereo 44.1 kHz, its peak a
    // quarter of full scale.
    fs::path tone_file(std::string_view name, double frequency, std::uint32_t ms) const {
        fs::path file = path(name);
        EXPECT_TRUE(kvmix::write_wave(file, kvmix::synth::rate, 2,
                                      kvmix::synth::to_pcm16(kvmix::synth::tone(frequency, ms), 0.25)));
        return file;
    }

private:
    fs::path output_file() const { return path("kvmix.out"); }
    fs::path error_file() const { return path("kvmix.err"); }

    fs::path folder_;
};

inline std::string describe(const Outcome& run) {
    std::ostringstream text;
    text << "status " << run.status << "\nstdout:\n" << run.out << "stderr:\n" << run.err;
    return text.str();
}

// Two tones, 300 ms on track 0 and 500 ms on track 1, in mix.KVM.
class KvmixMix : public KvmixTest {
protected:
    void SetUp() override {
        tone_file("a.wav", 440, 300);
        tone_file("b.wav", 660, 500);
        Outcome run = kvmix({"new", "mix.KVM", "a.wav", "b.wav"});
        ASSERT_EQ(run.status, 0) << describe(run);
    }

    Wave render(std::vector<std::string> options, const std::string& output = "out.wav") {
        std::vector<std::string> arguments{"render", "mix.KVM", "-o", output};
        arguments.insert(arguments.end(), options.begin(), options.end());
        Outcome run = kvmix(arguments);
        EXPECT_EQ(run.status, 0) << describe(run);
        EXPECT_EQ(run.err.find("kvmix:"), std::string::npos) << describe(run);  // no error, only the level report
        report = run.err;
        auto wave = read_wave(path(output));
        EXPECT_TRUE(wave) << describe(run);
        return wave.value_or(Wave{});
    }

    std::string report;  // the last render's stderr
};

}  // namespace kvmix_test
