#pragma once

// Reverberator: early reflections from a multi-tap delay, up to eight
// recirculating delay lines with fixed damping, a brightness low-pass and two
// all-pass delays that make the left and right outputs, mixed with the dry
// signal.

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "fx_buffers.h"
#include "fx_effect.h"
#include "fx_param_ranges.h"

namespace fx {

class Reverb : public Effect {
public:
    enum Param { direct, effect, early_reflections, decay, brightness, pre_delay, diffusion, feedback, param_count };
    static constexpr int line_count = 8;

    static constexpr std::array<ParamRange, param_count> ranges{
        {{0, 256}, {0, 256}, {0, 256}, {50, 9999}, {0, 100}, {0, 300}, {1, 8}, {0, 256}}};
    static constexpr std::array<std::int16_t, param_count> defaults{256, 64, 0, 2000, 100, 10, 6, 64};

    bool start(std::span<const std::int16_t> params, std::uint32_t sample_rate) override;
    void stop() override;
    // Runs the loop specialised for the number of lines, the presence of early
    // reflections and whether the brightness filter is needed.
    void process(std::span<std::int16_t> samples) override;
    // The plain loop that decides all of that per frame; it defines the results.
    void process_reference(std::span<std::int16_t> samples);
    // All but DIFFUSION apply at once; DIFFUSION needs a restart.
    bool value_changed(int index, std::span<const std::int16_t> params) override;

private:
    // What the loop does per frame: how many lines run, whether the early
    // reflections and the brightness filter do. The specialised bodies know
    // it when they are compiled; the reference loop asks the instance.
    struct Shape {
        int lines;
        bool early;
        bool damped;
    };
    template <int Lines, bool Early, bool Damped>
    struct FixedShape {
        static constexpr int lines = Lines;
        static constexpr bool early = Early;
        static constexpr bool damped = Damped;
    };
    using Body = void (Reverb::*)(std::span<std::int16_t>);

    bool allocate_rings(std::uint32_t sample_rate);
    void apply_levels(const std::array<int, param_count>& values);
    void set_line_gain(int decay_ms);
    void choose_body();

    template <class S>
    void run(std::span<std::int16_t> samples, const S& shape);
    template <int Lines, bool Early, bool Damped>
    void run_fixed(std::span<std::int16_t> samples);
    template <std::size_t... I>
    static constexpr std::array<Body, sizeof...(I)> make_bodies(std::index_sequence<I...>);

    int reflect(int input);
    int recirculate(int lines, int input);
    int brighten(int sum);
    int allpass(DelayRing<std::int16_t>& ring, std::uint32_t delay, int input);

    std::array<DelayRing<std::int16_t>, line_count> lines_;
    std::array<std::uint32_t, line_count> line_lengths_{};
    DelayRing<std::int16_t> allpass_left_;
    DelayRing<std::int16_t> allpass_right_;
    DelayRing<std::int16_t> early_ring_;
    std::uint32_t allpass_delay_left_ = 0;
    std::uint32_t allpass_delay_right_ = 0;
    std::uint32_t sample_rate_ = 0;
    int active_lines_ = 1;
    // Levels in 1/256.
    int direct_level_ = 0;
    int effect_level_ = 0;
    int early_level_ = 0;
    int line_gain_ = 0;
    int brightness_ = 256;
    int allpass_gain_ = 0;
    int allpass_pass_ = 256;  // (1 − g²)
    int lowpass_ = 0;         // the brightness filter's state
    std::uint32_t position_ = 0;
    Body body_ = nullptr;
};

}  // namespace fx
