// Oscillators, EMBER GATE, PHASE ATLAS and the wave shapers: the cost of one module for one sample,
// per type, with 1-channel and 16-channel inputs. Eight modules of a type take every input from a
// source of the port's kind (held MIDI notes for pitch, an LFO square for gates, an LFO sine for CVs,
// a MORVA VCO saw for audio); the same rack without them is timed and subtracted. ModuleStep times
// one module's processing alone, its inputs set directly (held notes for pitch, 7 Hz square gates and
// sine CVs, a two-sine test wave for audio) from tables, without the rack around it. HeldStep times
// the types that keep work between samples with only their first input moving (the test wave, or the
// held notes for pitch) and every other input held (CVs at 0.5 V, gates low), as controls mostly are.
#include "ModuleBenchSupport.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <string>
#include <vector>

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

// FORMANT RIDGE and SWARM HELIX at eight channels too, as the stress rack's one note runs them.
void withEightChannelSwarm(benchmark::internal::Benchmark* b)
{
    typesAtOneAndSixteen<std::size(types)>(b);
    b->Args({ 2, 8 })->Args({ 3, 8 });
}

BENCHMARK(ModuleSample)->Apply(withEightChannelSwarm)->ArgNames({ "type", "channels" });

void ModuleStep(benchmark::State& state)
{
    timeModuleStep(state, types[state.range(0)], static_cast<std::size_t>(state.range(1)));
}
BENCHMARK(ModuleStep)->Apply(withEightChannelSwarm)->ArgNames({ "type", "channels" });

constexpr ModuleType heldTypes[] = { ModuleType::phaseAlloy, ModuleType::tetraFoundry, ModuleType::harmonicPress, ModuleType::swarmHelix };

void HeldStep(benchmark::State& state)
{
    const ModuleType type = heldTypes[state.range(0)];
    const auto channels = static_cast<std::size_t>(state.range(1));
    RackHarness rack(rate);
    constexpr std::uint32_t id = 10;
    rack.add(id, type);
    const std::size_t slot = rack.engine().findModuleSlot(id);
    const std::vector<float> wave = testWave();
    const auto ports = moduleSpec(type).ports;
    PortSignals inputs {};
    for (const PortSpec& port : ports)
        if (port.direction == portDirectionInput)
        {
            inputs[port.index].channelCount = static_cast<std::uint8_t>(channels);
            inputs[port.index].connected = 1;
            for (std::size_t c = 0; c < channels; ++c)
                inputs[port.index].values[c] = port.kind == SignalKind::pitch ? kindTable(port.kind, c, wave)[0]
                    : port.kind == SignalKind::gate                       ? 0.0f
                                                                          : 0.5f;
        }
    const bool audioFirst = ports[0].kind == SignalKind::audio;
    PortSignals outputs {};
    std::size_t n = 0;
    for (auto _ : state)
    {
        for (std::size_t c = 0; c < channels && audioFirst; ++c)
            inputs[0].values[c] = wave[(n + 97 * c) & 4095];
        rack.engine().processModule(slot, inputs, outputs);
        n = (n + 1) & 4095;
    }
    benchmark::DoNotOptimize(outputs);
    reportStep(state, type, channels);
}
BENCHMARK(HeldStep)->Apply(typesAtOneAndSixteen<std::size(heldTypes)>)->Args({ 3, 8 })->ArgNames({ "type", "channels" });

} // namespace

namespace
{

// PHASE ALLOY and TETRA FOUNDRY (the first two of each list) at the eight channels the stress rack's
// one-note case gives them.
void alloyAndTetraAtEight(benchmark::internal::Benchmark* b)
{
    for (int t : { 0, 1 })
        b->Args({ t, 8 });
}
BENCHMARK(ModuleSample)->Apply(alloyAndTetraAtEight)->ArgNames({ "type", "channels" });
BENCHMARK(ModuleStep)->Apply(alloyAndTetraAtEight)->ArgNames({ "type", "channels" });
BENCHMARK(HeldStep)->Apply(alloyAndTetraAtEight)->ArgNames({ "type", "channels" });

} // namespace
