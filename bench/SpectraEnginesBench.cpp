// Macro-oscillator engines of the FM, additive, grain, noise, particle and drum slots: one voice
// per engine at 48 kHz in 12-sample blocks, triggered every 400 blocks (the drums decay and
// restart, the others ignore it), plus each engine alone without the voice around it.
// "x_realtime" counts seconds of audio rendered per second.
#include "engines/dspkit/BufferAllocator.h"
#include "engines/spectra/AdditiveEngine.h"
#include "engines/spectra/BassDrumEngine.h"
#include "engines/spectra/FmEngine.h"
#include "engines/spectra/GrainEngine.h"
#include "engines/spectra/HiHatEngine.h"
#include "engines/spectra/NoiseEngine.h"
#include "engines/spectra/ParticleEngine.h"
#include "engines/spectra/SnareDrumEngine.h"
#include "engines/spectra/Voice.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

constexpr double engineRate = 48000.0;
constexpr std::size_t blockSize = 12;

void setRealtimeCounter(benchmark::State& state)
{
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations() * blockSize) / engineRate, benchmark::Counter::kIsRate);
}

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

// range(0): engine slot.
void VoicePerEngine(benchmark::State& state)
{
    auto rig = std::make_unique<VoiceRig>();
    spectra::Patch patch;
    patch.engine = static_cast<std::int32_t>(state.range(0));
    patch.note = 48.0f;
    patch.harmonics = 0.3f;
    patch.timbre = 0.6f;
    patch.morph = 0.4f;
    spectra::Modulations modulations;
    modulations.triggerPatched = 1;
    spectra::Voice::Frame frames[blockSize];
    std::size_t block = 0;
    for (auto _ : state)
    {
        modulations.trigger = (block++ % 400) < 20 ? 1.0f : 0.0f;
        rig->voice.Render(patch, modulations, frames, blockSize);
        benchmark::DoNotOptimize(frames);
    }
    setRealtimeCounter(state);
}
BENCHMARK(VoicePerEngine)->ArgName("engine")->Arg(10)->Arg(11)->Arg(12)->Arg(17)->Arg(18)->Arg(21)->Arg(22)->Arg(23);

template <typename E>
struct EngineRig
{
    alignas(16) unsigned char arena[32768];
    E engine;

    EngineRig()
    {
        dspkit::BufferAllocator allocator(arena, sizeof(arena));
        engine.Init(&allocator);
        engine.Reset();
    }
};

// One engine alone, its controls moving slowly.
template <typename E>
void EngineAlone(benchmark::State& state)
{
    auto rig = std::make_unique<EngineRig<E>>();
    spectra::EngineParameters p;
    p.note = 48.0f;
    p.harmonics = 0.3f;
    p.morph = 0.4f;
    float out[blockSize];
    float aux[blockSize];
    std::size_t block = 0;
    for (auto _ : state)
    {
        p.trigger = (block % 400) == 0 ? spectra::TRIGGER_RISING | spectra::TRIGGER_HIGH : 0u;
        p.timbre = 0.3f + 0.0001f * static_cast<float>(block % 4000);
        ++block;
        bool enveloped = false;
        rig->engine.Render(p, out, aux, blockSize, &enveloped);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(aux);
    }
    setRealtimeCounter(state);
}
BENCHMARK_TEMPLATE(EngineAlone, spectra::FMEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::GrainEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::AdditiveEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::NoiseEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::ParticleEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::BassDrumEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::SnareDrumEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::HiHatEngine);

} // namespace
