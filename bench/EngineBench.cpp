// Rack engine benchmarks: construction and prepare, memory footprint, the default patch at 48 kHz in
// 64-sample blocks with 1 to 16 held voices (on the AVX2 copy and on four lanes), and the cost of each
// module type built so far.
#include "DefaultPatchBenchSupport.h"
#include "engine/RackEngine.h"
#include "support/AllocationCounter.h"
#include "support/RackHarness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace
{

using namespace kelto::morva;
using test::RackHarness;

constexpr double rate = 48000.0;
constexpr std::size_t block = 64;

void EngineConstruction(benchmark::State& state)
{
    (void) prismWaveBank();
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        test::AllocationCounter counter;
        auto engine = std::make_unique<RackEngine>();
        benchmark::DoNotOptimize(engine.get());
        bytes = counter.bytes();
    }
    state.counters["heap_bytes"] = static_cast<double>(bytes);
    state.counters["engine_object_bytes"] = static_cast<double>(sizeof(RackEngine));
    state.counters["slot_bytes"] = static_cast<double>(sizeof(ModuleSlot));
}
BENCHMARK(EngineConstruction)->Unit(benchmark::kMillisecond);

void EnginePrepare(benchmark::State& state)
{
    RackHarness rack(rate);
    rack.buildDefaultPatch();
    double r = 44100.0;
    for (auto _ : state)
    {
        rack.engine().prepare(r);
        r = r == 44100.0 ? 48000.0 : 44100.0;
    }
}
BENCHMARK(EnginePrepare)->Unit(benchmark::kMicrosecond);

// The default patch with state.range(0) held voices, on the AVX2 copy of the module processing where
// the CPU has it (`wide`) or on the four-lane build, with the output meters running (as while the
// editor shows them) or not, or running for half the modules: those of even ids are out of view; in
// runs of samples where the rack allows it (one voice), or sample by sample.
void defaultPatch(benchmark::State& state, bool wide, bool metered = true, bool halfInView = false, bool runs = true)
{
    RackHarness rack(rate);
    rack.engine().useWideLanes(wide);
    rack.engine().useRuns(runs);
    rack.engine().setMetering(metered);
    rack.buildDefaultPatch();
    for (std::uint32_t id = 2; halfInView && id <= 8; id += 2)
        rack.engine().setModuleMetered(id, false);
    bench::holdDefaultPatchNotes(rack, static_cast<int>(state.range(0)), block);
    std::size_t samples = 0;
    for (auto _ : state)
    {
        rack.renderBlock(block);
        samples += block;
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(samples) / rate, benchmark::Counter::kIsRate);
}
void DefaultPatch(benchmark::State& state)
{
    defaultPatch(state, true);
}
void DefaultPatchFourLanes(benchmark::State& state)
{
    defaultPatch(state, false);
}
void DefaultPatchEditorClosed(benchmark::State& state)
{
    defaultPatch(state, true, false);
}
void DefaultPatchHalfInView(benchmark::State& state)
{
    defaultPatch(state, true, true, true);
}
void DefaultPatchSampleBySample(benchmark::State& state)
{
    defaultPatch(state, true, true, false, false);
}
BENCHMARK(DefaultPatch)->DenseRange(1, 16)->ArgName("voices");
BENCHMARK(DefaultPatchSampleBySample)->DenseRange(1, 2)->ArgName("voices");
BENCHMARK(DefaultPatchFourLanes)->DenseRange(1, 16)->ArgName("voices");
BENCHMARK(DefaultPatchEditorClosed)->DenseRange(1, 16)->ArgName("voices");
BENCHMARK(DefaultPatchHalfInView)->DenseRange(1, 16)->ArgName("voices");

// Eight modules of a type, every input fed by an ORBIT LFO, beside a MIDI POLY CV holding a note;
// reports the cost of one module for one sample over the same rack without the eight modules.
void ModuleType_(benchmark::State& state)
{
    constexpr int copies = 8;
    const auto type = static_cast<ModuleType>(state.range(0));
    auto build = [&](RackHarness& rack, int count) {
        rack.add(1, ModuleType::midiCv);
        rack.add(2, ModuleType::lfo);
        rack.noteOn(60);
        std::uint32_t cable = 1;
        for (int i = 0; i < count; ++i)
        {
            const auto id = static_cast<std::uint32_t>(10 + i);
            rack.add(id, type);
            for (const PortSpec& port : moduleSpec(type).ports)
                if (port.direction == portDirectionInput)
                    rack.connect(cable++, 2, 0, id, port.index);
        }
        rack.renderBlock(block);
    };
    RackHarness baseline(rate);
    build(baseline, 0);
    RackHarness rack(rate);
    build(rack, copies);

    constexpr int baselineBlocks = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < baselineBlocks; ++i)
        baseline.renderBlock(block);
    const double baselinePerSample =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count()
        / (baselineBlocks * static_cast<double>(block));

    std::size_t samples = 0;
    const auto loopStart = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        rack.renderBlock(block);
        samples += block;
    }
    const double perSample =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - loopStart).count()
        / static_cast<double>(std::max<std::size_t>(samples, 1));
    state.counters["ns_per_module_sample"] = (perSample - baselinePerSample) / copies;
    state.SetLabel(std::string(moduleSpec(type).name));
}
BENCHMARK(ModuleType_)->DenseRange(0, 10)->ArgName("type");

} // namespace
