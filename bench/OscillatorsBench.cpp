// Oscillators, EMBER GATE, PHASE ATLAS and the wave shapers: the cost of one module for one sample,
// per type, with 1-channel and 16-channel inputs. Eight modules of a type take every input from a
// source of the port's kind (held MIDI notes for pitch, an LFO square for gates, an LFO sine for CVs,
// a MORVA VCO saw for audio); the same rack without them is timed and subtracted. ModuleStep times
// one module's processing alone, its inputs set directly (held notes for pitch, 7 Hz square gates and
// sine CVs, a two-sine test wave for audio) from tables, without the rack around it.
#include "ModuleBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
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

// 4,096 samples of an input of `kind` (one period of the CV and gate): channel c's pitch for held
// notes, the same values on every channel otherwise.
std::vector<float> inputTable(SignalKind kind, std::size_t c, const std::vector<float>& wave)
{
    std::vector<float> table(wave.size());
    for (std::size_t n = 0; n < table.size(); ++n)
    {
        const double turns = static_cast<double>(n) / static_cast<double>(table.size());
        switch (kind)
        {
            case SignalKind::pitch: table[n] = static_cast<float>(static_cast<int>(c) - 12) / 12.0f; break;
            case SignalKind::gate: table[n] = turns < 0.5 ? 5.0f : 0.0f; break;
            case SignalKind::cv: table[n] = static_cast<float>(5.0 * std::sin(2.0 * std::numbers::pi * turns)); break;
            default: table[n] = wave[n]; break;
        }
    }
    return table;
}

void ModuleStep(benchmark::State& state)
{
    const ModuleType type = types[state.range(0)];
    const auto channels = static_cast<std::size_t>(state.range(1));
    test::RackHarness rack(rate);
    constexpr std::uint32_t id = 10;
    rack.add(id, type);
    const std::size_t slot = rack.engine().findModuleSlot(id);
    const std::vector<float> wave = testWave();
    struct Input
    {
        std::uint8_t port;
        std::vector<std::vector<float>> channels;
    };
    std::vector<Input> feeds;
    PortSignals inputs {};
    for (const PortSpec& port : moduleSpec(type).ports)
        if (port.direction == portDirectionInput)
        {
            Input& feed = feeds.emplace_back(Input { port.index, {} });
            for (std::size_t c = 0; c < channels; ++c)
                feed.channels.push_back(inputTable(port.kind, c, wave));
            inputs[port.index].channelCount = static_cast<std::uint8_t>(channels);
            inputs[port.index].connected = 1;
        }
    PortSignals outputs {};
    std::size_t n = 0;
    for (auto _ : state)
    {
        for (const Input& feed : feeds)
            for (std::size_t c = 0; c < channels; ++c)
                inputs[feed.port].values[c] = feed.channels[c][n];
        rack.engine().processModule(slot, inputs, outputs);
        n = (n + 1) & 4095;
    }
    benchmark::DoNotOptimize(outputs);
    state.counters["ns_per_step"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string(moduleSpec(type).name) + " x" + std::to_string(channels));
}
BENCHMARK(ModuleStep)->Apply(arguments)->ArgNames({ "type", "channels" });

} // namespace
