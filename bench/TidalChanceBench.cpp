// Slope generator and random generators: each TIDAL FUNCTION ramp mode x output mode x range
// and each CHANCE GARDEN gate model through their pools, one module, one host sample per call
// at 48 kHz. The counter "x_realtime" is seconds of audio rendered per second of CPU.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "engines/ChanceGardenPool.h"
#include "engines/TidalFunctionPool.h"

namespace
{

using namespace kelto::morva;

constexpr double hostRate = 48000.0;
constexpr int samplesPerIteration = 480;

void setRealtime(benchmark::State& state)
{
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * samplesPerIteration / hostRate, benchmark::Counter::kIsRate);
}

// args: ramp mode, output mode, range, clocked
void TidalFunction(benchmark::State& state)
{
    auto pool = std::make_unique<TidalFunctionPool>();
    pool->prepare(hostRate);
    pool->activate(1);
    TidalFunctionControls c;
    c.mode = static_cast<int>(state.range(0));
    c.outputMode = static_cast<int>(state.range(1));
    c.range = static_cast<int>(state.range(2));
    c.clockPatched = static_cast<std::uint8_t>(state.range(3));
    c.triggerPatched = 1;
    c.rate = c.range != 0 ? 220.0f : 2.0f;
    c.pitchAmount = 1.0f;
    c.slope = 0.4f;
    c.shape = 0.6f;
    c.smoothness = 0.7f;
    c.shift = 0.8f;
    c.level = 0.8f;
    c.clockRatio = 11;
    int n = 0;
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < samplesPerIteration; ++i, ++n)
        {
            c.trigger = (n % 24000) < 12000 ? 0.5f : 0.0f;
            c.clock = (n % 4800) < 2400 ? 0.5f : 0.0f;
            const auto out = pool->process(1, c);
            sink += out[0] + out[3];
        }
        benchmark::DoNotOptimize(sink);
    }
    setRealtime(state);
}

void TidalArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"ramp", "output", "range", "clocked"});
    for (int ramp = 0; ramp < 3; ++ramp)
        for (int output = 0; output < 4; ++output)
            for (int range = 0; range < 2; ++range)
                b->Args({ramp, output, range, 0});
    b->Args({1, 0, 0, 1});
    b->Args({1, 3, 1, 1});
}
BENCHMARK(TidalFunction)->Apply(TidalArguments);

// args: gate model, X clock source external
void ChanceGarden(benchmark::State& state)
{
    auto pool = std::make_unique<ChanceGardenPool>();
    pool->prepare(hostRate);
    pool->activate(1);
    ChanceGardenControls c;
    c.model = static_cast<int>(state.range(0));
    c.xClockPatched = static_cast<std::uint8_t>(state.range(1));
    c.rate = 24.0f;
    c.range = 1;
    c.bias = 0.4f;
    c.jitter = 0.3f;
    c.pulseWidth = 0.5f;
    c.spread = 0.6f;
    c.steps = 0.8f;
    c.loopRepeat = 0.3f;
    c.level = 0.8f;
    c.length = 8;
    c.scale = 1;
    int n = 0;
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < samplesPerIteration; ++i, ++n)
        {
            c.xClock = (n % 6000) < 3000 ? 0.5f : 0.0f;
            const auto out = pool->process(1, c);
            sink += out[0] + out[3] + out[6];
        }
        benchmark::DoNotOptimize(sink);
    }
    setRealtime(state);
}
BENCHMARK(ChanceGarden)->ArgNames({"model", "xclock"})->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}});

// A gliding CHANCE GARDEN (steps below 0.5 runs the lag processor every sample).
void ChanceGardenGliding(benchmark::State& state)
{
    auto pool = std::make_unique<ChanceGardenPool>();
    pool->prepare(hostRate);
    pool->activate(1);
    ChanceGardenControls c;
    c.rate = 24.0f;
    c.range = 1;
    c.bias = 0.5f;
    c.spread = 0.6f;
    c.steps = 0.1f;
    c.level = 1.0f;
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < samplesPerIteration; ++i)
            sink += pool->process(1, c)[3];
        benchmark::DoNotOptimize(sink);
    }
    setRealtime(state);
}
BENCHMARK(ChanceGardenGliding);

} // namespace
