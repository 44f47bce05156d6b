// SCOPE: the cost of one scope for one sample at 1 and 16 channels, shown (free running over 1 ms
// screens, so that a frame is published every block) and unshown (its panel out of view). Eight
// scopes fed by the kind sources; the same rack without them is subtracted.
#include "ModuleBenchSupport.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace kelto::morva;
using namespace kelto::morva::bench;
using test::RackHarness;

constexpr std::uint32_t firstScope = 10;
constexpr std::uint8_t timeKnob = 0, modeKnob = 6;

void buildShown(RackHarness& rack, ModuleType type, int channels, int copies)
{
    buildFedByKind(rack, type, channels, copies);
    for (int i = 0; i < copies; ++i)
    {
        rack.setParameter(firstScope + static_cast<std::uint32_t>(i), timeKnob, 0.001f);
        rack.setParameter(firstScope + static_cast<std::uint32_t>(i), modeKnob, 0.0f);
    }
}

void buildUnshown(RackHarness& rack, ModuleType type, int channels, int copies)
{
    buildShown(rack, type, channels, copies);
    for (int i = 0; i < copies; ++i)
        rack.engine().setModuleMetered(firstScope + static_cast<std::uint32_t>(i), false);
}

void ScopeShown(benchmark::State& state)
{
    timeModuleSample(state, ModuleType::scope, static_cast<int>(state.range(0)), buildShown);
}
BENCHMARK(ScopeShown)->Arg(1)->Arg(16)->ArgName("channels");

void ScopeUnshown(benchmark::State& state)
{
    timeModuleSample(state, ModuleType::scope, static_cast<int>(state.range(0)), buildUnshown);
}
BENCHMARK(ScopeUnshown)->Arg(1)->Arg(16)->ArgName("channels");

} // namespace
