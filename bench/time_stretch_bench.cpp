// Time-stretch processing of one element: 10 ms stereo blocks at 44100 Hz of
// a tone with a little noise, per mode and ratio. Items are blocks.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "time_stretch.h"

namespace {

// 1764 bytes is 441 stereo 16-bit frames, or 10 ms at 44100 Hz.
constexpr std::uint32_t rate = 44100;
constexpr std::uint32_t block_bytes = 1764;

// Both channels carry the same 440 Hz tone with the same jitter of up to ±500.
std::vector<std::int16_t> test_signal(std::size_t frames) {
    std::mt19937 noise(7);
    std::uniform_int_distribution<int> jitter(-500, 500);
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        double tone = 12000 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate);
        samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(tone + jitter(noise));
    }
    return samples;
}

void StretchBlocks(benchmark::State& state) {
    // Each run builds the stretch window before creating its TimeStretch.
    trv::build_stretch_window();
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    const auto ratio = static_cast<std::uint16_t>(state.range(1));
    // The output block is block_bytes, and the input size comes from stretch_input_bytes for the
    // ratio. If creation fails, the run is skipped.
    auto stretch = trv::TimeStretch::create({rate, mode, 2, trv::stretch_input_bytes(block_bytes, ratio), block_bytes});
    if (!stretch) {
        state.SkipWithError("no state");
        return;
    }
    // One iteration's input is geometry().input_frames stereo frames, so twice that many samples.
    const std::size_t piece = std::size_t{stretch->geometry().input_frames} * 2;
    const std::vector<std::int16_t> signal = test_signal(rate * 4);
    std::vector<std::int16_t> buffer(stretch->buffer_samples());
    std::size_t position = 0;
    for (auto _ : state) {
        // The signal is 4 s long (352800 samples); when the next piece would run past its end,
        // reading starts over from the beginning.
        if (position + piece > signal.size()) position = 0;
        // Processing works in place, so fresh input is copied in on every iteration.
        std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(position), piece, buffer.begin());
        position += piece;
        stretch->process(buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    // Items are blocks, one per iteration.
    state.SetItemsProcessed(state.iterations());
}
// Six modes times four ratios gives 24 runs.
BENCHMARK(StretchBlocks)->ArgsProduct({{0, 2, 4, 5, 7, 8}, {500, 1000, 2000, 4000}});

}  // namespace

BENCHMARK_MAIN();
