// Soak test of playback: two threads start and stop a mix on the virtual
// real-time output for a while, the main thread serving the engine window.
// It ends with exit status 0 when playback stopped cleanly (no buffer left
// at a device, every header released) and no step stalled; run it under the
// asan preset to check for leaks as well.
//
//   playback_soak [SECONDS]     (default 180)

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine.h"
#include "platform/windows.h"
#include "trvmix32.h"
#include "wave_file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_tone(const fs::path& path, double frequency, int seconds) {
    const std::uint32_t frames = 44100u * static_cast<std::uint32_t>(seconds);
    std::vector<std::int16_t> samples(2 * frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * frequency * i / 44100));
    if (!kvmix::write_wave(path, 44100, 2, samples)) std::exit(2);
}

void build_mix(const fs::path& folder) {
    std::array<std::uint8_t, 128> zeros{}, full{}, centre{}, on{};
    full.fill(128), centre.fill(64), on.fill(1);
    trvSetTrackMap(zeros.data(), 128), trvSetTrackVol(full.data(), 128);
    trvSetTrackPan(centre.data(), 128), trvSetTrackEna(on.data(), 128);
    for (int t = 0; t < 4; ++t) {
        const fs::path file = folder / ("tone" + std::to_string(t) + ".wav");
        write_tone(file, 220.0 * (t + 1), 5);
        std::uint32_t sound = 0;
        if (trvRegisterWave(file.c_str(), &sound) != 0) std::exit(2);
        TrvElemRecord element{};
        trvInitEditElem(&element, sound, 0);
        element.track = static_cast<std::uint16_t>(t);
        element.flags = trv_flag_real_time;
        trvAddElemDirect(element);
    }
}

// Every buffer of port 0 is back from the device and released.
bool all_buffers_back(const trv::Engine& e) {
    if (e.playback.queued[0] != 0 || e.playback.devices[0] != 0) return false;
    for (const auto& buffer : e.settings.ports[0].buffers)
        if (buffer->header.flags & (platform::wave::header_in_queue | platform::wave::header_prepared)) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 180;
    const fs::path folder = fs::temp_directory_path() / ("playback-soak-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::setenv("MOVANE_CONFIG_DIR", folder.c_str(), 1);
    const auto window = platform::windows::create([](auto, auto, auto, auto) { return platform::windows::LParam{0}; });
    TrvOpenRecord record{};
    if (trvOpen(window, &record, 0, 4) != 0) return 2;
    build_mix(folder);
    if (trvSetPort(3, 0) != 0) return 2;

    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> starts{0}, stops{0};
    std::atomic<std::int64_t> last_step{0};
    auto now_ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    last_step = now_ms();
    auto player = [&](unsigned seed, bool starter) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> pause(0, 120), position(0, 4000);
        while (!done) {
            if (starter) {
                const auto at = static_cast<std::uint32_t>(position(random));
                trvPlayMixRealTime(at, at, at + 800, seed % 2, 1, 0);
                ++starts;
            } else {
                trvStopWave();
                ++stops;
            }
            last_step = now_ms();
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        }
    };
    std::thread first(player, 1u, true), second(player, 2u, false);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool stalled = false;
    while (std::chrono::steady_clock::now() < until) {
        platform::windows::wait(10ms);
        platform::windows::dispatch_pending();
        if (now_ms() - last_step > 10000) {
            stalled = true;
            break;
        }
    }
    done = true;
    if (stalled) {
        std::fprintf(stderr, "playback_soak: a start or stop did not return within 10 s\n");
        std::_Exit(1);
    }
    first.join();
    second.join();
    trvStopWave();
    platform::windows::dispatch_pending();
    const bool clean = all_buffers_back(trv::engine()) && trvIsPlaying() == 0;
    std::printf("playback_soak: %llu starts, %llu stops in %d s; %s\n", static_cast<unsigned long long>(starts.load()),
                static_cast<unsigned long long>(stops.load()), seconds, clean ? "stopped cleanly" : "BUFFERS LEFT");
    trvClose();
    platform::windows::destroy(window);
    fs::remove_all(folder);
    return clean ? 0 : 1;
}
