// Oscillators, EMBER GATE, PHASE ATLAS and the wave shapers: the cost of one module for one sample,
// per type, with 1-channel and 16-channel inputs. Eight modules of a type take every input from a
// source of the port's kind (held MIDI notes for pitch, an LFO square for gates, an LFO sine for CVs,
// a MORVA VCO saw for audio); the same rack without them is timed and subtracted. ModuleStep times
// one module's processing alone, its inputs set directly (held notes for pitch, 7 Hz square gates and
// sine CVs, a two-sine test wave for audio) from tables, without the rack around it.
#include "ModuleBenchSupport.h"

#include <benchmark/benchmark.h>

#include <iterator>

namespace
{

using namespace kelto::morva;
using namespace kelto::morva::bench;
using test::RackHarness;

constexpr ModuleType types[] = {
    ModuleType::phaseAlloy, ModuleType::tetraFoundry, ModuleType::formantRidge,  ModuleType::swarmHelix,
    ModuleType::emberGate,  ModuleType::phaseAtlas,   ModuleType::foldChamber,   ModuleType::harmonicPress,
    ModuleType::rasterMill, ModuleType::undertoneArray,
};

void ModuleSample(benchmark::State& state)
{
    timeModuleSample(state, types[state.range(0)], static_cast<int>(state.range(1)), buildFedByKind);
}

BENCHMARK(ModuleSample)->Apply(typesAtOneAndSixteen<std::size(types)>)->ArgNames({ "type", "channels" });

void ModuleStep(benchmark::State& state)
{
    timeModuleStep(state, types[state.range(0)], static_cast<std::size_t>(state.range(1)));
}
BENCHMARK(ModuleStep)->Apply(typesAtOneAndSixteen<std::size(types)>)->ArgNames({ "type", "channels" });

} // namespace
