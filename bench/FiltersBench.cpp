// Cost of the filter family (TONE HORIZON, SPECTRAL DELTA, LADDER MORVA VCF, DIODE RIDGE VCF,
// TWIN MORPH VCF, FORMANT CHAMBER, PHASE CANOPY, SIDEBAND WEAVE): one module driven sample by sample
// through RackEngine::processModule with a 1-, 8- or 16-channel audio input at its default parameters.
// Time per iteration is ns per module-sample; the counter ns_per_channel divides it by the channels.
#include "ModuleBenchSupport.h"
#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace kelto::morva
{
namespace
{

void filterCost(benchmark::State& state, ModuleType type)
{
    const auto channels = static_cast<std::size_t>(state.range(0));
    test::RackHarness rack { 48000.0 };
    rack.add(1, type);
    RackEngine& engine = rack.engine();
    const std::size_t slot = engine.findModuleSlot(1);

    const std::vector<float> wave = bench::testWave();
    PortSignals in {};
    PortSignals out {};
    in[0].channelCount = static_cast<std::uint8_t>(channels);
    in[0].connected = 1;

    std::size_t n = 0;
    for (auto _ : state)
    {
        for (std::size_t c = 0; c < channels; ++c)
            in[0].values[c] = wave[(n + 97 * c) & 4095];
        engine.processModule(slot, in, out);
        benchmark::DoNotOptimize(out[0].values.data());
        ++n;
    }
    state.counters["ns_per_channel"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(channels),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

#define MORVA_FILTER_BENCH(name, type)                                                   \
    void BM_##name(benchmark::State& state) { filterCost(state, ModuleType::type); }      \
    BENCHMARK(BM_##name)->Arg(1)->Arg(8)->Arg(16)->Unit(benchmark::kNanosecond)

MORVA_FILTER_BENCH(ToneHorizon, toneHorizon);
MORVA_FILTER_BENCH(SpectralDelta, spectralDelta);
MORVA_FILTER_BENCH(LadderMorva, ladderMorva);
MORVA_FILTER_BENCH(DiodeRidge, diodeRidge);
MORVA_FILTER_BENCH(TwinMorph, twinMorph);
MORVA_FILTER_BENCH(FormantChamber, formantChamber);
MORVA_FILTER_BENCH(PhaseCanopy, phaseCanopy);
MORVA_FILTER_BENCH(SidebandWeave, sidebandWeave);

} // namespace
} // namespace kelto::morva
