// Macro-oscillator engines of the six-operator FM, phase distortion, waveshaping, wavetable and
// wave terrain slots: one voice per engine at 48 kHz in 12-sample blocks (the trigger held for
// 20 blocks of every 400, so the six-operator voices alternate and overlap), plus each engine
// alone. "x_realtime" counts seconds of audio rendered per second.
#include "engines/spectra/FmBanks.h"
#include "engines/spectra/PhaseDistortionEngine.h"
#include "engines/spectra/SixOpEngine.h"
#include "engines/spectra/WaveTerrainEngine.h"
#include "engines/spectra/WaveshapingEngine.h"
#include "engines/spectra/WavetableEngine.h"

#include "SpectraBenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <type_traits>

namespace
{

using namespace spectra_bench;

// range(0): engine slot; range(1): 1 with the trigger patched, 0 sustained.
void VoicePerEngine(benchmark::State& state)
{
    renderVoice(state, voicePatch(state.range(0)), static_cast<std::uint8_t>(state.range(1)));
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

// One engine alone, its timbre moving slowly; the trigger held for 20 blocks of every 400.
template <typename E>
void EngineAlone(benchmark::State& state)
{
    const std::uint8_t* userData = std::is_same_v<E, spectra::SixOpEngine> ? spectra::fm_bank_0 : nullptr;
    auto rig = std::make_unique<EngineRig<E>>(userData);
    renderEngine(state, *rig, true);
}
BENCHMARK_TEMPLATE(EngineAlone, spectra::SixOpEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::PhaseDistortionEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::WaveshapingEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::WavetableEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::WaveTerrainEngine);

} // namespace
