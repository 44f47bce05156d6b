// Macro-oscillator voice benchmarks at 48 kHz in 12-sample blocks: one voice on each engine that
// has landed, with and without the low-pass gate, and a full SPECTRUM VOICE module (four voices
// through the pool at a 48 kHz host rate). "x_realtime" counts seconds of audio per second.
#include "engines/SpectrumVoicePool.h"

#include "SpectraBenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

using namespace spectra_bench;

// range(0): engine slot; range(1): 1 to run the low-pass gate (TRIG patched, re-triggered).
void OneVoice(benchmark::State& state)
{
    renderVoice(state, voicePatch(state.range(0)), static_cast<std::uint8_t>(state.range(1)), true);
}
BENCHMARK(OneVoice)
    ->ArgNames({"engine", "gate"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({8, 0})
    ->Args({8, 1});

// A full module: four voices, one host sample per call each, through the pool's interpolation.
void FullModule(benchmark::State& state)
{
    auto pool = std::make_unique<kelto::morva::SpectrumVoicePool>();
    pool->prepare(engineRate);
    pool->activate(1);
    kelto::morva::SpectrumVoiceControls controls[4];
    const float notes[4] = {48.0f, 55.0f, 60.0f, 64.0f};
    for (std::size_t v = 0; v < 4; ++v)
    {
        controls[v].note = notes[v];
        controls[v].engine = static_cast<float>(state.range(0));
        controls[v].harmonics = 0.3f;
        controls[v].timbre = 0.6f;
        controls[v].morph = 0.4f;
        controls[v].level = 1.0f;
    }
    for (auto _ : state)
    {
        for (std::size_t v = 0; v < 4; ++v)
            benchmark::DoNotOptimize(pool->process(1, v, controls[v]));
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / engineRate, benchmark::Counter::kIsRate);
}
BENCHMARK(FullModule)->ArgName("engine")->Arg(0)->Arg(8);

} // namespace
