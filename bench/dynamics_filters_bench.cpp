// The dynamics effects, the filters and the auto pan, one host buffer at a
// time: with the values an instance has at load and, since the compressor,
// gate and equaliser do nothing at those values, with values that make them
// work.

#include <array>
#include <cstdint>

#include "bandpass_dsp.h"
#include "compressor_dsp.h"
#include "effect_bench.h"
#include "equalizer_dsp.h"
#include "noisegate_dsp.h"
#include "panmover_dsp.h"

namespace {

template <typename Effect>
void AtLoad(benchmark::State& state) {
    fxbench::process_buffer<Effect>(state, Effect::defaults);
}

template <typename Effect, std::int16_t... Values>
void Working(benchmark::State& state) {
    static constexpr std::array<std::int16_t, sizeof...(Values)> params{Values...};
    fxbench::process_buffer<Effect>(state, params);
}

BENCHMARK_TEMPLATE(AtLoad, fx::Compressor);
BENCHMARK_TEMPLATE(AtLoad, fx::NoiseGate);
BENCHMARK_TEMPLATE(AtLoad, fx::Equalizer);
BENCHMARK_TEMPLATE(AtLoad, fx::BandPass);
BENCHMARK_TEMPLATE(AtLoad, fx::PanMover);
BENCHMARK_TEMPLATE(Working, fx::Compressor, -20, 5, 5, 40);
BENCHMARK_TEMPLATE(Working, fx::NoiseGate, -30, 5, 1);
BENCHMARK_TEMPLATE(Working, fx::Equalizer, 100, 6, 0, 3000, -4, 2, 10000, 3, 5, 0, -3);

}  // namespace
