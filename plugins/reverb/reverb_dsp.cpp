#include "reverb_dsp.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

constexpr std::array<int, Reverb::line_count> line_ms{50, 56, 61, 68, 72, 78, 80, 86};
constexpr int right_lag_ms = 12;

// These ring sizes hold every delay up to 44100 Hz; at higher rates
// the line and all-pass rings grow to the next power of two that holds their
// longest delay.
constexpr std::uint32_t line_ring_entries = 4096;
constexpr std::uint32_t allpass_ring_entries = 16384;
constexpr std::uint32_t early_ring_entries = 8192;

// Each line mixes its newest delayed sample with the one before in its own
// proportion (1/256), so the lines lose treble at different speeds.
struct Damping {
    int newer;
    int older;
};
constexpr std::array<Damping, Reverb::line_count> line_damping{
    {{256, 0}, {224, 32}, {160, 96}, {128, 128}, {64, 192}, {32, 224}, {200, 56}, {100, 156}}};

// Early reflections: distance in frames (the same at every rate) and weight in 1/256.
struct Reflection {
    std::uint32_t distance;
    int weight;
};
constexpr std::array<Reflection, 7> reflections{
    {{441, 54}, {877, 55}, {1561, 44}, {1716, 34}, {1826, 39}, {3083, 40}, {3510, 13}}};

// A 16-bit value times a level in 1/256 (0..256), which stays in range.
int weigh(int value, int level) { return (value * level) >> 8; }

// The same for levels that may leave the range (the effect level reaches 2,
// the all-pass's −g turns −32768 into 32768): saturated rather than wrapped.
int scale8(int value, int level) { return sat16((value * level) >> 8); }

// ms at the rate, rounded down to an even frame count: the lengths at start.
std::uint32_t even_frames(int ms, std::uint32_t sample_rate) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) * sample_rate / 2000 * 2);
}

std::uint32_t frames(int ms, std::uint32_t sample_rate) {
    return static_cast<std::uint32_t>(ms_to_frames(ms, sample_rate));
}

// The reflection sum times its level, in 1/256, limited to the sample range.
int reflection_output(int sum, int level) {
    const int scaled = sum * level;
    if (scaled >= 0x800000) return 32767;
    if (scaled < -0x800000) return -32768;
    return scaled >> 8;
}

}  // namespace

bool Reverb::start(std::span<const std::int16_t> params, std::uint32_t sample_rate) {
    stop();
    const auto values = clamp_params(params, ranges);
    if (!values || sample_rate == 0 || !allocate_rings(sample_rate)) {
        stop();
        return false;
    }
    const auto& v = *values;
    sample_rate_ = sample_rate;
    for (int i = 0; i < line_count; ++i) line_lengths_[i] = even_frames(line_ms[i], sample_rate);
    allpass_delay_left_ = even_frames(v[pre_delay], sample_rate);
    allpass_delay_right_ = even_frames(v[pre_delay] + right_lag_ms, sample_rate);
    set_line_gain(v[decay]);
    active_lines_ = v[diffusion];
    apply_levels(v);
    lowpass_ = 0;
    position_ = 0;
    return true;
}

bool Reverb::allocate_rings(std::uint32_t sample_rate) {
    // A line reads one frame beyond its length; a changed DECAY lengthens the
    // lines to ms × rate / 1000, so that is what must fit.
    const std::uint64_t longest_line = ms_to_frames(line_ms.back(), sample_rate) + 1;
    const std::uint64_t longest_allpass = ms_to_frames(ranges[pre_delay].max + right_lag_ms, sample_rate);
    const auto line_entries = std::max<std::uint64_t>(line_ring_entries, longest_line);
    const auto allpass_entries = std::max<std::uint64_t>(allpass_ring_entries, longest_allpass);
    return std::ranges::all_of(lines_, [&](auto& ring) { return ring.allocate(line_entries); }) &&
           allpass_left_.allocate(allpass_entries) && allpass_right_.allocate(allpass_entries) &&
           early_ring_.allocate(early_ring_entries);
}

void Reverb::stop() {
    for (auto& ring : lines_) ring.release();
    allpass_left_.release();
    allpass_right_.release();
    early_ring_.release();
    body_ = nullptr;
}

void Reverb::apply_levels(const std::array<int, param_count>& values) {
    direct_level_ = values[direct];
    effect_level_ = 2 * values[effect];
    early_level_ = 9 * values[early_reflections];
    brightness_ = values[brightness] * 256 / 100;
    allpass_gain_ = values[feedback];
    allpass_pass_ = (65536 - allpass_gain_ * allpass_gain_) >> 8;
    choose_body();
}

// The gain at which a 78 ms loop falls by 48 dB within the decay time.
void Reverb::set_line_gain(int decay_ms) { line_gain_ = static_cast<int>(256 * std::pow(1.0 / 256, 78.0 / decay_ms)); }

bool Reverb::value_changed(int index, std::span<const std::int16_t> params) {
    if (index == diffusion) return false;
    const auto values = clamp_params(params, ranges);
    if (!values) return false;
    const auto& v = *values;
    if (index == decay) {
        set_line_gain(v[decay]);
        for (int i = 0; i < line_count; ++i) line_lengths_[i] = frames(line_ms[i], sample_rate_);
    } else if (index == pre_delay) {
        allpass_delay_left_ = frames(v[pre_delay], sample_rate_);
        allpass_delay_right_ = frames(v[pre_delay] + right_lag_ms, sample_rate_);
    }
    apply_levels(v);
    return true;
}

// The early ring takes the input at the write position; returns the weighted
// sum of its past.
[[gnu::always_inline]] inline int Reverb::reflect(int input) {
    early_ring_[position_] = static_cast<std::int16_t>(input >> 2);
    int sum = 0;
    for (const Reflection& r : reflections) sum = sat16(sum + weigh(early_ring_[position_ - r.distance], r.weight));
    return sum;
}

// Feeds the input into the first `lines` lines, each fed back through its
// damping and the line gain; returns the sum of what they delayed.
[[gnu::always_inline]] inline int Reverb::recirculate(int lines, int input) {
    int sum = 0;
#pragma GCC unroll 8
    for (int i = 0; i < lines; ++i) {
        DelayRing<std::int16_t>& ring = lines_[i];
        const std::uint32_t read = position_ - line_lengths_[i];
        const int newer = ring[read];
        const int older = ring[read - 1];
        sum = sat16(sum + newer);
        const int damped = weigh(newer, line_damping[i].newer) + weigh(older, line_damping[i].older);
        ring[position_] = sat16(input + weigh(damped, line_gain_));
    }
    return sum;
}

[[gnu::always_inline]] inline int Reverb::brighten(int sum) {
    lowpass_ = weigh(sum, brightness_) + weigh(lowpass_, 256 - brightness_);
    return lowpass_;
}

[[gnu::always_inline]] inline int Reverb::allpass(DelayRing<std::int16_t>& ring, std::uint32_t delay, int input) {
    const int delayed = ring[position_ - delay];
    ring[position_] = sat16(input + weigh(delayed, allpass_gain_));
    return sat16(scale8(input, -allpass_gain_) + weigh(delayed, allpass_pass_));
}

template <class S>
void Reverb::run(std::span<std::int16_t> samples, const S& shape) {
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        std::int16_t& left = samples[i];
        std::int16_t& right = samples[i + 1];
        const int both = left + right;
        const int early = shape.early ? reflection_output(reflect(both), early_level_) : 0;
        const int sum = recirculate(shape.lines, both >> 4);
        const int wet = shape.damped ? brighten(sum) : (lowpass_ = sum);
        const int wet_left = allpass(allpass_left_, allpass_delay_left_, wet);
        const int wet_right = allpass(allpass_right_, allpass_delay_right_, wet);
        left = sat16(sat16(weigh(left, direct_level_) + scale8(wet_left, effect_level_)) + early);
        right = sat16(sat16(weigh(right, direct_level_) + scale8(wet_right, effect_level_)) + early);
        ++position_;
    }
}

template <int Lines, bool Early, bool Damped>
void Reverb::run_fixed(std::span<std::int16_t> samples) {
    run(samples, FixedShape<Lines, Early, Damped>{});
}

template <std::size_t... I>
constexpr std::array<Reverb::Body, sizeof...(I)> Reverb::make_bodies(std::index_sequence<I...>) {
    return {&Reverb::run_fixed<static_cast<int>(I / 4) + 1, (I & 2) != 0, (I & 1) != 0>...};
}

void Reverb::choose_body() {
    static constexpr auto bodies = make_bodies(std::make_index_sequence<line_count * 4>{});
    body_ = bodies[(active_lines_ - 1) * 4 + (early_level_ != 0 ? 2 : 0) + (brightness_ < 256 ? 1 : 0)];
}

void Reverb::process(std::span<std::int16_t> samples) {
    if (effect_level_ == 0 || !body_) return;
    (this->*body_)(samples);
}

// The brightness filter always runs here: at 100 % it passes the sum as it is.
void Reverb::process_reference(std::span<std::int16_t> samples) {
    if (effect_level_ == 0 || !body_) return;
    run(samples, Shape{active_lines_, early_level_ != 0, true});
}

}  // namespace fx
