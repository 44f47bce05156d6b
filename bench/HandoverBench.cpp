// Hand-over benchmarks: the largest audio-thread spike, a block that applies a full-replacement graph
// of 64 modules, 256 cables and 2,048 scene records, against a plain block of the same rack and the
// budget of one 64-sample block at 48 kHz (1.333 ms); also an edit graph and a burst of commands.
#include "engine/HandoverFixture.h"
#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{

using namespace kelto::morva;
using test::addCableRecord;
using test::addRecord;
using test::RackHarness;

constexpr double rate = 48000.0;
constexpr int block = 64;
// rate is a double, so this is no integer division.
constexpr double blockBudgetSeconds = block / rate;

// 64 modules of eight plain types, 256 cables, 2,048 scene records over their parameters, a macro
// target per module and 64 bound host controls.
std::unique_ptr<RackGraphState> largestGraph()
{
    // Made on the heap, and the callers copy it into the engine's write buffer, so one graph can
    // be published many times.
    auto graph = std::make_unique<RackGraphState>();
    RackGraphState& g = *graph;
    const ModuleType types[] = { ModuleType::vco, ModuleType::vcf,   ModuleType::vca,          ModuleType::lfo,
                                 ModuleType::mixer, ModuleType::adsr, ModuleType::attenuverter, ModuleType::noise };
    // Ids run from 1 to 64, eight modules of each type; the cables below rely on this numbering.
    for (std::uint32_t i = 0; i < 64; ++i)
        addRecord(g, i + 1, types[i % 8]);
    for (std::uint32_t c = 0; c < 256; ++c)
    {
        const std::uint32_t from = c % 64 + 1;
        // Cable 0 goes from module 1 to module 4, cable 1 from 2 to 11. As 7 and 64 share no
        // factor, each module is the target of four cables and the source of four. 7c + 3 and c
        // never agree modulo 64, so no module feeds itself.
        const std::uint32_t to = (c * 7 + 3) % 64 + 1;
        addCableRecord(g, c + 1, from, 0, to, static_cast<std::uint8_t>(c % 2));
    }
    PerformanceGraph& p = g.performance;
    p.morphEnabled = 1;
    for (std::size_t r = 0; r < performanceSceneRecordCount; ++r)
    {
        const RackGraphModule& m = g.modules[r % 64];
        const auto parameters = moduleSpec(m.type).parameters;
        // The module changes with every record and the parameter after each round of 64: record
        // 130 takes modules[2] and parameter 2, wrapped to the type's parameter count. Each type
        // in the list therefore needs at least one parameter, or the remainder would divide by
        // zero.
        const auto index = static_cast<std::uint8_t>((r / 64) % parameters.size());
        p.sceneRecords[p.sceneRecordCount++] = PerformanceGraphRecord {
            m.moduleId, m.type, index, 255, parameters[index].minimum, parameters[index].maximum };
    }
    // This loop and the next index the modules without wrapping, so their counts must not exceed
    // the 64 modules filled in above.
    for (std::size_t t = 0; t < performanceTargetCount; ++t)
    {
        const RackGraphModule& m = g.modules[t];
        p.targets[p.targetCount++] =
            PerformanceGraphTarget { m.moduleId, m.type, 0, 0.0f, 1.0f, 1.5f, static_cast<std::uint8_t>(t % 8), 255 };
    }
    for (std::size_t s = 0; s < hostControlCount; ++s)
    {
        g.hostControls[s].binding = HostControlBinding { static_cast<std::uint32_t>(s + 1), g.modules[s].type, 0, true,
                                                         0.5f, 1 };
        // Packed from the same 0.5 and 1 that end the binding above, so the two agree.
        g.hostControls[s].valueWord = makeHostValueWord(0.5f, 1);
    }
    return graph;
}

// Loads the graph in an untimed first block, then times only the process call of each iteration.
// The buffers hold 64 floats per channel, so samples must not be larger than block.
void runBlocks(benchmark::State& state, GraphUpdateKind kind, bool publish, int samples = block)
{
    RackHarness rack(rate);
    RackEngine& engine = rack.engine();
    const auto graph = largestGraph();
    engine.graphWriteBuffer() = *graph;
    engine.publishGraphUpdate(GraphUpdateKind::fullReplacement);
    std::vector<float> left(block), right(block);
    // Takes up the first replacement here, so that the runs without publishing time plain blocks
    // from the start.
    engine.process(left.data(), right.data(), block, {}, nullptr, {}, nullptr, nullptr);

    double worst = 0.0;
    double total = 0.0;
    for (auto _ : state)
    {
        // Copying and publishing the graph stay outside the clock, which starts just before
        // process.
        if (publish)
        {
            engine.graphWriteBuffer() = *graph;
            engine.publishGraphUpdate(kind);
        }
        const auto start = std::chrono::steady_clock::now();
        engine.process(left.data(), right.data(), samples, {}, nullptr, {}, nullptr, nullptr);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Counts only because each registration asks for UseManualTime.
        state.SetIterationTime(seconds);
        // The mean would hide a single slow block, so the longest one is kept as well.
        worst = std::max(worst, seconds);
        total += seconds;
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["modules"] = static_cast<double>(engine.activeModuleCount());
    state.counters["cables"] = static_cast<double>(engine.activeCableCount());
    // Mean seconds per block over the budget: 200 us on average reads as 0.15, and 1 would use up
    // the whole block.
    state.counters["budget_fraction_mean"] = total / static_cast<double>(state.iterations()) / blockBudgetSeconds;
    state.counters["budget_fraction_worst"] = worst / blockBudgetSeconds;
}

void FullReplacementBlock(benchmark::State& state)
{
    runBlocks(state, GraphUpdateKind::fullReplacement, true);
}
BENCHMARK(FullReplacementBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The application alone: a block of 0 samples takes the graph and processes nothing.
void FullReplacementApplicationOnly(benchmark::State& state)
{
    runBlocks(state, GraphUpdateKind::fullReplacement, true, 0);
}
BENCHMARK(FullReplacementApplicationOnly)->UseManualTime()->Unit(benchmark::kMicrosecond);

void IdenticalEditBlock(benchmark::State& state)
{
    // Publishes the same graph again as an edit, so its content never differs from what the engine
    // was last given.
    runBlocks(state, GraphUpdateKind::edit, true);
}
BENCHMARK(IdenticalEditBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

void PlainBlockOfTheSameRack(benchmark::State& state)
{
    // With publish false the kind has no effect on the loop.
    runBlocks(state, GraphUpdateKind::edit, false);
}
BENCHMARK(PlainBlockOfTheSameRack)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A burst of 1,000 queued parameter commands drained at block start.
void CommandBurstBlock(benchmark::State& state)
{
    RackHarness rack(rate);
    RackEngine& engine = rack.engine();
    engine.graphWriteBuffer() = *largestGraph();
    engine.publishGraphUpdate(GraphUpdateKind::fullReplacement);
    std::vector<float> left(block), right(block);
    engine.process(left.data(), right.data(), block, {}, nullptr, {}, nullptr, nullptr);
    // Only the module and the value change from command to command; the other fields keep what is
    // set here or their defaults.
    PatchCommand set;
    set.kind = static_cast<std::uint8_t>(PatchCommandKind::setParameter);
    for (auto _ : state)
    {
        // Each module gets 15 or 16 commands with values from 0 to 0.9: command 130 sets module 3
        // to 0. Queueing them is not timed.
        for (std::uint32_t i = 0; i < 1000; ++i)
        {
            set.moduleId = i % 64 + 1;
            set.value = static_cast<float>(i % 10) * 0.1f;
            engine.enqueue(set);
        }
        const auto start = std::chrono::steady_clock::now();
        // The time covers the draining and the block's audio together, so compare it with
        // PlainBlockOfTheSameRack to see the cost of the commands.
        engine.process(left.data(), right.data(), block, {}, nullptr, {}, nullptr, nullptr);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(CommandBurstBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
