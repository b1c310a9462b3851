#pragma once

// Multi Echo: four feedback delays (taps), each with a one-pole tone filter in
// its loop, a pan position and a volume, mixed with the dry signal.

#include <array>
#include <cstdint>
#include <span>

#include "fx_buffers.h"
#include "fx_effect.h"
#include "fx_param_ranges.h"

namespace fx {

class TapeEcho : public Effect {
public:
    static constexpr int tap_count = 4;
    // Parameter 0 only selects the tap the dialog shows. Each tap has five
    // parameters from first_tap_param + 5 × tap, in the order of TapParam.
    enum Param { selected_tap = 0, first_tap_param = 1, direct = 21, effect = 22, param_count = 23 };
    enum TapParam { delay, feedback, tone, pan, volume, params_per_tap };

    static constexpr std::array<ParamRange, param_count> ranges = [] {
        constexpr std::array<ParamRange, params_per_tap> per_tap{{{10, 1360}, {0, 100}, {0, 128}, {0, 128}, {0, 128}}};
        std::array<ParamRange, param_count> all{};
        all[selected_tap] = {0, 3};
        for (int i = 0; i < tap_count * params_per_tap; ++i) all[first_tap_param + i] = per_tap[i % params_per_tap];
        all[direct] = all[effect] = {0, 128};
        return all;
    }();
    // Values at load: the tap selector; DELAY, FEEDBACK, TONE, PAN and VOLUME
    // of each tap; DIRECT and EFFECT.
    static constexpr std::array<std::int16_t, param_count> defaults{
        0, 200, 30, 128, 40, 64, 250, 30, 128, 88, 64, 320, 30, 128, 0, 64, 450, 30, 128, 128, 64, 128, 64};

    bool start(std::span<const std::int16_t> params, std::uint32_t sample_rate) override;
    void stop() override;
    void process(std::span<std::int16_t> samples) override;
    // Every parameter applies at once; the echoes are kept.
    bool value_changed(int index, std::span<const std::int16_t> params) override;

private:
    struct Side {
        DelayRing<std::int16_t> ring;
        int tone_state = 0;  // the tone filter's last output
        int gain = 0;        // tap volume × pan law, 1/128
    };
    struct Tap {
        Side left;
        Side right;
        std::uint32_t delay = 0;  // frames
        int feedback = 0;         // 1/128
        int tone = 0;             // share of the new input in the tone filter, 1/128
        bool active = false;      // has been heard since the start
    };

    void apply(const std::array<int, param_count>& values);
    int run_tap(Side& side, const Tap& tap, int input);

    std::array<Tap, tap_count> taps_;
    std::uint32_t sample_rate_ = 0;
    int direct_ = 0;
    int effect_ = 0;
    std::uint32_t write_ = 0;
};

}  // namespace fx
