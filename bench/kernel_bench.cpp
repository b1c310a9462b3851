// The mixing kernel on synthesised mixes: one 50 ms play buffer of a port
// per iteration, for a number of tracks, with and without effect chains on
// a quarter of them (equaliser, compressor and stereo delay). Reports
// track-blocks per second and the share of one core the real-time fill
// needs (a buffer every 50 ms).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine.h"
#include "kernel.h"
#include "platform/profile.h"
#include "ports.h"
#include "trvfx32.h"
#include "trvmix32.h"
#include "wave_file.h"

namespace {

namespace fs = std::filesystem;
// At 441 frames per 10 ms, 20000 ms gives 882000 frames.
constexpr std::uint32_t sound_ms = 20000;

void write_wav(const fs::path& path, int seed) {
    const std::uint32_t frames = sound_ms * 441 / 10;
    std::vector<std::int16_t> samples(2 * frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        double t = i / 44100.0;
        // Each track gets its own pitch, 110 + 20 × seed Hz; the right channel is the left one
        // halved and inverted.
        auto s = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * (110.0 + 20 * seed) * t));
        samples[2 * i] = s;
        samples[2 * i + 1] = static_cast<std::int16_t>(-s / 2);
    }
    if (!kvmix::write_wave(path, 44100, 2, samples)) std::abort();
}

// Returns the first loaded plug-in whose name matches exactly, or -1 when none does.
std::int32_t slot_named(const char* name) {
    for (std::int32_t slot = 0; slot < trvFXGetNumber(); ++slot) {
        char text[32] = {};
        trvFXGetName(static_cast<std::uint32_t>(slot), text);
        if (std::strcmp(text, name) == 0) return slot;
    }
    return -1;
}

// The engine open with the effects of the program's folder and a mix of
// `tracks` sounds, each on its own track for the whole of its length.
class BenchMix {
public:
    // The config folder is set and FXPATH is written before trvOpen, so the effect host finds the
    // plug-ins next to this program's executable.
    BenchMix(int tracks, int effect_tracks) {
        folder_ = fs::temp_directory_path() / ("kernel-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        ::setenv("MOVANE_CONFIG_DIR", folder_.c_str(), 1);
        const fs::path program_folder = fs::read_symlink("/proc/self/exe").parent_path();
        platform::profile::write_string(platform::profile::win_ini(), "TRVFX", "FXPATH", program_folder.string());
        TrvOpenRecord record{};
        record.language = 'E';
        if (trvOpen(0, &record, 1, 4) != 0) std::abort();
        // All 128 tracks get map 0, volume 128, pan 64 (centre) and are enabled.
        std::array<std::uint8_t, 128> zeros{}, full{}, centre{}, on{};
        full.fill(128), centre.fill(64), on.fill(1);
        trvSetTrackMap(zeros.data(), 128), trvSetTrackVol(full.data(), 128);
        trvSetTrackPan(centre.data(), 128), trvSetTrackEna(on.data(), 128);
        for (int t = 0; t < tracks; ++t) {
            const fs::path file = folder_ / ("t" + std::to_string(t) + ".wav");
            write_wav(file, t);
            std::uint32_t sound = 0;
            if (trvRegisterWave(file.c_str(), &sound) != 0) std::abort();
            TrvElemRecord element{};
            trvInitEditElem(&element, sound, 0);
            element.track = static_cast<std::uint16_t>(t);
            // Each element keeps the start and length that trvInitEditElem gives it for its sound,
            // on its own track, and is marked real-time.
            element.flags = trv_flag_real_time;
            trvAddElemDirect(element);
        }
        const std::int32_t chain[] = {slot_named("Equalizer"), slot_named("Compressor"), slot_named("Stereo Delay")};
        for (int t = 0; t < effect_tracks; ++t) {
            std::array<std::uint8_t, 16> order{};
            order.fill(255);
            for (std::uint8_t i = 0; i < 3; ++i) {
                // A missing plug-in or a connect result of 0xFFFF or more stops the run, instead
                // of measuring a shorter chain.
                if (chain[i] < 0 || trvFXConnect(t, chain[i]) >= 0xFFFF) {
                    std::fprintf(stderr, "effect chain unavailable on track %d: %d plug-ins loaded, slot %d\n", t, trvFXGetNumber(), chain[i]);
                    std::abort();
                }
                // The order array is indexed by plug-in slot and holds the position in the chain:
                // equaliser 0, compressor 1, stereo delay 2.
                order[chain[i]] = i;
            }
            trvFXSetTrackOrder(t, order.data());
        }
    }
    ~BenchMix() {
        trvClose();
        fs::remove_all(folder_);
    }

private:
    fs::path folder_;
};

// Always reports four buffers queued and accepts every write without keeping the data, so filling
// never waits on a device.
class DiscardingDriver : public trv::kernel::PlaybackDriver {
public:
    std::uint32_t queued(std::size_t) const override { return 4; }
    void underrun() override {}
    bool write(std::size_t, trv::PlayBuffer&) override { return true; }
};

void FillPlayBuffer(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    const int effect_tracks = static_cast<int>(state.range(1));
    BenchMix mix(tracks, effect_tracks);
    trv::Engine& e = trv::engine();
    // Preparing the kernel, making the play buffers of port 0 and beginning track processing on
    // the latest published model must all come before any fill.
    if (!trv::kernel::prepare(e)) std::abort();
    auto buffers = trv::make_play_buffers(e, 0);
    if (!buffers) std::abort();
    trv::kernel::begin_track_processing(e, e.kernel.mixer, *e.model.published.latest());
    auto& port = e.kernel.playback.ports[0];
    port.open = true;
    port.last_gain = 128;
    auto& loop = e.kernel.playback.loop;
    // The loop covers (20000 − 100) / 10 = 1990 times block_bytes from the start, and the port is
    // given that many bytes to play.
    loop = {true, 0, (sound_ms - 100) / 10 * e.work.block_bytes, 0};
    port.bytes_to_play = loop.bytes;
    DiscardingDriver driver;
    std::size_t next = 0;
    const auto started = std::chrono::steady_clock::now();
    // Each fill goes to the next play buffer in turn, wrapping round.
    for (auto _ : state) trv::kernel::fill_play_buffer(e, driver, 0, *(*buffers)[next++ % buffers->size()]);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    // Track processing is ended, the voices are closed and playback is reset before BenchMix's
    // destructor closes the engine.
    trv::kernel::end_track_processing(e, e.kernel.mixer);
    trv::kernel::close_voices(*e.model.published.latest());
    e.kernel.playback = {};
    // Each buffer counts as five blocks per track: with 32 tracks, 1000 iterations give 160000
    // items.
    state.SetItemsProcessed(state.iterations() * tracks * 5);
    state.counters["track_blocks_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * tracks * 5,
                                                              benchmark::Counter::kIsRate);
    // A buffer is due every 50 ms: the share of one core the fill takes.
    state.counters["core_share_pct"] = elapsed.count() / static_cast<double>(state.iterations()) / 0.050 * 100;
}
BENCHMARK(FillPlayBuffer)
    ->ArgNames({"tracks", "effect_tracks"})
    ->Args({8, 0})
    ->Args({32, 0})
    ->Args({32, 8})
    ->Args({128, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
