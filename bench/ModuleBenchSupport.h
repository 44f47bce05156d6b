// Shared parts of the per-module benchmarks: the rack of input sources and the timing of one module
// sample (a rack with eight copies of a type, minus the same rack without them).
#pragma once

#include "engine/RackEngine.h"
#include "modules/coverage/StressRack.h"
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

// A BuildRack: the kind sources and `copies` modules of the type, every input patched from the
// source of its kind.
inline void buildFedByKind(test::RackHarness& rack, ModuleType type, int channels, int copies)
{
    addKindSources(rack, channels);
    std::uint32_t cable = 3;
    for (int i = 0; i < copies; ++i)
    {
        const auto id = static_cast<std::uint32_t>(10 + i);
        rack.add(id, type);
        for (const PortSpec& port : moduleSpec(type).ports)
            if (port.direction == portDirectionInput)
                connectByKind(rack, cable, id, port);
    }
    rack.renderBlock(block);
}

// A BuildRack: the prepared test-signal rig (notes held, transport playing) and `copies` modules of
// the type, every input patched from the rig output of its kind.
inline void buildFromRig(test::RackHarness& rack, ModuleType type, int channels, int copies)
{
    std::uint32_t cableId = 1;
    test::prepareSignalRig(rack, channels, cableId);
    for (int k = 0; k < copies; ++k)
    {
        const auto id = test::rigFirstFreeId + static_cast<std::uint32_t>(k);
        rack.add(id, type);
        test::patchFromRig(rack, id, type, cableId);
    }
    rack.renderBlock(block);
}

// Benchmark arguments {type index, channels}: each of Count types at 1 and 16 channels.
template <std::size_t Count>
void typesAtOneAndSixteen(benchmark::internal::Benchmark* b)
{
    for (int t = 0; t < static_cast<int>(Count); ++t)
        for (int channels : { 1, 16 })
            b->Args({ t, channels });
}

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

// 4,096 samples of an input of `kind` (one period of the CV and gate): channel c's pitch for held
// notes, 5 V square gates, 5 V sine CVs, the test wave for audio.
inline std::vector<float> kindTable(SignalKind kind, std::size_t c, const std::vector<float>& wave)
{
    std::vector<float> table(wave.size());
    for (std::size_t n = 0; n < table.size(); ++n)
    {
        const double turns = static_cast<double>(n) / static_cast<double>(table.size());
        switch (kind)
        {
            case SignalKind::pitch: table[n] = static_cast<float>(static_cast<int>(c) - 12) / 12.0f; break;
            case SignalKind::gate: table[n] = turns < 0.5 ? 5.0f : 0.0f; break;
            case SignalKind::cv: table[n] = static_cast<float>(5.0 * std::sin(2.0 * 3.141592653589793 * turns)); break;
            default: table[n] = wave[n]; break;
        }
    }
    return table;
}

// The "ns_per_step" counter of a benchmark that times one module's processing per iteration, and
// its label (name and channels).
inline void reportStep(benchmark::State& state, ModuleType type, std::size_t channels)
{
    state.counters["ns_per_step"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string(moduleSpec(type).name) + " x" + std::to_string(channels));
}

// Nanoseconds of one module's processing for one sample ("ns_per_step"), its inputs set directly
// from kindTable on `channels` channels, without the rack around it.
inline void timeModuleStep(benchmark::State& state, ModuleType type, std::size_t channels)
{
    test::RackHarness rack(rate);
    constexpr std::uint32_t id = 10;
    rack.add(id, type);
    const std::size_t slot = rack.engine().findModuleSlot(id);
    const std::vector<float> wave = testWave();
    struct Feed
    {
        std::uint8_t port;
        std::vector<std::vector<float>> channels;
    };
    std::vector<Feed> feeds;
    PortSignals inputs {};
    for (const PortSpec& port : moduleSpec(type).ports)
        if (port.direction == portDirectionInput)
        {
            Feed& feed = feeds.emplace_back(Feed { port.index, {} });
            for (std::size_t c = 0; c < channels; ++c)
                feed.channels.push_back(kindTable(port.kind, c, wave));
            inputs[port.index].channelCount = static_cast<std::uint8_t>(channels);
            inputs[port.index].connected = 1;
        }
    PortSignals outputs {};
    std::size_t n = 0;
    for (auto _ : state)
    {
        for (const Feed& feed : feeds)
            for (std::size_t c = 0; c < channels; ++c)
                inputs[feed.port].values[c] = feed.channels[c][n];
        rack.engine().processModule(slot, inputs, outputs);
        n = (n + 1) & 4095;
    }
    benchmark::DoNotOptimize(outputs);
    reportStep(state, type, channels);
}

} // namespace kelto::morva::bench
