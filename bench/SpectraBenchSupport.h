// Shared rigs of the macro-oscillator benchmarks: one voice or one engine in its own arena,
// rendered at 48 kHz in 12-sample blocks. "x_realtime" counts seconds of audio rendered per second.
#pragma once

#include "engines/dspkit/BufferAllocator.h"
#include "engines/spectra/Voice.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace spectra_bench
{

inline constexpr double engineRate = 48000.0;
inline constexpr std::size_t blockSize = 12;

inline void setRealtimeCounter(benchmark::State& state)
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

// The voices' patch: note 48, timbre 0.6, morph 0.4.
inline spectra::Patch voicePatch(std::int64_t engine, float harmonics = 0.3f)
{
    spectra::Patch patch;
    patch.engine = static_cast<std::int32_t>(engine);
    patch.note = 48.0f;
    patch.harmonics = harmonics;
    patch.timbre = 0.6f;
    patch.morph = 0.4f;
    return patch;
}

// One voice, the trigger held for 20 blocks of every 400; sweepTimbre moves the timbre slowly.
inline void renderVoice(benchmark::State& state, spectra::Patch patch, std::uint8_t triggerPatched,
                        bool sweepTimbre = false)
{
    auto rig = std::make_unique<VoiceRig>();
    spectra::Modulations modulations;
    modulations.triggerPatched = triggerPatched;
    spectra::Voice::Frame frames[blockSize];
    std::size_t block = 0;
    for (auto _ : state)
    {
        modulations.trigger = (block++ % 400) < 20 ? 1.0f : 0.0f;
        if (sweepTimbre)
            patch.timbre = 0.3f + 0.0001f * static_cast<float>(block % 4000);
        rig->voice.Render(patch, modulations, frames, blockSize);
        benchmark::DoNotOptimize(frames);
    }
    setRealtimeCounter(state);
}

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

    explicit EngineRig(const std::uint8_t* userData)
    {
        dspkit::BufferAllocator allocator(arena, sizeof(arena));
        engine.Init(&allocator);
        engine.LoadUserData(userData);
        engine.Reset();
    }
};

// One engine alone, its timbre moving slowly. The trigger rises every 400 blocks; holdTrigger
// keeps it high for the first 20 of them.
template <typename E>
void renderEngine(benchmark::State& state, EngineRig<E>& rig, bool holdTrigger = false)
{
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
        if (holdTrigger)
            p.trigger = phase < 20 ? (spectra::TRIGGER_HIGH | (phase == 0 ? spectra::TRIGGER_RISING : 0u)) : 0u;
        else
            p.trigger = phase == 0 ? spectra::TRIGGER_RISING | spectra::TRIGGER_HIGH : 0u;
        p.timbre = 0.3f + 0.0001f * static_cast<float>(block % 4000);
        ++block;
        bool enveloped = false;
        rig.engine.Render(p, out, aux, blockSize, &enveloped);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(aux);
    }
    setRealtimeCounter(state);
}

template <typename E>
void EngineAlone(benchmark::State& state)
{
    auto rig = std::make_unique<EngineRig<E>>();
    renderEngine(state, *rig);
}

} // namespace spectra_bench
