// Macro-oscillator engines of the six-operator FM, phase distortion, waveshaping, wavetable and
// wave terrain slots: one voice per engine at 48 kHz in 12-sample blocks (the trigger held for
// 20 blocks of every 400, so the six-operator voices alternate and overlap), plus each engine
// alone. "x_realtime" counts seconds of audio rendered per second.
#include "engines/dspkit/BufferAllocator.h"
#include "engines/spectra/FmBanks.h"
#include "engines/spectra/PhaseDistortionEngine.h"
#include "engines/spectra/SixOpEngine.h"
#include "engines/spectra/Voice.h"
#include "engines/spectra/WaveTerrainEngine.h"
#include "engines/spectra/WaveshapingEngine.h"
#include "engines/spectra/WavetableEngine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <type_traits>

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

// range(0): engine slot; range(1): 1 with the trigger patched, 0 sustained.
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
    modulations.triggerPatched = static_cast<std::uint8_t>(state.range(1));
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
BENCHMARK(VoicePerEngine)
    ->ArgNames({"engine", "triggered"})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Args({2, 0})
    ->Args({3, 1})
    ->Args({4, 1})
    ->Args({5, 0})
    ->Args({9, 0})
    ->Args({13, 0});

template <typename E>
struct EngineRig
{
    alignas(16) unsigned char arena[32768];
    E engine;

    explicit EngineRig(const std::uint8_t* userData)
    {
        dspkit::BufferAllocator allocator(arena, sizeof(arena));
        engine.Init(&allocator);
        engine.LoadUserData(userData);
        engine.Reset();
    }
};

// One engine alone, its timbre moving slowly; the trigger held for 20 blocks of every 400.
template <typename E>
void EngineAlone(benchmark::State& state)
{
    const std::uint8_t* userData = std::is_same_v<E, spectra::SixOpEngine> ? spectra::fm_bank_0 : nullptr;
    auto rig = std::make_unique<EngineRig<E>>(userData);
    spectra::EngineParameters p;
    p.note = 48.0f;
    p.harmonics = 0.3f;
    p.morph = 0.4f;
    float out[blockSize];
    float aux[blockSize];
    std::size_t block = 0;
    for (auto _ : state)
    {
        const std::size_t phase = block % 400;
        p.trigger = phase < 20 ? (spectra::TRIGGER_HIGH | (phase == 0 ? spectra::TRIGGER_RISING : 0u)) : 0u;
        p.timbre = 0.3f + 0.0001f * static_cast<float>(block % 4000);
        ++block;
        bool enveloped = false;
        rig->engine.Render(p, out, aux, blockSize, &enveloped);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(aux);
    }
    setRealtimeCounter(state);
}
BENCHMARK_TEMPLATE(EngineAlone, spectra::SixOpEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::PhaseDistortionEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::WaveshapingEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::WavetableEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::WaveTerrainEngine);

} // namespace
