// Macro-oscillator voices of the chord, string machine, chiptune, swarm, modal, string and speech
// slots: one voice per engine at 48 kHz in 12-sample blocks, triggered every 400 blocks, plus the
// speech engine's word-bank mode (the first block decodes a bank) and each engine alone.
// "x_realtime" counts seconds of audio rendered per second.
#include "engines/dspkit/BufferAllocator.h"
#include "engines/spectra/ChiptuneEngine.h"
#include "engines/spectra/ChordEngine.h"
#include "engines/spectra/ModalEngine.h"
#include "engines/spectra/SpeechEngine.h"
#include "engines/spectra/StringEngine.h"
#include "engines/spectra/StringMachineEngine.h"
#include "engines/spectra/SwarmEngine.h"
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

// range(0): engine slot; range(1): harmonics x 100.
void VoicePerEngine(benchmark::State& state)
{
    auto rig = std::make_unique<VoiceRig>();
    spectra::Patch patch;
    patch.engine = static_cast<std::int32_t>(state.range(0));
    patch.note = 48.0f;
    patch.harmonics = static_cast<float>(state.range(1)) * 0.01f;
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
BENCHMARK(VoicePerEngine)
    ->ArgNames({"engine", "harmonics"})
    ->Args({6, 30})
    ->Args({7, 30})
    ->Args({14, 30})
    ->Args({14, 80})
    ->Args({15, 0})
    ->Args({15, 25})
    ->Args({15, 80})
    ->Args({16, 30})
    ->Args({19, 30})
    ->Args({19, 90})
    ->Args({20, 30});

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
BENCHMARK_TEMPLATE(EngineAlone, spectra::ChordEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::StringMachineEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::ChiptuneEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::SwarmEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::ModalEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::StringEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::SpeechEngine);

// Selecting a word bank: Reset drops the decoded bank, the next block decodes the largest one.
void SpeechBankDecode(benchmark::State& state)
{
    auto rig = std::make_unique<EngineRig<spectra::SpeechEngine>>();
    spectra::EngineParameters p;
    p.note = 48.0f;
    p.harmonics = 1.0f;
    p.timbre = 0.5f;
    p.morph = 0.5f;
    float out[blockSize];
    float aux[blockSize];
    for (auto _ : state)
    {
        rig->engine.Reset();
        bool enveloped = false;
        rig->engine.Render(p, out, aux, blockSize, &enveloped);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(SpeechBankDecode);

} // namespace
