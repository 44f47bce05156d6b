// Macro-oscillator voice benchmarks at 48 kHz in 12-sample blocks: one voice on each engine that
// has landed, with and without the low-pass gate, and a full SPECTRUM VOICE module (four voices
// through the pool at a 48 kHz host rate). "x_realtime" counts seconds of audio per second.
#include "engines/SpectrumVoicePool.h"
#include "engines/dspkit/BufferAllocator.h"
#include "engines/spectra/Voice.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

constexpr double engineRate = 48000.0;
constexpr std::size_t blockSize = 12;

struct VoiceRig
{
    alignas(16) unsigned char arena[32768];
    spectra::Voice voice;

    VoiceRig()
    {
        dspkit::BufferAllocator allocator(arena, sizeof(arena));
        voice.Init(&allocator);
    }
};

// range(0): engine slot; range(1): 1 to run the low-pass gate (TRIG patched, re-triggered).
void OneVoice(benchmark::State& state)
{
    auto rig = std::make_unique<VoiceRig>();
    spectra::Patch patch;
    patch.engine = static_cast<std::int32_t>(state.range(0));
    patch.note = 48.0f;
    patch.harmonics = 0.3f;
    patch.timbre = 0.6f;
    patch.morph = 0.4f;
    spectra::Modulations modulations;
    modulations.triggerPatched = static_cast<std::uint8_t>(state.range(1));
    spectra::Voice::Frame frames[blockSize];
    std::size_t block = 0;
    for (auto _ : state)
    {
        modulations.trigger = (block++ % 400) < 20 ? 1.0f : 0.0f;
        patch.timbre = 0.3f + 0.0001f * static_cast<float>(block % 4000);
        rig->voice.Render(patch, modulations, frames, blockSize);
        benchmark::DoNotOptimize(frames);
    }
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations() * blockSize) / engineRate, benchmark::Counter::kIsRate);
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
