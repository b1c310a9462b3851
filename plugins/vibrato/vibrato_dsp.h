#pragma once

// Vibrato: despite the name, a tremolo. A sine table of one LFO period scales
// the amplitude; in MONO the processed left channel feeds both outputs, in
// STEREO the right channel runs half a period ahead of the left.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "fx_effect.h"
#include "fx_param_ranges.h"

namespace fx {

// Every parameter change takes a restart.
class Vibrato : public Effect {
public:
    enum Param { speed, depth, mode, param_count };
    enum Mode { mono, stereo };

    static constexpr std::array<ParamRange, param_count> ranges{{{1, 30}, {0, 100}, {0, 1}}};
    static constexpr std::array<std::int16_t, param_count> defaults{10, 50, 0};

    bool start(std::span<const std::int16_t> params, std::uint32_t sample_rate) override;
    void stop() override;
    void process(std::span<std::int16_t> samples) override;

private:
    void fill_gains(int depth_percent);

    std::unique_ptr<std::int16_t[]> gains_;  // one LFO period, 1/256
    std::uint32_t period_ = 0;               // frames
    std::uint32_t left_index_ = 0;
    std::uint32_t right_index_ = 0;
    Mode mode_ = mono;
    bool neutral_ = true;
};

}  // namespace fx
