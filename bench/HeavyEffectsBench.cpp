// TRIAD FURNACE, VELVET CHOIR and FORMANT CHAMBER: the cost of one module's processing for one sample
// ("ns_per_step"), every input fed on 1 or 16 channels (notes, moving CVs, the test wave), so that the
// CV-dependent curves are worked out on every sample as a patch with moving CVs makes them.
#include "ModuleBenchSupport.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace kelto::morva;

constexpr ModuleType types[] = { ModuleType::triadFurnace, ModuleType::velvetChoir, ModuleType::formantChamber };

void HeavyEffectStep(benchmark::State& state)
{
    bench::timeModuleStep(state, types[state.range(0)], static_cast<std::size_t>(state.range(1)));
}
BENCHMARK(HeavyEffectStep)->Apply(bench::typesAtOneAndSixteen<std::size(types)>)->ArgNames({ "type", "channels" });

} // namespace
