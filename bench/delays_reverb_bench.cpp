// The delay effects and the reverberator with the values an instance has at
// load, one host buffer at a time.

#include "effect_bench.h"
#include "ensemble_dsp.h"
#include "reverb_dsp.h"
#include "stereodelay_dsp.h"
#include "tapeecho_dsp.h"
#include "vibrato_dsp.h"

namespace {

template <typename Effect>
void AtLoad(benchmark::State& state) {
    fxbench::process_buffer<Effect>(state, Effect::defaults);
}

BENCHMARK_TEMPLATE(AtLoad, fx::StereoDelay);
BENCHMARK_TEMPLATE(AtLoad, fx::TapeEcho);
BENCHMARK_TEMPLATE(AtLoad, fx::Ensemble);
BENCHMARK_TEMPLATE(AtLoad, fx::Vibrato);
BENCHMARK_TEMPLATE(AtLoad, fx::Reverb);

}  // namespace
