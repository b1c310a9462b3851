#pragma once

// Probes for the delay and reverberation tests: impulses, parameter sets with
// a few values replaced, buffers fed in pieces of uneven length (so that every
// buffer boundary is crossed) and a compact comparison of long buffers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

#include "effect_buffers.h"

namespace fxtest {

// Silence with one frame set.
inline Samples impulse(std::size_t frames, std::int16_t left, std::int16_t right, std::size_t at = 0) {
    Samples out(frames * 2);
    out[at * 2] = left;
    out[at * 2 + 1] = right;
    return out;
}

// The defaults with some values replaced: {index, value} pairs.
inline Params params_with(std::span<const std::int16_t> defaults, std::initializer_list<std::pair<int, int>> changes) {
    Params params(defaults.begin(), defaults.end());
    for (const auto& [index, value] : changes)
        params[static_cast<std::size_t>(index)] = static_cast<std::int16_t>(value);
    return params;
}

// The index of the first sample that differs, or -1.
inline long first_difference(const Samples& a, const Samples& b) {
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return ia == a.end() && ib == b.end() ? -1 : static_cast<long>(ia - a.begin());
}

// Hands `samples` to `process` in pieces of 1, 2, 3 ... 63 frames and then
// again from 1.
template <class Process>
void in_pieces(std::span<std::int16_t> samples, Process&& process) {
    std::size_t piece = 1;
    for (std::size_t at = 0; at < samples.size(); at += piece * 2, piece = piece % 63 + 1)
        process(samples.subspan(at, std::min(piece * 2, samples.size() - at)));
}

inline void process_in_pieces(fx::Effect& effect, std::span<std::int16_t> samples) {
    in_pieces(samples, [&](std::span<std::int16_t> part) { effect.process(part); });
}

// A freshly started instance run over the input in uneven pieces.
template <class Effect>
Samples run_in_pieces(const Params& params, std::uint32_t sample_rate, Samples samples) {
    Effect effect;
    EXPECT_TRUE(effect.start(params, sample_rate));
    process_in_pieces(effect, samples);
    return samples;
}

// A started instance whose parameters change while it runs, as the dialog
// changes them: one value at a time, each applied without a restart.
template <class Effect>
class LiveInstance {
public:
    LiveInstance(Params params, std::uint32_t sample_rate) : params_(std::move(params)) {
        EXPECT_TRUE(effect_.start(params_, sample_rate));
    }

    Samples process(Samples samples) {
        effect_.process(samples);
        return samples;
    }

    void change(std::initializer_list<std::pair<int, int>> changes) {
        for (const auto& [index, value] : changes) {
            params_[static_cast<std::size_t>(index)] = static_cast<std::int16_t>(value);
            EXPECT_TRUE(effect_.value_changed(index, params_)) << "parameter " << index;
        }
    }

private:
    Effect effect_;
    Params params_;
};

// The specialised loops and the reference loop of an effect, each from a fresh
// start and fed in uneven pieces, give the same bytes; `midway` changes
// parameters live halfway through.
template <class Effect>
void expect_specialised_matches_reference(Params params, std::uint32_t sample_rate, const Samples& input,
                                          std::initializer_list<std::pair<int, int>> midway = {}) {
    Effect specialised;
    Effect reference;
    ASSERT_TRUE(specialised.start(params, sample_rate));
    ASSERT_TRUE(reference.start(params, sample_rate));
    Samples fast = input;
    Samples plain = input;
    const auto run_both = [&](std::size_t from, std::size_t count) {
        process_in_pieces(specialised, std::span(fast).subspan(from, count));
        in_pieces(std::span(plain).subspan(from, count),
                  [&](std::span<std::int16_t> piece) { reference.process_reference(piece); });
    };
    const std::size_t half = input.size() / 4 * 2;
    run_both(0, half);
    for (const auto& [index, value] : midway) {
        params[static_cast<std::size_t>(index)] = static_cast<std::int16_t>(value);
        ASSERT_TRUE(specialised.value_changed(index, params));
        ASSERT_TRUE(reference.value_changed(index, params));
    }
    run_both(half, input.size() - half);
    EXPECT_EQ(first_difference(fast, plain), -1);
}

}  // namespace fxtest
