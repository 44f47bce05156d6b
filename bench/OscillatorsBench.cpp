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

void build(RackHarness& rack, ModuleType type, int channels, int copies)
{
    addKindSources(rack, channels);
    std::uint32_t cable = 3;
    for (int i = 0; i < copies; ++i)
    {
        const auto id = static_cast<std::uint32_t>(10 + i);
        rack.add(id, type);
        for (const PortSpec& port : moduleSpec(type).ports)
        {
            if (port.direction != portDirectionInput)
                continue;
            connectByKind(rack, cable, id, port);
        }
    }
    rack.renderBlock(block);
}

void ModuleSample(benchmark::State& state)
{
    timeModuleSample(state, types[state.range(0)], static_cast<int>(state.range(1)), build);
}

void arguments(benchmark::internal::Benchmark* b)
{
    for (int t = 0; t < static_cast<int>(std::size(types)); ++t)
        for (int channels : { 1, 16 })
            b->Args({ t, channels });
}
BENCHMARK(ModuleSample)->Apply(arguments)->ArgNames({ "type", "channels" });

void ModuleStep(benchmark::State& state)
{
    timeModuleStep(state, types[state.range(0)], static_cast<std::size_t>(state.range(1)));
}
BENCHMARK(ModuleStep)->Apply(arguments)->ArgNames({ "type", "channels" });

} // namespace
