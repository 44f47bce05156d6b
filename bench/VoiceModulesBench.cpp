// Cost of the default patch's voice types (MORVA VCO, CASCADE VCF, ORBIT LFO, CONTOUR, CURVE VCA) at
// 1 and 16 channels: eight modules of the type with input 0 fed by a MIDI POLY CV holding that many
// notes and the other inputs by an ORBIT LFO, less the same rack without them. Counters: ns per
// module-sample and ns per voice-sample, so that the cost of one more voice shows.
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
constexpr int copies = 8;
constexpr std::uint32_t midiId = 1, lfoId = 2, firstCopyId = 10;
constexpr std::uint8_t midiPitch = 0, midiGate = 1;

void buildRack(RackHarness& rack, ModuleType type, int channels, int count)
{
    rack.add(midiId, ModuleType::midiCv);
    rack.add(lfoId, ModuleType::lfo);
    rack.setParameter(midiId, 0, static_cast<float>(channels));
    for (int v = 0; v < channels; ++v)
        rack.noteOn(static_cast<std::uint8_t>(40 + 2 * v));
    std::uint32_t cable = 1;
    for (int i = 0; i < count; ++i)
    {
        const auto id = firstCopyId + static_cast<std::uint32_t>(i);
        rack.add(id, type);
        for (const PortSpec& port : moduleSpec(type).ports)
        {
            if (port.direction != portDirectionInput)
                continue;
            if (port.index == 0)
                rack.connect(cable++, midiId, type == ModuleType::adsr ? midiGate : midiPitch, id, 0);
            else
                rack.connect(cable++, lfoId, 0, id, port.index);
        }
    }
    rack.renderBlock(block);
}

double nsPerSample(RackHarness& rack, int blocks)
{
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b)
        rack.renderBlock(block);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count()
           / (blocks * static_cast<double>(block));
}

void voiceType(benchmark::State& state, ModuleType type, int channels)
{
    RackHarness baseline(rate);
    buildRack(baseline, type, channels, 0);
    const double baselineNs = nsPerSample(baseline, 2000);
    RackHarness rack(rate);
    buildRack(rack, type, channels, copies);
    std::size_t samples = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        rack.renderBlock(block);
        samples += block;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count()
                      / static_cast<double>(std::max<std::size_t>(samples, 1));
    const double perModule = std::max(ns - baselineNs, 0.0) / copies;
    state.counters["ns_per_module_sample"] = perModule;
    state.counters["ns_per_voice_sample"] = perModule / channels;
}

const int registered = [] {
    for (ModuleType type : { ModuleType::vco, ModuleType::vcf, ModuleType::lfo, ModuleType::adsr, ModuleType::vca })
        for (int channels : { 1, 16 })
        {
            const std::string name = std::string(moduleSpec(type).id) + "/" + std::to_string(channels) + "ch";
            benchmark::RegisterBenchmark(name.c_str(), voiceType, type, channels)->MinTime(0.2);
        }
    return 0;
}();

} // namespace
