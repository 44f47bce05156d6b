// The examples' costliest modules (TRIAD FURNACE, VELVET CHOIR, FORMANT CHAMBER) and the other
// stereo effects they use (AETHER VAULT, ECHO ATLAS): the cost of one module's processing for one
// sample ("ns_per_step"), every input fed on 1 or 16 channels (held notes, moving CVs and gates, the
// test wave), so that the CV-dependent curves are worked out on every sample as a patch with moving
// CVs makes them. The inputs come from one 256-frame table small enough to stay in the cache.
#include "ModuleBenchSupport.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

using namespace kelto::morva;

constexpr ModuleType types[] = { ModuleType::triadFurnace, ModuleType::velvetChoir, ModuleType::formantChamber,
                                 ModuleType::aetherVault, ModuleType::echoAtlas };
constexpr std::size_t frames = 256;
constexpr std::size_t frameStride = 4096 / frames;

void HeavyEffectStep(benchmark::State& state)
{
    const ModuleType type = types[state.range(0)];
    const auto channels = static_cast<std::size_t>(state.range(1));
    test::RackHarness rack(bench::rate);
    constexpr std::uint32_t id = 10;
    rack.add(id, type);
    const std::size_t slot = rack.engine().findModuleSlot(id);

    const std::vector<float> wave = bench::testWave();
    std::vector<std::uint8_t> ports;
    std::vector<SignalKind> kinds;
    std::vector<float> table; // [frame][port][channel]
    PortSignals inputs {};
    for (const PortSpec& port : moduleSpec(type).ports)
        if (port.direction == portDirectionInput)
        {
            ports.push_back(port.index);
            kinds.push_back(port.kind);
            inputs[port.index].channelCount = static_cast<std::uint8_t>(channels);
            inputs[port.index].connected = 1;
        }
    table.resize(frames * ports.size() * channels);
    for (std::size_t p = 0; p < ports.size(); ++p)
        for (std::size_t c = 0; c < channels; ++c)
        {
            const std::vector<float> values = bench::kindTable(kinds[p], c, wave);
            for (std::size_t f = 0; f < frames; ++f)
                table[(f * ports.size() + p) * channels + c] = values[f * frameStride];
        }

    PortSignals outputs {};
    std::size_t f = 0;
    for (auto _ : state)
    {
        const float* frame = &table[f * ports.size() * channels];
        for (std::size_t p = 0; p < ports.size(); ++p)
            for (std::size_t c = 0; c < channels; ++c)
                inputs[ports[p]].values[c] = frame[p * channels + c];
        rack.engine().processModule(slot, inputs, outputs);
        f = (f + 1) % frames;
    }
    benchmark::DoNotOptimize(outputs);
    bench::reportStep(state, type, channels);
}
BENCHMARK(HeavyEffectStep)->Apply(bench::typesAtOneAndSixteen<std::size(types)>)->ArgNames({ "type", "channels" });

} // namespace
