// Cost of the engine-backed module types and the six stereo effects: one module driven sample by
// sample through RackEngine::processModule (record filling, pool call, output copy) with an audio
// signal on its first input, a gate on its trigger-like input and pitch at 0 V, at default
// parameters and 48 kHz. Time per iteration is ns per module-sample; SPECTRUM VOICE runs 1 and 4
// voices (its pitch input's channel count), and the counter ns_per_voice divides by the voices.
#include "ModuleBenchSupport.h"
#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string_view>
#include <vector>

namespace kelto::morva
{
namespace
{

void engineModuleCost(benchmark::State& state, ModuleType type)
{
    const auto voices = static_cast<std::size_t>(state.range(0));
    test::RackHarness rack { 48000.0 };
    rack.add(1, type);
    RackEngine& engine = rack.engine();
    const std::size_t slot = engine.findModuleSlot(1);

    const std::vector<float> wave = bench::testWave();
    PortSignals in {};
    PortSignals out {};
    std::size_t audio = 99, gate = 99;
    for (const PortSpec& port : moduleSpec(type).ports)
    {
        if (port.direction != portDirectionInput)
            continue;
        if (port.kind == SignalKind::pitch)
        {
            in[port.index].channelCount = static_cast<std::uint8_t>(voices);
            in[port.index].connected = 1;
        }
        else if (port.kind == SignalKind::audio && audio == 99)
            audio = port.index;
        else if (port.kind == SignalKind::gate && gate == 99)
            gate = port.index;
    }
    if (audio != 99)
        in[audio].connected = 1;
    if (gate != 99)
        in[gate].connected = 1;

    std::size_t n = 0;
    for (auto _ : state)
    {
        if (audio != 99)
            in[audio].values[0] = wave[n & 4095];
        if (gate != 99)
            in[gate].values[0] = (n % 12000) < 600 ? 5.0f : 0.0f;
        engine.processModule(slot, in, out);
        benchmark::DoNotOptimize(out[0].values.data());
        ++n;
    }
    state.counters["ns_per_voice"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(voices),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

#define MORVA_ENGINE_MODULE_BENCH(name, type)                                                      \
    void BM_##name(benchmark::State& state) { engineModuleCost(state, ModuleType::type); }          \
    BENCHMARK(BM_##name)->Arg(1)->Unit(benchmark::kNanosecond)

void BM_SpectrumVoice(benchmark::State& state) { engineModuleCost(state, ModuleType::spectrumVoice); }
BENCHMARK(BM_SpectrumVoice)->Arg(1)->Arg(4)->Unit(benchmark::kNanosecond);
MORVA_ENGINE_MODULE_BENCH(ResonantBody, resonantBody);
MORVA_ENGINE_MODULE_BENCH(ParticleLoom, particleLoom);
MORVA_ENGINE_MODULE_BENCH(TidalFunction, tidalFunction);
MORVA_ENGINE_MODULE_BENCH(ChanceGarden, chanceGarden);
MORVA_ENGINE_MODULE_BENCH(VectorFold, vectorFold);
MORVA_ENGINE_MODULE_BENCH(GranularField, granularField);
MORVA_ENGINE_MODULE_BENCH(GrainCitadel, grainCitadel);
MORVA_ENGINE_MODULE_BENCH(EchoAtlas, echoAtlas);
MORVA_ENGINE_MODULE_BENCH(AetherVault, aetherVault);
MORVA_ENGINE_MODULE_BENCH(TriadFurnace, triadFurnace);
MORVA_ENGINE_MODULE_BENCH(ChromeCurrent, chromeCurrent);
MORVA_ENGINE_MODULE_BENCH(VelvetChoir, velvetChoir);
MORVA_ENGINE_MODULE_BENCH(DriftEnsemble, driftEnsemble);

} // namespace
} // namespace kelto::morva
