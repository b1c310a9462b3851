// Element table operations on a mix of a realistic size: adding elements,
// looking one up by track and position, and the mix extent.

#include <benchmark/benchmark.h>

#include "open_engine.h"
#include "trvmix32.h"

namespace {


// Empties the table first, then places element i on track i % 128 at i / 128 × 5000. For example,
// element 300 goes on track 44 at 10000. Each track's elements are therefore 5000 apart, in the
// order they are added.
void fill_mix(std::int64_t elements) {
    trvClear();
    for (std::int64_t i = 0; i < elements; ++i) {
        TrvElemRecord e{};
        e.track = static_cast<std::uint16_t>(i % 128);
        e.start = static_cast<std::uint32_t>(i / 128 * 5000);
        e.end_in_sound = 4000;
        e.stretch_ratio = 1000;
        trvAddElemDirect(e);
    }
}

void AddElements(benchmark::State& state) {
    OpenEngine engine;
    // The time includes the trvClear inside fill_mix, so each iteration builds the table from
    // empty instead of adding to a growing one.
    for (auto _ : state) fill_mix(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(AddElements)->Arg(100)->Arg(1000);

void FindElementOnTrack(benchmark::State& state) {
    OpenEngine engine;
    fill_mix(state.range(0));
    std::uint32_t position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trvGetElemIndex(127, position));
        // Track 127 is the last track. With 100 elements it holds nothing, and with 1000 elements
        // its seven elements all start before 35000, while the position sweeps up to 200000 in
        // steps of 4999.
        position = (position + 4999) % 200000;
    }
}
BENCHMARK(FindElementOnTrack)->Arg(100)->Arg(1000)->Arg(10000);

void MixExtent(benchmark::State& state) {
    OpenEngine engine;
    fill_mix(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(trvEndOfTrackPos());
}
BENCHMARK(MixExtent)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
