#include "ensemble_dsp.h"

#include <algorithm>

namespace fx {

namespace {

constexpr std::uint32_t ring_entries = 4096;
// The read offset's upper bound when there is no extra delay: two frames
// behind the write index.
constexpr int offset_limit = 4094;
// The read offset's lower bound when the sweep reaches the oldest entries.
// The LFO overshoots a bound by up to one frame before it turns, and the
// interpolation also reads the entry below the offset; from offset 0 that
// entry would wrap round to the newest frame, a jump of a whole ring.
constexpr int offset_floor = 2;
constexpr int longest_extra_delay = offset_limit - offset_floor;
constexpr int unity = 128;

// RATE × 65.536, truncated: the LFO step in 16.16 fixed point.
std::int32_t lfo_increment(int rate) { return rate * 65536 / 1000; }

}  // namespace

bool Ensemble::start(std::span<const std::int16_t> params, std::uint32_t sample_rate) {
    stop();
    const auto values = clamp_params(params, ranges);
    if (!values || sample_rate == 0) return false;
    for (Channel& channel : channels_) {
        if (!channel.ring.allocate(ring_entries)) {
            stop();
            return false;
        }
    }
    const auto& v = *values;
    direct_ = v[direct];
    effect_ = v[effect];
    feedback_ = v[feedback] * 128 / 10;

    // The sweep runs from the extra delay's bound towards the oldest entries
    // and is cut short at the floor. Only a delay longer than the ring is
    // limited, to what leaves room for the whole sweep.
    const std::uint64_t sweep = ms_to_frames(v[depth], sample_rate);
    std::uint64_t extra_delay = ms_to_frames(v[delay], sample_rate);
    if (extra_delay > longest_extra_delay)
        extra_delay = sweep < longest_extra_delay ? longest_extra_delay - sweep : 0;
    high_ = offset_limit - static_cast<int>(extra_delay);
    low_ = static_cast<int>(std::max<std::int64_t>(high_ - static_cast<std::int64_t>(sweep), offset_floor));
    const std::int32_t middle = static_cast<std::int32_t>((low_ + high_) / 2) << 16;
    channels_[0].increment = lfo_increment(v[rate]);
    channels_[1].increment = lfo_increment(v[rate] + 10);
    for (Channel& channel : channels_) {
        channel.position = middle;
        channel.write = 0;
    }
    pass_ = specialised_pass(feedback_ != 0, effect_ != unity, direct_ != unity);
    return true;
}

void Ensemble::stop() {
    for (Channel& channel : channels_) channel.ring.release();
    pass_ = nullptr;
}

template <bool Feedback, bool ScaleWet, bool ScaleDry>
void Ensemble::run(Channel& channel, std::span<std::int16_t> samples, std::size_t offset) {
    for (std::size_t i = offset; i < samples.size(); i += 2) {
        const std::int32_t x = samples[i];
        const std::uint32_t read = channel.write + static_cast<std::uint32_t>(channel.position >> 16);
        const std::int64_t weight = channel.position & 0xFFFF;
        const auto echo =
            static_cast<std::int32_t>((channel.ring[read] * weight + channel.ring[read - 1] * (65536 - weight)) >> 16);

        channel.ring[channel.write] = Feedback ? sat16(((echo * feedback_) >> 7) + x) : x;
        const std::int32_t wet = ScaleWet ? (echo * effect_) >> 7 : echo;
        const std::int32_t dry = ScaleDry ? (x * direct_) >> 7 : x;
        samples[i] = sat16(wet + dry);

        ++channel.write;
        channel.position += channel.increment;
        const int offset_now = channel.position >> 16;
        if (offset_now < low_ || offset_now > high_) channel.increment = -channel.increment;
    }
}

Ensemble::Pass Ensemble::specialised_pass(bool feedback, bool scale_wet, bool scale_dry) {
    static constexpr std::array<Pass, 8> passes{
        &Ensemble::run<false, false, false>, &Ensemble::run<false, false, true>, &Ensemble::run<false, true, false>,
        &Ensemble::run<false, true, true>,   &Ensemble::run<true, false, false>, &Ensemble::run<true, false, true>,
        &Ensemble::run<true, true, false>,   &Ensemble::run<true, true, true>,
    };
    return passes[(feedback ? 4 : 0) + (scale_wet ? 2 : 0) + (scale_dry ? 1 : 0)];
}

void Ensemble::run_both(Pass pass, std::span<std::int16_t> samples) {
    if (!channels_[0].ring.allocated()) return;
    const std::span<std::int16_t> frames = samples.first(samples.size() & ~std::size_t{1});
    (this->*pass)(channels_[0], frames, 0);
    (this->*pass)(channels_[1], frames, 1);
}

void Ensemble::process(std::span<std::int16_t> samples) { run_both(pass_, samples); }

void Ensemble::process_reference(std::span<std::int16_t> samples) {
    run_both(&Ensemble::run<true, true, true>, samples);
}

}  // namespace fx
