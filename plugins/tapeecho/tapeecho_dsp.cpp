#include "tapeecho_dsp.h"

#include <cmath>

namespace fx {

namespace {

// The longest delay, 1360 ms, must fit its ring; up to 48000 Hz the ring keeps
// its 65536 entries.
constexpr std::uint32_t ring_entries = 65536;

int scale7(int value, int level) { return (value * level) >> 7; }

// value × level / 128 rounded toward zero (level 0..128): the tone filter
// treats both signs alike, so it settles at zero from either side. A negative
// product gets 127 added before the shift, which rounds it up instead of down.
int scale7_symmetric(int value, int level) { return (value * level + ((value >> 31) & 127)) >> 7; }

// Gain of a pan position (0..128) on the right side, in 1/128:
// round(128 × log₁₂₈(position)), so the centre gives 110 and 0 gives nothing.
// The left side mirrors it: position p weighs like 129 − p on the right.
int pan_right(int position) {
    return position <= 0 ? 0 : static_cast<int>(std::lround(128.0 * std::log(position) / std::log(128.0)));
}

int pan_left(int position) { return pan_right(129 - position); }

int tap_param(const std::array<int, TapeEcho::param_count>& values, int tap, TapeEcho::TapParam which) {
    return values[TapeEcho::first_tap_param + tap * TapeEcho::params_per_tap + which];
}

}  // namespace

bool TapeEcho::start(std::span<const std::int16_t> params, std::uint32_t sample_rate) {
    stop();
    const auto values = clamp_params(params, ranges);
    if (!values || sample_rate == 0) return false;
    sample_rate_ = sample_rate;
    const std::uint64_t longest =
        std::max<std::uint64_t>(ring_entries, ms_to_frames(ranges[first_tap_param].max, sample_rate));
    for (Tap& tap : taps_) {
        // Every tap gets its rings, also one that starts silent: turning its
        // volume up later makes it heard without a restart.
        if (!tap.left.ring.allocate(longest) || !tap.right.ring.allocate(longest)) {
            stop();
            return false;
        }
        tap.left.tone_state = 0;
        tap.right.tone_state = 0;
    }
    apply(*values);
    write_ = 0;
    return true;
}

void TapeEcho::stop() {
    for (Tap& tap : taps_) {
        tap.left.ring.release();
        tap.right.ring.release();
        tap.active = false;
    }
}

void TapeEcho::apply(const std::array<int, param_count>& values) {
    for (int i = 0; i < tap_count; ++i) {
        Tap& tap = taps_[i];
        tap.delay = static_cast<std::uint32_t>(ms_to_frames(tap_param(values, i, delay), sample_rate_));
        tap.feedback = tap_param(values, i, feedback) * 128 / 100;
        tap.tone = tap_param(values, i, tone);
        const int tap_volume = tap_param(values, i, volume);
        const int position = tap_param(values, i, pan);
        tap.left.gain = tap_volume * pan_left(position) / 128;
        tap.right.gain = tap_volume * pan_right(position) / 128;
        tap.active = tap.active || tap_volume != 0;
    }
    direct_ = values[direct];
    effect_ = values[effect];
}

bool TapeEcho::value_changed(int, std::span<const std::int16_t> params) {
    const auto values = clamp_params(params, ranges);
    if (!values) return false;
    apply(*values);
    return true;
}

// One channel of one tap: filters the input into the loop, feeds the echo
// back and returns the echo leaving the loop.
[[gnu::always_inline]] inline int TapeEcho::run_tap(Side& side, const Tap& tap, int input) {
    const int echo = side.ring[write_ - tap.delay];
    side.tone_state = sat16(scale7_symmetric(input, tap.tone) + scale7_symmetric(side.tone_state, 128 - tap.tone));
    side.ring[write_] = sat16(side.tone_state + scale7(echo, tap.feedback));
    return echo;
}

void TapeEcho::process(std::span<std::int16_t> samples) {
    if (!taps_[0].left.ring.allocated()) return;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        std::int16_t& left = samples[i];
        std::int16_t& right = samples[i + 1];
        int wet_left = 0;
        int wet_right = 0;
        for (Tap& tap : taps_) {
            if (!tap.active) continue;
            wet_left = sat16(wet_left + scale7(run_tap(tap.left, tap, left), tap.left.gain));
            wet_right = sat16(wet_right + scale7(run_tap(tap.right, tap, right), tap.right.gain));
        }
        left = sat16(scale7(left, direct_) + scale7(wet_left, effect_));
        right = sat16(scale7(right, direct_) + scale7(wet_right, effect_));
        ++write_;
    }
}

}  // namespace fx
