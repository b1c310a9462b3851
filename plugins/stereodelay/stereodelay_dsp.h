#pragma once

// Stereo Delay: a feedback delay per channel with three modes. NORMAL delays
// both channels alike, STEREO delays the right channel 5 ms less, PAN sends
// the mixed echo to one side and swaps sides every delay period.

#include <array>
#include <cstdint>
#include <span>

#include "fx_buffers.h"
#include "fx_effect.h"
#include "fx_param_ranges.h"

namespace fx {

class StereoDelay : public Effect {
public:
    enum Param { time, feedback, mode, effect, direct, param_count };
    enum Mode { normal, stereo, pan };

    static constexpr std::array<ParamRange, param_count> ranges{{{10, 1360}, {0, 100}, {0, 2}, {0, 128}, {0, 128}}};
    static constexpr std::array<std::int16_t, param_count> defaults{500, 0, 0, 64, 128};

    bool start(std::span<const std::int16_t> params, std::uint32_t sample_rate) override;
    void stop() override;
    void process(std::span<std::int16_t> samples) override;
    // TIME, FEEDBACK, EFFECT and DIRECT apply at once and keep the echoes;
    // MODE needs a restart.
    bool value_changed(int index, std::span<const std::int16_t> params) override;

private:
    void apply(const std::array<int, param_count>& values);
    void mix_pan_mode(std::int16_t& left, std::int16_t& right, int delayed_left, int delayed_right);

    DelayRing<std::int16_t> left_ring_;
    DelayRing<std::int16_t> right_ring_;
    std::uint32_t sample_rate_ = 0;
    std::uint32_t delay_ = 0;        // frames, both channels
    std::uint32_t short_delay_ = 0;  // frames, right channel in STEREO mode
    int feedback_ = 0;               // 1/128
    int effect_ = 0;
    int direct_ = 0;
    Mode mode_ = normal;
    int side_ = 0;  // PAN mode: 0 echo on the left, 1 on the right
    std::uint32_t write_ = 0;
    std::uint32_t pan_counter_ = 0;
};

}  // namespace fx
