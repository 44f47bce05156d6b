// Cost of the sample players (CLIP CELL, SLICE HARBOR, HIT CONSTELLATION): one module driven sample
// by sample through RackEngine::processModule, every channel (every cell) playing a looping or
// retriggered one-second stereo sample. Time per iteration is ns per module-sample; the counter
// ns_per_channel divides it by the channels.
#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace kelto::morva
{
namespace
{

void samplerCost(benchmark::State& state, ModuleType type)
{
    const auto channels = static_cast<std::size_t>(state.range(0));
    test::RackHarness rack { 48000.0 };
    rack.add(1, type);
    RackEngine& engine = rack.engine();
    const std::size_t slot = engine.findModuleSlot(1);
    if (type == ModuleType::clipCell)
        rack.setParameter(1, 4, 1.0f); // loop
    if (type == ModuleType::sliceHarbor)
        rack.setParameter(1, 5, 1.0f);

    std::vector<float> left(48000), right(48000);
    for (std::size_t n = 0; n < left.size(); ++n)
    {
        left[n] = std::sin(0.031f * float(n));
        right[n] = std::sin(0.047f * float(n));
    }
    SamplePlaybackView view { left.data(), right.data(), left.size(), 44100.0, 1, 2 };
    for (std::uint8_t s = 0; s < 8; ++s)
        engine.setSamplePlaybackView(1, s, view);

    PortSignals in {};
    PortSignals out {};
    const std::size_t triggers = type == ModuleType::hitConstellation ? 8 : 1;
    for (std::size_t t = 0; t < triggers; ++t)
    {
        in[t].channelCount = static_cast<std::uint8_t>(type == ModuleType::hitConstellation ? 1 : channels);
        in[t].connected = 1;
    }
    std::size_t n = 0;
    for (auto _ : state)
    {
        const float gate = (n % 24000) < 10 ? 5.0f : 0.0f;
        for (std::size_t t = 0; t < triggers; ++t)
            for (std::size_t c = 0; c < channels; ++c)
                in[t].values[c] = gate;
        engine.processModule(slot, in, out);
        benchmark::DoNotOptimize(out[0].values.data());
        ++n;
    }
    state.counters["ns_per_channel"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(channels),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ClipCell(benchmark::State& state) { samplerCost(state, ModuleType::clipCell); }
void BM_SliceHarbor(benchmark::State& state) { samplerCost(state, ModuleType::sliceHarbor); }
void BM_HitConstellation(benchmark::State& state) { samplerCost(state, ModuleType::hitConstellation); }
BENCHMARK(BM_ClipCell)->Arg(1)->Arg(16)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_SliceHarbor)->Arg(1)->Arg(16)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_HitConstellation)->Arg(1)->Unit(benchmark::kNanosecond);

} // namespace
} // namespace kelto::morva
