// Wave shapers, percussion voices and EMBER GATE: the cost of one module for one sample, per type,
// with 1-channel and 16-channel inputs. Eight modules of a type have every input patched from the
// test-signal rig (held notes, LFO square triggers, LFO sine CVs, saw audio); the rig alone is subtracted.
#include "ModuleBenchSupport.h"
#include "modules/coverage/TestSignalRig.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <string_view>

namespace
{

using namespace kelto::morva;
using namespace kelto::morva::bench;
using test::RackHarness;

constexpr ModuleType types[] = {
    ModuleType::foldChamber, ModuleType::harmonicPress, ModuleType::rasterMill, ModuleType::undertoneArray,
    ModuleType::emberGate,   ModuleType::impactVoice,   ModuleType::kineticSkin, ModuleType::alloySwarm,
    ModuleType::impulseTerrain,
};

void ShaperPercussionModule(benchmark::State& state)
{
    timeModuleSample(state, types[state.range(0)], static_cast<int>(state.range(1)), buildFromRig);
}

BENCHMARK(ShaperPercussionModule)->Apply(typesAtOneAndSixteen<std::size(types)>)->ArgNames({ "type", "channels" });

// The drum voices and EMBER GATE as they are mostly played: struck by the rig's square and fed its
// notes and audio, every CV, accent and choke input left open (knob settings only).
constexpr ModuleType struckTypes[] = { ModuleType::emberGate, ModuleType::impactVoice, ModuleType::kineticSkin,
                                       ModuleType::alloySwarm };

void buildStruck(RackHarness& rack, ModuleType type, int channels, int copies)
{
    std::uint32_t cable = 1;
    test::buildSignalRig(rack, channels, cable);
    for (int i = 0; i < copies; ++i)
    {
        const auto id = test::rigFirstFreeId + static_cast<std::uint32_t>(i);
        rack.add(id, type);
        for (const PortSpec& port : moduleSpec(type).ports)
            if (port.direction == portDirectionInput && port.kind != SignalKind::cv && port.id.find("choke") == std::string_view::npos)
            {
                const auto [source, output] = test::rigSource(port);
                rack.connect(cable++, source, output, id, port.index);
            }
    }
    rack.renderBlock(block);
}

void StruckPercussionModule(benchmark::State& state)
{
    timeModuleSample(state, struckTypes[state.range(0)], static_cast<int>(state.range(1)), buildStruck);
}

BENCHMARK(StruckPercussionModule)->Apply(typesAtOneAndSixteen<std::size(struckTypes)>)->ArgNames({ "type", "channels" });

} // namespace
