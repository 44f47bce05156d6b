// Cost of the input, mixer, utility, function, envelope and percussion module types: ns per
// module-sample at 1 and 16 channels (eight modules of the type fed by the test-signal rig, the
// rig's own cost subtracted), and a stress rack of 64 modules and 256 cables drawn from every type
// that sounds in the rig (so it grows as more types are built), fed by 1 or 16 held notes, as times
// faster than real time at 48 kHz (counter x_realtime).
#include "engine/RackEngine.h"
#include "modules/coverage/TestSignalRig.h"
#include "support/RackHarness.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

constexpr double benchRate = 48000.0;
constexpr std::size_t blockSize = 256;
constexpr int copies = 8;

const ModuleType familyTypes[] = {
    ModuleType::keybedBridge, ModuleType::hostInlet, ModuleType::midiPulseBridge, ModuleType::midiExpressionBridge,
    ModuleType::midiControlBank, ModuleType::midiTriggerGrid, ModuleType::crossroadsMatrix, ModuleType::stageMix,
    ModuleType::stereoLathe, ModuleType::blendArray, ModuleType::vectorPlane, ModuleType::pathfinder,
    ModuleType::pitchCompass, ModuleType::intervalLedger, ModuleType::voltagePalette, ModuleType::mirrorLab,
    ModuleType::busBranch, ModuleType::voltageAlgebra, ModuleType::arcWeaver, ModuleType::dynamicTrace,
    ModuleType::waypointFunction, ModuleType::curveAtelier, ModuleType::transientQuartet, ModuleType::contourBank,
    ModuleType::impactVoice, ModuleType::kineticSkin, ModuleType::alloySwarm,
};

double secondsFor(RackHarness& rack, int blocks)
{
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b)
    {
        test::queueRigMidi(rack, static_cast<std::size_t>(b), blockSize);
        rack.renderBlock(blockSize);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void prepareRig(RackHarness& rack, int channels, std::uint32_t& cableId)
{
    test::buildSignalRig(rack, channels, cableId);
    test::feedRigTransport(rack, 1 << 14, benchRate);
    rack.renderBlock(blockSize);
}

void typeCost(benchmark::State& state, ModuleType type, int channels)
{
    double baseline = 0.0;
    {
        RackHarness rig { benchRate };
        std::uint32_t cableId = 1;
        prepareRig(rig, channels, cableId);
        baseline = secondsFor(rig, 200) / 200.0;
    }
    RackHarness rack { benchRate };
    std::uint32_t cableId = 1;
    prepareRig(rack, channels, cableId);
    for (int k = 0; k < copies; ++k)
    {
        const auto id = test::rigFirstFreeId + static_cast<std::uint32_t>(k);
        rack.add(id, type);
        test::patchFromRig(rack, id, type, cableId);
    }
    double total = 0.0;
    std::size_t block = 0;
    for (auto _ : state)
    {
        test::queueRigMidi(rack, block++, blockSize);
        const auto start = std::chrono::steady_clock::now();
        rack.renderBlock(blockSize);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    const double perBlock = total / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["ns_per_module_sample"] = std::max(perBlock - baseline, 0.0) * 1e9 / (copies * blockSize);
}

// Types that give a non-zero output alone in the rig within 0.05 s.
std::vector<ModuleType> soundingTypes()
{
    std::vector<ModuleType> types;
    RackHarness rack { benchRate };
    std::uint32_t cableId = 1;
    prepareRig(rack, 4, cableId);
    std::uint32_t id = test::rigFirstFreeId;
    std::size_t block = 0;
    for (const ModuleSpec& spec : moduleCatalog())
    {
        rack.add(id, spec.type);
        test::patchFromRig(rack, id, spec.type, cableId);
        bool sounded = false;
        for (int b = 0; b < 10 && !sounded; ++b)
        {
            test::queueRigMidi(rack, block++, blockSize);
            rack.renderBlock(blockSize);
            for (const PortSpec& port : spec.ports)
                if (port.direction == portDirectionOutput)
                    for (float v : rack.output(id, port.index).values)
                        sounded = sounded || v != 0.0f;
        }
        if (sounded)
            types.push_back(spec.type);
        rack.remove(id++);
    }
    return types;
}

// The rack with its output meters running (the editor open) or not (the editor closed).
void stressRack(benchmark::State& state, int channels, bool metering)
{
    static const std::vector<ModuleType> types = soundingTypes();
    RackHarness rack { benchRate };
    rack.engine().setMetering(metering);
    std::uint32_t cableId = 1;
    prepareRig(rack, channels, cableId);
    std::vector<std::uint32_t> ids { test::rigMidi, test::rigLfo, test::rigVco, test::rigSlowLfo };
    std::vector<int> placed(moduleTypeCount, 0);
    placed[static_cast<std::size_t>(ModuleType::midiCv)] = 1;
    placed[static_cast<std::size_t>(ModuleType::lfo)] = 2;
    placed[static_cast<std::size_t>(ModuleType::vco)] = 1;
    std::size_t next = 0;
    for (std::size_t guard = 0; ids.size() < 64 && guard < 10000 && !types.empty(); ++guard)
    {
        const ModuleType type = types[next++ % types.size()];
        auto& count = placed[static_cast<std::size_t>(type)];
        if (count >= moduleInstanceLimit(type))
            continue;
        ++count;
        const auto id = test::rigFirstFreeId + static_cast<std::uint32_t>(ids.size());
        rack.add(id, type);
        ids.push_back(id);
    }
    // 256 cables in all, from a declared output to a declared input, chosen by a fixed LCG.
    std::uint32_t seed = 12345;
    auto draw = [&](std::size_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::size_t>((seed >> 8) % n);
    };
    while (cableId <= 256)
    {
        const std::uint32_t from = ids[draw(ids.size())];
        const std::uint32_t to = ids[draw(ids.size())];
        const ModuleSlot& fromSlot = rack.engine().slot(rack.engine().findModuleSlot(from));
        const ModuleSlot& toSlot = rack.engine().slot(rack.engine().findModuleSlot(to));
        std::vector<std::uint8_t> outs, ins;
        for (const PortSpec& p : moduleSpec(fromSlot.type).ports)
            if (p.direction == portDirectionOutput)
                outs.push_back(p.index);
        for (const PortSpec& p : moduleSpec(toSlot.type).ports)
            if (p.direction == portDirectionInput)
                ins.push_back(p.index);
        if (outs.empty() || ins.empty())
            continue;
        // The input is drawn before the output (the order the benchmark's racks have always used).
        const std::uint8_t input = ins[draw(ins.size())];
        const std::uint8_t output = outs[draw(outs.size())];
        rack.connect(cableId++, from, output, to, input);
    }
    std::size_t block = 0;
    for (auto _ : state)
    {
        test::queueRigMidi(rack, block++, blockSize);
        rack.renderBlock(blockSize);
    }
    state.counters["modules"] = static_cast<double>(rack.engine().activeModuleCount());
    state.counters["cables"] = static_cast<double>(rack.engine().activeCableCount());
    state.counters["types"] = static_cast<double>(types.size());
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(blockSize) / benchRate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

const int registered = [] {
    for (ModuleType type : familyTypes)
        for (int channels : { 1, 16 })
        {
            const std::string name = std::string(moduleSpec(type).id) + "/" + std::to_string(channels) + "ch";
            benchmark::RegisterBenchmark(name.c_str(), typeCost, type, channels)->UseManualTime()->MinTime(0.05);
        }
    for (int channels : { 1, 16 })
        for (bool metering : { true, false })
        {
            const std::string name = "StressRack64Modules256Cables/" + std::to_string(channels) + "ch"
                                     + (metering ? "" : "/editorClosed");
            benchmark::RegisterBenchmark(name.c_str(), stressRack, channels, metering)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
        }
    return 0;
}();

} // namespace
} // namespace kelto::morva
