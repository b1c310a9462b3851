// Cost of running a track's effect chain on one 50 ms buffer, for chains of
// 1 to 16 plug-ins (the test gain plug-ins).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "trvfx32.h"

namespace {

void start_host_on_test_plugins() {
    // The static lambda runs once per process, so the host is set up only once even though
    // ProcessBuffer runs once for each chain length; a failed start aborts every run.
    static bool started = [] {
        auto config = std::filesystem::temp_directory_path() / "fxhost-bench";
        std::filesystem::create_directories(config);
        // The configuration folder and its FXPATH entry must exist before trvFXInit runs, so that
        // the host loads the test plug-ins from the "many" folder.
        std::ofstream(config / "WIN.INI") << "[TRVFX]\nFXPATH=" TRV_TESTPLUGIN_DIR "/many/\n";
        ::setenv("MOVANE_CONFIG_DIR", config.c_str(), 1);
        return trvFXInit(0, 0, 0, 0, 0, 0, 'E') == 1;
    }();
    if (!started) std::abort();
}

void ProcessBuffer(benchmark::State& state) {
    start_host_on_test_plugins();
    constexpr std::uint32_t track = 7;
    auto chain = static_cast<std::uint32_t>(state.range(0));
    // There are 16 positions, and 255 marks an unused one. Slot i is put at position i, so a chain
    // of 4 runs slots 0 to 3 in order.
    std::vector<std::uint8_t> order(16, 255);
    for (std::uint32_t slot = 0; slot < chain; ++slot) {
        trvFXConnect(track, slot);
        order[slot] = static_cast<std::uint8_t>(slot);
    }
    trvFXSetTrackOrder(track, order.data());
    trvFXBegProcess(track);
    // 8820 bytes is 4410 samples, or 2205 stereo frames of 16 bits, which is 50 ms at 44100 Hz.
    std::vector<std::int16_t> buffer(8820 / 2, 1000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(trvFXProcessBuf(track, buffer.data(), 8820, 0, 0));
        benchmark::ClobberMemory();
    }
    // Disconnecting the slots leaves track 7 empty for the next chain length.
    trvFXEndProcess(track);
    for (std::uint32_t slot = 0; slot < chain; ++slot) trvFXDisconnect(track, slot);
    state.SetBytesProcessed(state.iterations() * 8820);
}
BENCHMARK(ProcessBuffer)->Arg(1)->Arg(4)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
