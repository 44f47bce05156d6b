// PRISM TABLE, HARMONIC BASIN, IMPULSE TERRAIN and MEMORY TERRACE: the cost of one module for one
// sample, per type, with 1-channel and 16-channel inputs (PRISM TABLE and HARMONIC BASIN also with 8, as
// the stress rack runs them at one note). HARMONIC BASIN runs its worst case, 16
// partials all below the cut (its PARTIALS CV is left open). Eight modules of a type take every input from a
// source of the port's kind (held MIDI notes for pitch, an LFO square for gates, an LFO sine for CVs,
// a MORVA VCO saw for audio); the same rack without them is timed and subtracted. HarmonicDefault runs
// HARMONIC BASIN at its default 12 partials, PARTIALS CV open.
#include "ModuleBenchSupport.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace kelto::morva;
using namespace kelto::morva::bench;
using test::RackHarness;

constexpr ModuleType types[] = {
    ModuleType::prismTable, ModuleType::harmonicBasin, ModuleType::impulseTerrain, ModuleType::memoryTerrace,
};

void build(RackHarness& rack, ModuleType type, int channels, int copies, bool allPartials)
{
    addKindSources(rack, channels);
    std::uint32_t cable = 3;
    for (int i = 0; i < copies; ++i)
    {
        const auto id = static_cast<std::uint32_t>(10 + i);
        rack.add(id, type);
        if (type == ModuleType::harmonicBasin && allPartials)
            rack.setParameter(id, 2, 16.0f);
        for (const PortSpec& port : moduleSpec(type).ports)
        {
            if (port.direction != portDirectionInput)
                continue;
            if (type == ModuleType::harmonicBasin && port.index == 2)
                continue;
            connectByKind(rack, cable, id, port);
        }
    }
    rack.renderBlock(block);
}

void ModuleSample(benchmark::State& state)
{
    timeModuleSample(state, types[state.range(0)], static_cast<int>(state.range(1)),
                     [](RackHarness& rack, ModuleType type, int channels, int copies) {
                         build(rack, type, channels, copies, true);
                     });
}

void HarmonicDefault(benchmark::State& state)
{
    timeModuleSample(state, ModuleType::harmonicBasin, static_cast<int>(state.range(0)),
                     [](RackHarness& rack, ModuleType type, int channels, int copies) {
                         build(rack, type, channels, copies, false);
                     });
}

void typesAtOneEightAndSixteen(benchmark::internal::Benchmark* b)
{
    typesAtOneAndSixteen<std::size(types)>(b);
    for (int t : { 0, 1 })
        b->Args({ t, 8 });
}

BENCHMARK(ModuleSample)->Apply(typesAtOneEightAndSixteen)->ArgNames({ "type", "channels" });
BENCHMARK(HarmonicDefault)->Arg(1)->Arg(8)->Arg(16)->ArgNames({ "channels" });

} // namespace
