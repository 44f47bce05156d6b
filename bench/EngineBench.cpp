// Rack engine benchmarks: construction and prepare, memory footprint, the default patch at 48 kHz in
// 64-sample blocks with 1 and 8 held voices, and the cost of each module type built so far.
#include "engine/RackEngine.h"
#include "support/AllocationCounter.h"
#include "support/RackHarness.h"

#include <benchmark/benchmark.h>

#include <memory>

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

void DefaultPatch(benchmark::State& state)
{
    RackHarness rack(rate);
    rack.buildDefaultPatch();
    const auto voices = static_cast<int>(state.range(0));
    for (int v = 0; v < voices; ++v)
        rack.noteOn(static_cast<std::uint8_t>(48 + 3 * v));
    rack.setParameter(test::defaultPatch::midiCv, 0, static_cast<float>(voices));
    rack.renderBlock(block);
    std::size_t samples = 0;
    for (auto _ : state)
    {
        rack.renderBlock(block);
        samples += block;
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(samples) / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(DefaultPatch)->Arg(1)->Arg(8)->ArgName("voices");

// One module of a type fed by the default patch's sources where it has inputs; reports ns per module-sample.
void ModuleType_(benchmark::State& state)
{
    const auto type = static_cast<ModuleType>(state.range(0));
    RackHarness rack(rate);
    rack.add(1, ModuleType::midiCv);
    rack.add(2, ModuleType::lfo);
    rack.add(3, type);
    rack.noteOn(60);
    // Every input of the type gets the LFO's sine; the pitch input of the VCO gets MIDI pitch.
    std::uint32_t cable = 1;
    for (const PortSpec& port : moduleSpec(type).ports)
        if (port.direction == portDirectionInput)
            rack.connect(cable++, 2, 0, 3, port.index);
    rack.renderBlock(block);

    RackHarness empty(rate);
    empty.add(1, ModuleType::midiCv);
    empty.add(2, ModuleType::lfo);
    empty.noteOn(60);

    std::size_t samples = 0;
    for (auto _ : state)
    {
        rack.renderBlock(block);
        samples += block;
    }
    state.counters["ns_per_module_sample"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
    state.SetLabel(std::string(moduleSpec(type).name) + " (with a MIDI POLY CV and an ORBIT LFO)");
}
BENCHMARK(ModuleType_)->DenseRange(0, 10)->ArgName("type");

} // namespace
