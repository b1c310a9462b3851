#pragma once

// Stereo test signals, and running an effect over them the way the host does:
// in place, one buffer after the other.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "fx_effect.h"

namespace fxtest {

using Samples = std::vector<std::int16_t>;  // left and right interleaved
using Params = std::vector<std::int16_t>;

inline constexpr std::size_t host_buffer_frames = 2205;  // 50 ms at 44100 Hz

inline std::size_t frame_count(const Samples& s) { return s.size() / 2; }
inline std::int16_t left_at(const Samples& s, std::size_t frame) { return s[2 * frame]; }
inline std::int16_t right_at(const Samples& s, std::size_t frame) { return s[2 * frame + 1]; }

inline Samples constant(std::size_t frames, std::int16_t left, std::int16_t right) {
    Samples s(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        s[2 * i] = left;
        s[2 * i + 1] = right;
    }
    return s;
}

// The same sine on both channels.
inline Samples tone(std::size_t frames, double hz, double sample_rate, double amplitude) {
    Samples s(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / sample_rate);
        s[2 * i] = s[2 * i + 1] = static_cast<std::int16_t>(std::lround(v));
    }
    return s;
}

// Full-scale white noise, independent on the two channels.
inline Samples white_noise(std::size_t frames, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Samples s(2 * frames);
    for (std::int16_t& v : s) v = static_cast<std::int16_t>(rng());
    return s;
}

inline Samples joined(std::initializer_list<Samples> parts) {
    Samples all;
    for (const Samples& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Passages of silence, noise, tones and square waves at levels from a whisper
// to full scale, each lasting up to 3000 frames; the channels differ.
inline Samples varied(std::size_t frames, std::uint32_t seed, int peak = 32767) {
    std::mt19937 rng(seed);
    Samples s(2 * frames);
    std::size_t i = 0;
    while (i < frames) {
        const std::size_t end = std::min(frames, i + 50 + rng() % 3000);
        const int kind = static_cast<int>(rng() % 4);
        const double level = peak * std::pow(10.0, -static_cast<double>(rng() % 700) / 100.0);
        const double period = 4.0 + rng() % 400;
        for (; i < end; ++i) {
            for (std::size_t ch = 0; ch < 2; ++ch) {
                const double phase = static_cast<double>(i) / (period * (1.0 + 0.3 * static_cast<double>(ch)));
                double v = 0.0;
                if (kind == 1) v = level * (static_cast<double>(rng() % 20001) / 10000.0 - 1.0);
                if (kind == 2) v = level * std::sin(2.0 * std::numbers::pi * phase);
                if (kind == 3) v = std::fmod(phase, 1.0) < 0.5 ? level : -level;
                s[2 * i + ch] = static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
            }
        }
    }
    return s;
}

// Processes a copy of the input in buffers of the given size.
inline Samples run(fx::Effect& effect, Samples samples, std::size_t buffer_frames = host_buffer_frames) {
    for (std::size_t at = 0; at < samples.size(); at += 2 * buffer_frames) {
        const std::size_t n = std::min(2 * buffer_frames, samples.size() - at);
        effect.process(std::span(samples).subspan(at, n));
    }
    return samples;
}

// A freshly started instance run over the input.
template <typename Effect>
Samples run_fresh(const Params& params, std::uint32_t sample_rate, const Samples& input,
                  std::size_t buffer_frames = host_buffer_frames) {
    Effect effect;
    EXPECT_TRUE(effect.start(params, sample_rate));
    return run(effect, input, buffer_frames);
}

// The state carries over from buffer to buffer: any buffer size gives the
// same result as one long buffer.
template <typename Effect>
void expect_buffer_size_does_not_matter(const Params& params, std::uint32_t sample_rate) {
    const Samples input = varied(20000, 99);
    const Samples whole = run_fresh<Effect>(params, sample_rate, input, frame_count(input));
    for (std::size_t frames : {1, 7, 64, 2205, 4096}) {
        EXPECT_EQ(run_fresh<Effect>(params, sample_rate, input, frames), whole) << frames << " frames a buffer";
    }
}

// A parameter change while running is left to a restart: the running
// instance keeps its settings, and the restarted one behaves like a new one.
template <typename Effect>
void expect_change_waits_for_restart(const Params& params, int index, std::int16_t value) {
    const Samples first = varied(8000, 5);
    const Samples second = varied(8000, 6);
    Params changed = params;
    changed[static_cast<std::size_t>(index)] = value;

    Effect effect;
    ASSERT_TRUE(effect.start(params, 44100));
    const Samples before = run(effect, first);
    EXPECT_FALSE(effect.value_changed(index, changed));
    EXPECT_EQ(joined({before, run(effect, second)}), run_fresh<Effect>(params, 44100, joined({first, second})));

    ASSERT_TRUE(effect.start(changed, 44100));
    EXPECT_EQ(run(effect, second), run_fresh<Effect>(changed, 44100, second));
}

inline Samples channels_swapped(Samples s) {
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) std::swap(s[i], s[i + 1]);
    return s;
}

// Each channel has its own state and the same settings: swapping the input
// channels swaps the output channels.
template <typename Effect>
void expect_channels_processed_apart(const Params& params) {
    const Samples input = varied(20000, 10);
    EXPECT_EQ(channels_swapped(run_fresh<Effect>(params, 44100, channels_swapped(input))),
              run_fresh<Effect>(params, 44100, input));
}

// Start refuses a parameter set that is too short and a rate of 0.
template <typename Effect>
void expect_start_refuses_bad_input(const Params& params) {
    Effect effect;
    EXPECT_FALSE(effect.start(std::span(params).first(params.size() - 1), 44100));
    EXPECT_FALSE(effect.start(params, 0));
    EXPECT_TRUE(effect.start(params, 44100));
}

// The same with the values an instance has at load.
template <typename Effect>
void expect_start_refuses_bad_input() {
    expect_start_refuses_bad_input<Effect>(Params(Effect::defaults.begin(), Effect::defaults.end()));
}

}  // namespace fxtest
