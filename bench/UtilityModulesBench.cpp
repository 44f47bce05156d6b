// Clock, logic, random and step utilities: the cost of one module for one sample, per type, with
// 1-channel and 16-channel inputs (the fixed-channel sequencers only with 1). Eight modules of a type
// are fed by an ORBIT LFO and a MIDI POLY CV holding notes; the same rack without them is subtracted.
// UtilityStep times one module's processing alone, its inputs set directly, for these types and the
// mixers; UtilityAudioStep feeds every input of the logic types the audio test wave (a channel's wave
// offset by the channel), so that their gates change often and unevenly, as in a randomly patched rack.
// UtilityFreeRunningStep times a type with its own clock alone and unpatched.
#include "ModuleBenchSupport.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace kelto::morva;
using namespace kelto::morva::bench;
using test::RackHarness;

constexpr ModuleType types[] = {
    ModuleType::sampleSlew, ModuleType::staticEcology, ModuleType::entropyAtlas, ModuleType::dustChoir,
    ModuleType::chaosOrbit, ModuleType::stateRiver, ModuleType::logicArray, ModuleType::gateJury,
    ModuleType::edgeLantern, ModuleType::clockwork, ModuleType::ratioMesh, ModuleType::memoryGates,
    ModuleType::windowScout, ModuleType::eventMorva, ModuleType::decisionMesh,
    // Fixed-channel types last.
    ModuleType::harmonyGrid, ModuleType::rhythmLattice, ModuleType::voltageCarousel, ModuleType::pulseOrchestra,
};
constexpr int polyphonicTypes = 15;

void build(RackHarness& rack, ModuleType type, int channels, int copies)
{
    rack.add(1, ModuleType::midiCv);
    rack.setParameter(1, 0, static_cast<float>(channels));
    rack.add(2, ModuleType::lfo);
    rack.setParameter(2, 0, 8.0f);
    for (int v = 0; v < channels; ++v)
        rack.engine().handleMidi(RackMidiEvent { 0, static_cast<std::uint8_t>(RackMidiEventKind::NoteOn),
                                                 static_cast<std::uint8_t>(48 + v), 1.0f, 0 });
    std::uint32_t cable = 1;
    for (int i = 0; i < copies; ++i)
    {
        const auto id = static_cast<std::uint32_t>(10 + i);
        rack.add(id, type);
        int k = 0;
        for (const PortSpec& port : moduleSpec(type).ports)
            if (port.direction == portDirectionInput)
            {
                // Alternate the LFO (moving edges) with the MIDI pitch and gate (the channel count).
                if (k % 2 == 0)
                    rack.connect(cable++, 2, static_cast<std::uint8_t>(k % 4 == 0 ? 0 : 1), id, port.index);
                else
                    rack.connect(cable++, 1, static_cast<std::uint8_t>(k % 4 == 1 ? 1 : 0), id, port.index);
                ++k;
            }
    }
    rack.renderBlock(block);
}

void UtilityModule(benchmark::State& state)
{
    timeModuleSample(state, types[state.range(0)], static_cast<int>(state.range(1)), build);
}

void arguments(benchmark::internal::Benchmark* b)
{
    for (int t = 0; t < static_cast<int>(std::size(types)); ++t)
    {
        b->Args({ t, 1 });
        if (t < polyphonicTypes)
            b->Args({ t, 16 });
    }
}
BENCHMARK(UtilityModule)->Apply(arguments)->ArgNames({ "type", "channels" });

constexpr ModuleType stepTypes[] = {
    ModuleType::staticEcology, ModuleType::logicArray, ModuleType::gateJury, ModuleType::edgeLantern,
    ModuleType::clockwork, ModuleType::windowScout, ModuleType::eventMorva, ModuleType::decisionMesh,
    ModuleType::crossroadsMatrix, ModuleType::stageMix, ModuleType::blendArray, ModuleType::pulseOrchestra,
    ModuleType::stereoLathe, ModuleType::vectorPlane,
};

void UtilityStep(benchmark::State& state)
{
    timeModuleStep(state, stepTypes[state.range(0)], static_cast<std::size_t>(state.range(1)));
}
BENCHMARK(UtilityStep)->Apply(typesAtOneAndSixteen<std::size(stepTypes)>)->ArgNames({ "type", "channels" });

constexpr ModuleType audioStepTypes[] = {
    ModuleType::logicArray, ModuleType::gateJury, ModuleType::edgeLantern, ModuleType::windowScout,
    ModuleType::decisionMesh, ModuleType::eventMorva, ModuleType::staticEcology,
};

void UtilityAudioStep(benchmark::State& state)
{
    const ModuleType type = audioStepTypes[state.range(0)];
    const auto channels = static_cast<std::size_t>(state.range(1));
    RackHarness rack(rate);
    rack.add(10, type);
    const std::size_t slot = rack.engine().findModuleSlot(10);
    const std::vector<float> wave = testWave();
    std::vector<std::uint8_t> ports;
    PortSignals inputs {};
    for (const PortSpec& port : moduleSpec(type).ports)
        if (port.direction == portDirectionInput)
        {
            ports.push_back(port.index);
            inputs[port.index].channelCount = static_cast<std::uint8_t>(channels);
            inputs[port.index].connected = 1;
        }
    PortSignals outputs {};
    std::size_t n = 0;
    for (auto _ : state)
    {
        for (std::size_t p = 0; p < ports.size(); ++p)
            for (std::size_t c = 0; c < channels; ++c)
                inputs[ports[p]].values[c] = wave[(n + 97 * c + 331 * p) & 4095];
        rack.engine().processModule(slot, inputs, outputs);
        n = (n + 1) & 4095;
    }
    benchmark::DoNotOptimize(outputs);
    reportStep(state, type, channels);
}
BENCHMARK(UtilityAudioStep)->Apply(typesAtOneAndSixteen<std::size(audioStepTypes)>)->ArgNames({ "type", "channels" });

// Types with their own clock, alone and unpatched: the lanes move every sample.
constexpr ModuleType freeRunningTypes[] = { ModuleType::pulseOrchestra };

void UtilityFreeRunningStep(benchmark::State& state)
{
    const ModuleType type = freeRunningTypes[state.range(0)];
    RackHarness rack(rate);
    rack.add(10, type);
    const std::size_t slot = rack.engine().findModuleSlot(10);
    const PortSignals inputs {};
    PortSignals outputs {};
    for (auto _ : state)
    {
        rack.engine().processModule(slot, inputs, outputs);
        benchmark::DoNotOptimize(outputs);
    }
    reportStep(state, type, 1);
}
BENCHMARK(UtilityFreeRunningStep)->DenseRange(0, std::size(freeRunningTypes) - 1)->ArgName("type");

} // namespace
