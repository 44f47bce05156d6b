// Cost of the input, mixer, utility, function, envelope and percussion module types: ns per
// module-sample at 1 and 16 channels (eight modules of the type fed by the test-signal rig, the
// rig's own cost subtracted), and a stress rack of 64 modules and 256 cables drawn from every type
// that sounds in the rig (so it grows as more types are built), fed by 1 or 16 held notes, as times
// faster than real time at 48 kHz (counter x_realtime).
#include "ModuleBenchSupport.h"
#include "engine/RackEngine.h"
#include "modules/coverage/StressRack.h"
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

constexpr double benchRate = test::stressRate;
constexpr std::size_t blockSize = test::stressBlockSize;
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

void typeCost(benchmark::State& state, ModuleType type, int channels)
{
    double baseline = 0.0;
    {
        RackHarness rig { benchRate };
        bench::buildFromRig(rig, type, channels, 0);
        baseline = secondsFor(rig, 200) / 200.0;
    }
    RackHarness rack { benchRate };
    bench::buildFromRig(rack, type, channels, copies);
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

// The rack with its output meters running (the editor open) or not (the editor closed).
void stressRack(benchmark::State& state, int channels, bool metering)
{
    static const std::vector<ModuleType> types = test::soundingTypes();
    RackHarness rack { benchRate };
    rack.engine().setMetering(metering);
    test::buildStressRack(rack, types, channels);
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
