// Soak runs of playback on the virtual real-time output, the main thread
// serving the engine window.
//
//   playback_soak [SECONDS]           (default 180) two threads start and stop
//       a short mix; exit status 0 when playback stopped cleanly (no buffer
//       left at a device, every header released) and no step stalled. Run it
//       under the asan preset to check for leaks as well.
//   playback_soak --steady [SECONDS]  (default 180) one long play of 128
//       tracks, a channel strip and a reverberator on the first 16; reports the
//       underruns (after each, playback goes on from where it stopped), the
//       late refills, how the refill thread is scheduled and the CPU time
//       used. bench/playback_soak.sh runs it while other processes keep every
//       core busy.

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine.h"
#include "platform/realtime.h"
#include "platform/windows.h"
#include "trvfx32.h"
#include "trvmix32.h"
#include "wave_file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t no_end = 0xFFFFFFFF;

void write_tone(const fs::path& path, double frequency, int seconds) {
    const std::uint32_t frames = 44100u * static_cast<std::uint32_t>(seconds);
    std::vector<std::int16_t> samples(2 * frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * frequency * i / 44100));
    if (!kvmix::write_wave(path, 44100, 2, samples)) std::exit(2);
}

// `tracks` tracks, each playing one of `sounds` tones of `seconds` again and
// again until `length` seconds are covered.
struct MixShape {
    int tracks;
    int sounds;
    int seconds;
    int length;
};

void build_mix(const fs::path& folder, const MixShape& shape) {
    std::array<std::uint8_t, 128> zeros{}, level{}, centre{}, on{};
    level.fill(static_cast<std::uint8_t>(std::max(1, 128 * 4 / shape.tracks))), centre.fill(64), on.fill(1);
    trvSetTrackMap(zeros.data(), 128), trvSetTrackVol(level.data(), 128);
    trvSetTrackPan(centre.data(), 128), trvSetTrackEna(on.data(), 128);
    std::vector<std::uint32_t> sounds;
    for (int s = 0; s < shape.sounds; ++s) {
        const fs::path file = folder / ("tone" + std::to_string(s) + ".wav");
        write_tone(file, 220.0 * (s + 1), shape.seconds);
        if (trvRegisterWave(file.c_str(), &sounds.emplace_back()) != 0) std::exit(2);
    }
    for (int t = 0; t < shape.tracks; ++t) {
        for (int at = 0; at < shape.length; at += shape.seconds) {
            TrvElemRecord element{};
            trvInitEditElem(&element, sounds[static_cast<std::size_t>(t % shape.sounds)], 0);
            element.track = static_cast<std::uint16_t>(t);
            element.start += static_cast<std::uint32_t>(at * 1000);
            element.end += static_cast<std::uint32_t>(at * 1000);
            element.flags = trv_flag_real_time;
            if (trvAddElemDirect(element) != 0) std::exit(2);
        }
    }
}

// A channel strip and a reverberator, before the fader of tracks
// 0..count-1; the names of those that are loaded.
std::string chain_effects(std::uint32_t count) {
    std::vector<std::uint32_t> chain;
    std::string names;
    for (const std::string wanted : {"Equalizer", "Compressor", "Stereo Delay", "Reverberator"}) {
        for (std::uint32_t plugin = 0; plugin < static_cast<std::uint32_t>(trvFXGetNumber()); ++plugin) {
            std::array<char, 32> name{};
            trvFXGetName(plugin, name.data());
            if (wanted != name.data()) continue;
            chain.push_back(plugin);
            names += (names.empty() ? "" : ", ") + wanted;
        }
    }
    for (std::uint32_t track = 0; track < count; ++track) {
        std::array<std::uint8_t, 16> order{};
        trvFXGetTrackOrder(track, order.data());
        for (std::size_t position = 0; position < chain.size(); ++position) {
            if (trvFXConnect(track, chain[position]) < 0) std::exit(2);
            trvFXSetTrackStatus(chain[position], track, 0);
            order[chain[position]] = static_cast<std::uint8_t>(position);
        }
        trvFXSetTrackOrder(track, order.data());
    }
    return names.empty() ? "none loaded" : names;
}

// Every buffer of port 0 is back from the device and released.
bool all_buffers_back(const trv::Engine& e) {
    if (e.playback.queued[0] != 0 || e.playback.devices[0] != 0) return false;
    for (const auto& buffer : e.settings.ports[0].buffers)
        if (buffer->header.flags & (platform::wave::header_in_queue | platform::wave::header_prepared)) return false;
    return true;
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int start_and_stop(int seconds) {
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> starts{0}, stops{0};
    std::atomic<std::int64_t> last_step{now_ms()};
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
    return clean ? 0 : 1;
}

// What the application window hears during a steady play.
struct PlayEvents {
    std::uint32_t position = 0;
    std::uint32_t underruns = 0;
    bool ended = false;

    platform::windows::LParam heard(std::uint32_t message, platform::windows::LParam lparam) {
        if (message == trv_notify_position) position = static_cast<std::uint32_t>(lparam);
        if (message == trv_notify_underrun) ++underruns;
        if (message == trv_notify_play_ended) ended = true;
        return 0;
    }
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int steady(int seconds, const fs::path& folder, PlayEvents& events) {
    constexpr std::uint32_t effect_tracks = 16;
    build_mix(folder, {128, 8, 10, seconds + 10});
    const std::string effects = chain_effects(effect_tracks);
    trvSetPlayBufNumber(4);  // the default: 200 ms queued
    std::uint64_t late = 0;
    const double cpu_before = cpu_seconds();
    const auto started = std::chrono::steady_clock::now();
    const auto until = started + std::chrono::seconds(seconds);
    // After an underrun playback goes on from where it stopped.
    while (std::chrono::steady_clock::now() < until) {
        events.ended = false;
        if (trvPlayMixRealTime(events.position, events.position, no_end, 0, 1, 0) != 0) return 2;
        while (!events.ended && std::chrono::steady_clock::now() < until) {
            platform::windows::wait(10ms);
            platform::windows::dispatch_pending();
        }
        trvStopWave();
        platform::windows::dispatch_pending();
        late += trvGetLateRefills();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    const auto refill = platform::realtime::available(platform::realtime::Role::refill);
    std::printf("playback_soak: %d s of 128 tracks, effects on %u (%s): %u underruns, %llu late refills of about "
                "%.0f; refill thread with %s; CPU %.1f %% of one core\n",
                seconds, effect_tracks, effects.c_str(), events.underruns,
                static_cast<unsigned long long>(late), elapsed.count() * 20,
                platform::realtime::describe(refill).c_str(), 100 * (cpu_seconds() - cpu_before) / elapsed.count());
    return events.underruns == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool steady_play = argc > 1 && std::strcmp(argv[1], "--steady") == 0;
    const int seconds = argc > 1 + steady_play ? std::atoi(argv[1 + steady_play]) : 180;
    const fs::path folder = fs::temp_directory_path() / ("playback-soak-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::setenv("MOVANE_CONFIG_DIR", folder.c_str(), 1);
    PlayEvents events;
    const auto window = platform::windows::create(
        [&events](auto, std::uint32_t message, auto, platform::windows::LParam lparam) {
            return events.heard(message, lparam);
        });
    TrvOpenRecord record{};
    record.language = 'E';  // the effects' files end in E
    if (trvOpen(window, &record, steady_play ? 1 : 0, 4) != 0) return 2;
    if (trvSetPort(3, platform::devices::virtual_realtime_output) != 0) return 2;
    int status = 0;
    if (steady_play) {
        status = steady(seconds, folder, events);
    } else {
        build_mix(folder, {4, 4, 5, 5});
        status = start_and_stop(seconds);
    }
    trvClose();
    platform::windows::destroy(window);
    fs::remove_all(folder);
    return status;
}
