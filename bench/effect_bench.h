#pragma once

// One 50 ms host buffer (2205 frames at 44100 Hz, stereo) of a varied signal
// through an effect, reported in frames per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace fxbench {

inline constexpr std::uint32_t sample_rate = 44100;
inline constexpr std::size_t buffer_frames = 2205;

// Two tones under a swelling envelope with a little noise; the channels differ.
inline std::vector<std::int16_t> varied_buffer() {
    std::vector<std::int16_t> samples(2 * buffer_frames);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < buffer_frames; ++i) {
        const double t = static_cast<double>(i) / sample_rate;
        const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 30 * t);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            noise = noise * 1664525u + 1013904223u;
            const double v = envelope * (12000 * std::sin(2 * std::numbers::pi * (220 + 110 * ch) * t) +
                                         6000 * std::sin(2 * std::numbers::pi * 3300 * t)) +
                             static_cast<double>(static_cast<std::int32_t>(noise >> 16) - 32768) / 16;
            samples[2 * i + ch] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
    }
    return samples;
}

// Each iteration copies the input into the buffer and processes it in place,
// as the host does with every buffer.
template <typename Effect>
void process_buffer(benchmark::State& state, std::span<const std::int16_t> params) {
    Effect effect;
    if (!effect.start(params, sample_rate)) {
        state.SkipWithError("start failed");
        return;
    }
    const std::vector<std::int16_t> input = varied_buffer();
    std::vector<std::int16_t> buffer(input.size());
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), buffer.begin());
        effect.process(buffer);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(buffer_frames));
}

}  // namespace fxbench
