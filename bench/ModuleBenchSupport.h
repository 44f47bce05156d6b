// Shared parts of the per-module benchmarks: the rack of input sources and the timing of one module
// sample (a rack with eight copies of a type, minus the same rack without them).
#pragma once

#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelto::morva::bench
{

inline constexpr double rate = 48000.0;
inline constexpr std::size_t block = 64;
inline constexpr std::uint32_t midiId = 1, lfoId = 2, vcoId = 3;

// A 4,096-sample test signal of two sines (±4.5 V), read with an index masked by 4095.
inline std::vector<float> testWave()
{
    std::vector<float> wave(4096);
    for (std::size_t n = 0; n < wave.size(); ++n)
        wave[n] = 3.0f * std::sin(0.031f * float(n)) + 1.5f * std::sin(0.47f * float(n));
    return wave;
}

// Sources of every port kind: a MIDI POLY CV holding `channels` notes, an LFO square and sine
// (7 Hz, the notes' channel count) and a MORVA VCO saw following the notes. Cables 1 and 2.
inline void addKindSources(test::RackHarness& rack, int channels)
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
}

// Patches one input of module id from the source of its kind.
inline void connectByKind(test::RackHarness& rack, std::uint32_t& cable, std::uint32_t id, const PortSpec& port)
{
    switch (port.kind)
    {
        case SignalKind::pitch: rack.connect(cable++, midiId, 0, id, port.index); break;
        case SignalKind::gate: rack.connect(cable++, lfoId, 2, id, port.index); break;
        case SignalKind::cv: rack.connect(cable++, lfoId, 0, id, port.index); break;
        default: rack.connect(cable++, vcoId, 1, id, port.index); break;
    }
}

// build(rack, type, channels, copies) adds the sources and `copies` modules of the type.
using BuildRack = void (*)(test::RackHarness&, ModuleType, int, int);

// Nanoseconds of one module for one sample ("ns_per_module_sample"), labelled with name and channels.
inline void timeModuleSample(benchmark::State& state, ModuleType type, int channels, BuildRack build)
{
    constexpr int copies = 8;
    test::RackHarness baseline(rate);
    build(baseline, type, channels, 0);
    test::RackHarness rack(rate);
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

} // namespace kelto::morva::bench
