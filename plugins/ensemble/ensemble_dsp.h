#pragma once

// Stereo Chorus: per channel a short delay whose length a triangle LFO sweeps,
// read with linear interpolation, with optional feedback. The right LFO runs a
// little faster than the left, which spreads the two channels.

#include <array>
#include <cstdint>
#include <span>

#include "fx_buffers.h"
#include "fx_effect.h"
#include "fx_param_ranges.h"

namespace fx {

// Every parameter change takes a restart.
class Ensemble : public Effect {
public:
    enum Param { direct, effect, feedback, rate, depth, delay, param_count };

    static constexpr std::array<ParamRange, param_count> ranges{
        {{0, 128}, {0, 128}, {-9, 9}, {0, 250}, {0, 40}, {0, 250}}};
    static constexpr std::array<std::int16_t, param_count> defaults{128, 128, 0, 2, 6, 0};

    bool start(std::span<const std::int16_t> params, std::uint32_t sample_rate) override;
    void stop() override;
    // Runs the loop specialised for the settings: without the products that
    // unity levels or zero feedback make needless.
    void process(std::span<std::int16_t> samples) override;
    // The plain loop that computes every product; it defines the results.
    void process_reference(std::span<std::int16_t> samples);

private:
    struct Channel {
        DelayRing<std::int32_t> ring;
        std::uint32_t write = 0;
        std::int32_t position = 0;   // read offset from the write index, 16.16 fixed point
        std::int32_t increment = 0;  // per frame, 16.16; changes sign at the sweep's ends
    };
    using Pass = void (Ensemble::*)(Channel&, std::span<std::int16_t>, std::size_t);

    template <bool Feedback, bool ScaleWet, bool ScaleDry>
    void run(Channel& channel, std::span<std::int16_t> samples, std::size_t offset);
    void run_both(Pass pass, std::span<std::int16_t> samples);
    static Pass specialised_pass(bool feedback, bool scale_wet, bool scale_dry);

    std::array<Channel, 2> channels_;  // left, right
    int direct_ = 0;
    int effect_ = 0;
    int feedback_ = 0;  // 1/128
    int low_ = 0;       // sweep bounds of the read offset's integer part
    int high_ = 0;
    Pass pass_ = nullptr;
};

}  // namespace fx
