/*
 * Runs the Vibrato effect: start clamps the parameters, sizes one LFO period as sample_rate /
 * speed frames, fills a gain table for it and sets the right channel's index half a period ahead.
 * process scales each interleaved frame by the entries at both indices and wraps them at the
 * period. stop frees the table, and process then does nothing, as it also does at depth 0.
 */
#include "vibrato_dsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fx_buffers.h"

namespace fx {

namespace {

// Gains are in 1/256, so a gain of 256 keeps the sample.
int apply_gain(int sample, int gain) { return (sample * gain) >> 8; }

}  // namespace

bool Vibrato::start(std::span<const std::int16_t> params, std::uint32_t sample_rate) {
    stop();
    const auto values = clamp_params(params, ranges);
    if (!values || sample_rate == 0) return false;
    // A rate below the speed (a few hertz) still gets a one-entry period.
    period_ = std::max<std::uint32_t>(sample_rate / static_cast<std::uint32_t>((*values)[speed]), 1);
    gains_ = allocate_zeroed<std::int16_t>(period_);
    if (!gains_) return false;
    fill_gains((*values)[depth]);
    mode_ = static_cast<Mode>((*values)[mode]);
    neutral_ = (*values)[depth] == 0;
    left_index_ = 0;
    // e.g. 44100 Hz at speed 10 gives a period of 4410 frames, so the right side starts at entry
    // 2205.
    right_index_ = period_ / 2;
    return true;
}

void Vibrato::stop() { gains_.reset(); }

// The gain swings between 2B/256 ≈ 1 − depth and 2(A + B)/256 ≈ 1. The sine
// is taken in extended precision and the sum truncated.
void Vibrato::fill_gains(int depth_percent) {
    const float depth_fraction = static_cast<float>(depth_percent) * 0.01f;
    // At depth 50 swing and floor_level are both 64, so the entries run from 128 (half) at the
    // sine's trough to 256 (unity) at its peak.
    const auto swing = static_cast<long double>(std::trunc(depth_fraction * 128));
    const auto floor_level = static_cast<long double>(std::trunc((1.0f - depth_fraction) * 128));
    for (std::uint32_t i = 0; i < period_; ++i) {
        const long double phase = 2 * std::numbers::pi_v<long double> * i / period_;
        gains_[i] = static_cast<std::int16_t>((std::sin(phase) + 1) * swing + 2 * floor_level);
    }
}

void Vibrato::process(std::span<std::int16_t> samples) {
    if (neutral_ || !gains_) return;
    // An odd trailing sample is left as it is.
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        samples[i] = static_cast<std::int16_t>(apply_gain(samples[i], gains_[left_index_]));
        // In MONO the right output copies the left sample already scaled.
        samples[i + 1] =
            mode_ == mono ? samples[i] : static_cast<std::int16_t>(apply_gain(samples[i + 1], gains_[right_index_]));
        if (++left_index_ == period_) left_index_ = 0;
        if (++right_index_ == period_) right_index_ = 0;
    }
}

}  // namespace fx
