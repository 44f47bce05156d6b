// Workshop planners: auto patch on a full rack and whole generated patches.
#include "workshop/assistance/AutoPatchPlanner.h"
#include "workshop/assistance/InspirationPlanner.h"
#include "workshop/assistance/PatchDiagnosis.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{

using namespace kelto::morva;

// 64 modules: eight voices of MIDI, two sources, filter, VCA, envelope and LFO, plus effects
// and MAIN OUTPUT, unwired, so the planner has the most to decide.
PatchSnapshot fullRack()
{
    PatchSnapshot patch;
    static constexpr std::array<ModuleType, 7> voice { ModuleType::vco, ModuleType::swarmHelix, ModuleType::vcf,
                                                       ModuleType::vca, ModuleType::adsr,       ModuleType::lfo,
                                                       ModuleType::ladderMorva };
    static constexpr std::array<ModuleType, 7> tail { ModuleType::midiCv,   ModuleType::mixer,       ModuleType::echoAtlas,
                                                      ModuleType::stageMix, ModuleType::pitchCompass, ModuleType::emberGate,
                                                      ModuleType::audioOutput };
    // Appends one module with its type's default parameters and an id drawn from the patch's own
    // counter, so no two modules share an id. xHp uses the module count before the push, so the
    // first module lands at 0 and the second at 10, whatever the row.
    auto add = [&](ModuleType type, std::int32_t row) {
        ModulePlacement m;
        m.id = patch.nextModuleId++;
        m.type = type;
        m.row = row;
        m.xHp = static_cast<std::int32_t>(patch.modules.size()) * 10;
        const auto parameters = moduleSpec(type).parameters;
        for (std::size_t i = 0; i < parameters.size(); ++i)
            m.parameters[i] = parameters[i].defaultValue;
        patch.modules.push_back(m);
    };
    for (const auto t : tail)
        add(t, 0);
    // The seven tail modules are already in, so this adds 57: eight full rounds of voice and one
    // more VCO. A row takes up to 16 of them; i = 16 opens row 2 at xHp 230, because positions
    // keep counting across rows.
    for (std::int32_t i = 0; patch.modules.size() < 64; ++i)
        add(voice[static_cast<std::size_t>(i) % voice.size()], 1 + i / 16);
    return patch;
}

void autoPatchFullRack(benchmark::State& state)
{
    const auto patch = fullRack();
    // Overwritten on each pass, not summed: the input patch stays the same, so the counter shows
    // the cables of a single plan.
    std::uint64_t added = 0;
    for (auto _ : state)
    {
        auto result = planAutoPatch(patch);
        added = result.connectionsAdded;
        benchmark::DoNotOptimize(result);
    }
    state.counters["cables"] = static_cast<double>(added);
}
BENCHMARK(autoPatchFullRack)->Unit(benchmark::kMicrosecond);

void autoPatchFullyWiredRack(benchmark::State& state)
{
    const auto patch = planAutoPatch(fullRack()).patch; // nothing left to add: every check runs and refuses
    for (auto _ : state)
        benchmark::DoNotOptimize(planAutoPatch(patch));
}
BENCHMARK(autoPatchFullyWiredRack)->Unit(benchmark::kMicrosecond);

void diagnoseFullRack(benchmark::State& state)
{
    const auto patch = planAutoPatch(fullRack()).patch;
    // Gives the same fixed reading for whichever output is asked about, so no engine has to run
    // and each pass diagnoses identical input.
    const PatchOutputProbe probe = [](std::uint32_t, std::size_t) { return OutputReading { 0.5f, 1 }; };
    for (auto _ : state)
        benchmark::DoNotOptimize(diagnosePatch(patch, probe));
}
BENCHMARK(diagnoseFullRack)->Unit(benchmark::kMicrosecond);

void inspiration(benchmark::State& state)
{
    const PatchSnapshot current;
    InspireOptions options;
    options.selfPlaying = state.range(0) != 0;
    options.complexity = 2;
    // The seed starts at 1 and moves on with each pass, so the time is an average over many seeds,
    // and a run of the same length goes through the same seeds again.
    std::uint64_t seed = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(planInspiration(current, options, seed++));
}
BENCHMARK(inspiration)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
