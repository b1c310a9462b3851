/*
 * Runs a feedback delay on each channel of interleaved stereo frames, with two rings that share
 * one write position. start allocates the rings, fixes the mode and calls apply to turn the
 * parameters into frame counts and 1/128 levels. value_changed calls apply again and leaves the
 * rings alone. process reads each delayed sample, writes the input plus scaled feedback back, and
 * mixes by mode, passing PAN mode to mix_pan_mode.
 */
#include "stereodelay_dsp.h"

namespace fx {

namespace {

// The longest delay, 1360 ms, must fit its ring; up to 48000 Hz the ring keeps
// its 65536 entries.
constexpr std::uint32_t ring_entries = 65536;

// Level 128 is unity, and the shift rounds down.
int scale7(int value, int level) { return (value * level) >> 7; }

}  // namespace

bool StereoDelay::start(std::span<const std::int16_t> params, std::uint32_t sample_rate) {
    stop();
    const auto values = clamp_params(params, ranges);
    if (!values || sample_rate == 0) return false;
    const std::uint64_t longest = std::max<std::uint64_t>(ring_entries, ms_to_frames(ranges[time].max, sample_rate));
    // If either allocation fails, stop releases whatever was allocated.
    if (!left_ring_.allocate(longest) || !right_ring_.allocate(longest)) {
        stop();
        return false;
    }
    sample_rate_ = sample_rate;
    mode_ = static_cast<Mode>((*values)[mode]);
    apply(*values);
    side_ = 0;
    write_ = 0;
    pan_counter_ = 0;
    return true;
}

void StereoDelay::stop() {
    left_ring_.release();
    right_ring_.release();
}

void StereoDelay::apply(const std::array<int, param_count>& values) {
    delay_ = static_cast<std::uint32_t>(ms_to_frames(values[time], sample_rate_));
    // TIME is at least 10 ms, so this delay is never under 5 ms.
    short_delay_ = static_cast<std::uint32_t>(ms_to_frames(values[time] - 5, sample_rate_));
    // Converts percent to 1/128: 100 gives 128 and 50 gives 64.
    feedback_ = values[feedback] * 128 / 100;
    effect_ = values[effect];
    direct_ = values[direct];
}

bool StereoDelay::value_changed(int index, std::span<const std::int16_t> params) {
    if (index == mode) return false;
    const auto values = clamp_params(params, ranges);
    if (!values) return false;
    apply(*values);
    return true;
}

void StereoDelay::mix_pan_mode(std::int16_t& left, std::int16_t& right, int delayed_left, int delayed_right) {
    // A counter that a shorter TIME left beyond the period also swaps sides.
    if (pan_counter_ >= delay_) {
        pan_counter_ = 0;
        side_ ^= 1;
    }
    // The wet signal is the mean of both delayed channels; the other side keeps only the dry
    // signal at DIRECT.
    const int wet = scale7((delayed_left + delayed_right) >> 1, effect_);
    std::int16_t& echoing = side_ == 0 ? left : right;
    std::int16_t& dry = side_ == 0 ? right : left;
    echoing = sat16(wet + scale7(echoing, direct_));
    dry = static_cast<std::int16_t>(scale7(dry, direct_));
}

void StereoDelay::process(std::span<std::int16_t> samples) {
    // With EFFECT at 0, the buffer passes unchanged, DIRECT included, and write_ does not advance.
    if (effect_ == 0 || !left_ring_.allocated()) return;
    const std::uint32_t right_delay = mode_ == stereo ? short_delay_ : delay_;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        std::int16_t& left = samples[i];
        std::int16_t& right = samples[i + 1];
        const int delayed_left = left_ring_[write_ - delay_];
        const int delayed_right = right_ring_[write_ - right_delay];
        // Feedback is written before the output mix, so the ring holds the input plus the scaled
        // echo, saturated.
        left_ring_[write_] = sat16(left + scale7(delayed_left, feedback_));
        right_ring_[write_] = sat16(right + scale7(delayed_right, feedback_));
        if (mode_ == pan) {
            mix_pan_mode(left, right, delayed_left, delayed_right);
            ++pan_counter_;
        } else {
            left = sat16(scale7(left, direct_) + scale7(delayed_left, effect_));
            right = sat16(scale7(right, direct_) + scale7(delayed_right, effect_));
        }
        ++write_;
    }
}

}  // namespace fx
