#pragma once

// Auto pan: moves the track between left and right over time. Parameters:
// SPEED (ms for one sweep), mode (0 back and forth, 1 left to right, 2 right
// to left), DEPTH (0..128, the width of the sweep) and HOLD (ms of pause at
// the end of a sweep).

#include <array>
#include <cstdint>
#include <span>

#include "fx_effect.h"
#include "fx_param_ranges.h"

namespace fx {

class PanMover final : public Effect {
public:
    enum Param { speed, mode, depth, hold, param_count };
    enum Mode { back_and_forth, left_to_right, right_to_left };

    static constexpr std::array<ParamRange, param_count> ranges{{{100, 5000}, {0, 2}, {0, 128}, {1, 5000}}};
    static constexpr std::array<std::int16_t, param_count> defaults{2000, back_and_forth, 128, 2000};

    bool start(std::span<const std::int16_t> params, std::uint32_t sample_rate) override;
    void process(std::span<std::int16_t> samples) override;

private:
    void advance();
    void advance_back_and_forth();
    // Returns true when the pan index was set directly for the glide back.
    bool advance_left_to_right();
    bool advance_right_to_left();
    int index_at(std::uint32_t position) const;

    std::uint32_t sweep_frames_ = 1;   // N
    std::uint32_t hold_frames_ = 0;    // H
    std::uint32_t return_frames_ = 1;  // Q, 10 ms
    Mode mode_ = back_and_forth;
    int depth_ = 128;
    int lowest_ = 0;    // lo
    int highest_ = 128;  // hi
    std::uint32_t position_ = 0;
    std::uint32_t hold_ = 0;
    bool rising_ = true;
    int index_ = 64;
};

}  // namespace fx
