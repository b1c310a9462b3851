// The Microsoft ADPCM encoder alone: 300 s of 44100 Hz stereo (a chord with
// a little noise) held in memory, encoded block by block. The time of one
// iteration stands beside FFmpeg's encoder on a rendered file of that length
// (bench/render_vs_sox.sh). Items are frames.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "adpcm_encoder.h"

namespace {

constexpr std::uint32_t rate = 44100;
constexpr std::size_t seconds = 300;

std::vector<std::int16_t> chord_with_noise(std::size_t frames) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 800);
    std::vector<std::int16_t> samples;
    samples.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (double phase : {0.0, 1.0})
            samples.push_back(static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * 220 * t) +
                                                        4000 * std::sin(2 * std::numbers::pi * 330 * t + phase) +
                                                        noise(random)));
    }
    return samples;
}

void EncodeStereo(benchmark::State& state) {
    const trv::adpcm::FormatChunk format = trv::adpcm::format_for(2, rate);
    const std::vector<std::int16_t> samples = chord_with_noise(seconds * rate);
    const std::span<const std::int16_t> all(samples);
    for (auto _ : state) {
        trv::adpcm::Encoder encoder(format);
        std::vector<std::byte> block(encoder.block_bytes());
        const std::size_t per_block = encoder.frames_per_block() * 2;
        for (std::size_t at = 0; at < all.size(); at += per_block) {
            encoder.encode_block(all.subspan(at, std::min(per_block, all.size() - at)), block);
            benchmark::DoNotOptimize(block.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * seconds * rate));
}
BENCHMARK(EncodeStereo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
