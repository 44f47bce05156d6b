// Pitch, routing, input, phase, memory, function, envelope and sample-player modules and IMPULSE
// TERRAIN: the cost of one module for one sample, per type, with 1-channel and 16-channel sources.
// Eight modules of a type take every input from the source of its kind (notes, LFO, VCO saw); the
// same rack without them is subtracted. RemainingStep times one module's processing alone, its
// inputs set directly. The sample players run here without a loaded sample; SamplersBench times
// them playing.
#include "ModuleBenchSupport.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace kelto::morva;
using namespace kelto::morva::bench;
using test::RackHarness;

constexpr ModuleType types[] = {
    ModuleType::pitchCompass, ModuleType::intervalLedger, ModuleType::voltagePalette, ModuleType::mirrorLab,
    ModuleType::busBranch, ModuleType::voltageAlgebra, ModuleType::keybedBridge, ModuleType::hostInlet,
    ModuleType::midiPulseBridge, ModuleType::midiExpressionBridge, ModuleType::midiControlBank,
    ModuleType::midiTriggerGrid, ModuleType::phaseAtlas, ModuleType::memoryTerrace, ModuleType::clipCell,
    ModuleType::sliceHarbor, ModuleType::hitConstellation, ModuleType::arcWeaver, ModuleType::dynamicTrace,
    ModuleType::waypointFunction, ModuleType::curveAtelier, ModuleType::transientQuartet, ModuleType::contourBank,
    ModuleType::impulseTerrain,
};

void RemainingModule(benchmark::State& state)
{
    timeModuleSample(state, types[state.range(0)], static_cast<int>(state.range(1)), buildFedByKind);
}

BENCHMARK(RemainingModule)->Apply(typesAtOneAndSixteen<std::size(types)>)->ArgNames({ "type", "channels" });

void RemainingStep(benchmark::State& state)
{
    timeModuleStep(state, types[state.range(0)], static_cast<std::size_t>(state.range(1)));
}
BENCHMARK(RemainingStep)->Apply(typesAtOneAndSixteen<std::size(types)>)->ArgNames({ "type", "channels" });

} // namespace
