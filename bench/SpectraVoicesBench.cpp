// Macro-oscillator voices of the chord, string machine, chiptune, swarm, modal, string and speech
// slots: one voice per engine at 48 kHz in 12-sample blocks, triggered every 400 blocks, plus the
// speech engine's word-bank mode (the first block decodes a bank) and each engine alone.
// "x_realtime" counts seconds of audio rendered per second.
#include "engines/spectra/ChiptuneEngine.h"
#include "engines/spectra/ChordEngine.h"
#include "engines/spectra/ModalEngine.h"
#include "engines/spectra/SpeechEngine.h"
#include "engines/spectra/StringEngine.h"
#include "engines/spectra/StringMachineEngine.h"
#include "engines/spectra/SwarmEngine.h"

#include "SpectraBenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

using namespace spectra_bench;

// range(0): engine slot; range(1): harmonics x 100.
void VoicePerEngine(benchmark::State& state)
{
    renderVoice(state, voicePatch(state.range(0), static_cast<float>(state.range(1)) * 0.01f), 1);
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
