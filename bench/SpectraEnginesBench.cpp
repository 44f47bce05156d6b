// Macro-oscillator engines of the FM, additive, grain, noise, particle and drum slots: one voice
// per engine at 48 kHz in 12-sample blocks, triggered every 400 blocks (the drums decay and
// restart, the others ignore it), plus each engine alone without the voice around it.
// "x_realtime" counts seconds of audio rendered per second.
#include "engines/spectra/AdditiveEngine.h"
#include "engines/spectra/BassDrumEngine.h"
#include "engines/spectra/FmEngine.h"
#include "engines/spectra/GrainEngine.h"
#include "engines/spectra/HiHatEngine.h"
#include "engines/spectra/NoiseEngine.h"
#include "engines/spectra/ParticleEngine.h"
#include "engines/spectra/SnareDrumEngine.h"

#include "SpectraBenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

using namespace spectra_bench;

// range(0): engine slot.
void VoicePerEngine(benchmark::State& state)
{
    renderVoice(state, voicePatch(state.range(0)), 1);
}
BENCHMARK(VoicePerEngine)->ArgName("engine")->Arg(10)->Arg(11)->Arg(12)->Arg(17)->Arg(18)->Arg(21)->Arg(22)->Arg(23);

BENCHMARK_TEMPLATE(EngineAlone, spectra::FMEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::GrainEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::AdditiveEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::NoiseEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::ParticleEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::BassDrumEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::SnareDrumEngine);
BENCHMARK_TEMPLATE(EngineAlone, spectra::HiHatEngine);

} // namespace
