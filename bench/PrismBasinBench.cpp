// PRISM TABLE, HARMONIC BASIN, IMPULSE TERRAIN and MEMORY TERRACE: the cost of one module for one
// sample, per type, with 1-channel and 16-channel inputs. HARMONIC BASIN runs its worst case, 16
// partials all below the cut (its PARTIALS CV is left open). Eight modules of a type take every input from a
// source of the port's kind (held MIDI notes for pitch, an LFO square for gates, an LFO sine for CVs,
// a MORVA VCO saw for audio); the same rack without them is timed and subtracted.
#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace
{

using namespace kelto::morva;
using test::RackHarness;

constexpr double rate = 48000.0;
constexpr std::size_t block = 64;
constexpr std::uint32_t midiId = 1, lfoId = 2, vcoId = 3;

constexpr ModuleType types[] = {
    ModuleType::prismTable, ModuleType::harmonicBasin, ModuleType::impulseTerrain, ModuleType::memoryTerrace,
};

void build(RackHarness& rack, ModuleType type, int channels, int copies)
{
    rack.add(midiId, ModuleType::midiCv);
    rack.setParameter(midiId, 0, static_cast<float>(channels));
    for (int v = 0; v < channels; ++v)
        rack.engine().handleMidi(RackMidiEvent { 0, static_cast<std::uint8_t>(RackMidiEventKind::NoteOn),
                                                 static_cast<std::uint8_t>(48 + v), 1.0f, 0 });
    rack.add(lfoId, ModuleType::lfo);
    rack.setParameter(lfoId, 0, 7.0f);
    rack.connect(1, midiId, 0, lfoId, 1); // the LFO takes the notes' channel count
    rack.add(vcoId, ModuleType::vco);
    rack.connect(2, midiId, 0, vcoId, 0);
    std::uint32_t cable = 3;
    for (int i = 0; i < copies; ++i)
    {
        const auto id = static_cast<std::uint32_t>(10 + i);
        rack.add(id, type);
        if (type == ModuleType::harmonicBasin)
            rack.setParameter(id, 2, 16.0f);
        for (const PortSpec& port : moduleSpec(type).ports)
        {
            if (port.direction != portDirectionInput)
                continue;
            if (type == ModuleType::harmonicBasin && port.index == 2)
                continue;
            switch (port.kind)
            {
                case SignalKind::pitch: rack.connect(cable++, midiId, 0, id, port.index); break;
                case SignalKind::gate: rack.connect(cable++, lfoId, 2, id, port.index); break;
                case SignalKind::cv: rack.connect(cable++, lfoId, 0, id, port.index); break;
                default: rack.connect(cable++, vcoId, 1, id, port.index); break;
            }
        }
    }
    rack.renderBlock(block);
}

void ModuleSample(benchmark::State& state)
{
    constexpr int copies = 8;
    const ModuleType type = types[state.range(0)];
    const auto channels = static_cast<int>(state.range(1));
    RackHarness baseline(rate);
    build(baseline, type, channels, 0);
    RackHarness rack(rate);
    build(rack, type, channels, copies);

    constexpr int baselineBlocks = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < baselineBlocks; ++i)
        baseline.renderBlock(block);
    const double baselinePerSample = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count()
        / (baselineBlocks * static_cast<double>(block));

    std::size_t samples = 0;
    const auto loopStart = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        rack.renderBlock(block);
        samples += block;
    }
    const double perSample = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - loopStart).count()
        / static_cast<double>(std::max<std::size_t>(samples, 1));
    state.counters["ns_per_module_sample"] = (perSample - baselinePerSample) / copies;
    state.SetLabel(std::string(moduleSpec(type).name) + " x" + std::to_string(channels));
}

void arguments(benchmark::internal::Benchmark* b)
{
    for (int t = 0; t < static_cast<int>(std::size(types)); ++t)
        for (int channels : { 1, 16 })
            b->Args({ t, channels });
}
BENCHMARK(ModuleSample)->Apply(arguments)->ArgNames({ "type", "channels" });

} // namespace
