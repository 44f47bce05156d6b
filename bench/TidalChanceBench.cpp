// Slope generator and random generators: the engines alone (one-sample renders, as the pools
// call them), then each TIDAL FUNCTION ramp mode x output mode x range and each CHANCE GARDEN
// gate model through their pools, one module, one host sample per call at 48 kHz. The counter
// "x_realtime" is seconds of audio rendered per second of CPU.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "engines/ChanceGardenPool.h"
#include "engines/TidalFunctionPool.h"
#include "engines/chance/TGenerator.h"
#include "engines/chance/XYGenerator.h"
#include "engines/tidal/PolySlopeGenerator.h"

namespace
{

using namespace kelto::morva;

constexpr double hostRate = 48000.0;
// One benchmark iteration renders 480 samples, 10 ms of audio at hostRate, so the cost of the
// outer loop is spread over many one-sample calls. setRealtime multiplies by this number, so every
// timed loop here must render exactly this many samples per iteration.
constexpr int samplesPerIteration = 480;

// Square-wave gate of a given period in samples, without a division per sample.
struct GateSource
{
    // Must be positive: with zero or less, position never meets it and is never wrapped.
    int period;
    int position = 0;

    // Returns the level for the current sample, then advances. With period 24000, positions 0 to
    // 11999 are high and 12000 to 23999 low, so the gate starts high and rises twice a second at
    // 48 kHz. An odd period gives the extra sample to the low part.
    bool next() noexcept
    {
        const bool high = position < period / 2;
        if (++position == period)
            position = 0;
        return high;
    }
};

// Call it after the timed loop, when state.iterations() holds the full count. For example, 1000
// iterations are 480000 samples, or 10 s of audio; rendered in 0.05 s they give 200.
void setRealtime(benchmark::State& state)
{
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * samplesPerIteration / hostRate, benchmark::Counter::kIsRate);
}

// args: ramp mode, output mode, range
void SlopeGeneratorEngine(benchmark::State& state)
{
    auto generator = std::make_unique<tidal::PolySlopeGenerator>();
    generator->Init();
    const auto ramp = static_cast<tidal::RampMode>(state.range(0));
    const auto output = static_cast<tidal::OutputMode>(state.range(1));
    const auto range = static_cast<tidal::Range>(state.range(2));
    // The engine takes cycles per sample, not hertz: 220 / 48000 is about 0.0046. At 2 Hz a cycle
    // lasts 24000 samples, the same as the trigger period below.
    const float frequency = (range == tidal::RANGE_AUDIO ? 220.0f : 2.0f) / static_cast<float>(hostRate);
    std::uint8_t previous = 0;
    GateSource trigger{24000};
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < samplesPerIteration; ++i)
        {
            // The flags of the last sample go back in with the new level, so previous must outlive
            // the loop body; resetting it per sample would lose the gate's history.
            previous = tidal::ExtractGateFlags(previous, trigger.next());
            tidal::PolySlopeGenerator::OutputSample out;
            generator->Render(ramp, output, range, frequency, 0.4f, 0.6f, 0.7f, 0.8f, &previous, nullptr, &out, 1);
            // Summing outputs into sink, which DoNotOptimize then exposes, keeps the compiler from
            // dropping the renders.
            sink += out.channel[0] + out.channel[3];
        }
        benchmark::DoNotOptimize(sink);
    }
    setRealtime(state);
}
BENCHMARK(SlopeGeneratorEngine)->ArgNames({"ramp", "output", "range"})->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}, {0, 1}});

// The gate and voltage generators of one module, one sample per call.
void RandomGeneratorsEngine(benchmark::State& state)
{
    // Keeps the random state, the stream and both generators in one heap object, so the addresses
    // handed to the Init calls stay valid for the whole run. The fixed 12345 starts every run from
    // the same state.
    struct Engines
    {
        std::uint32_t state = 12345;
        chance::RandomStream stream;
        chance::TGenerator gates;
        chance::XYGenerator voltages;
    };
    auto e = std::make_unique<Engines>();
    e->stream.Init(&e->state);
    e->gates.Init(&e->stream, static_cast<float>(hostRate));
    e->voltages.Init(&e->stream, static_cast<float>(hostRate));
    e->gates.model = static_cast<std::int32_t>(state.range(0));
    e->gates.rate = 24.0f;
    e->gates.pulse_width_mean = 0.5f;
    e->gates.sequence.loop_repeat = 0.3f;
    // Initialised by position, so the values depend on the member order of GroupSettings; check
    // them whenever that struct changes.
    chance::GroupSettings x{chance::CONTROL_MODE_IDENTICAL, 2, false, 0.0f, 0.6f, 0.4f, 0.8f, 0.3f, 1, 8, {1, 1}};
    chance::GroupSettings y = x;
    y.loop_repeat = 0.0f;
    y.length = 1;
    y.ratio = {1, 2};
    std::uint8_t clock = 0;
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < samplesPerIteration; ++i)
        {
            float external = 0.0f, master = 0.0f, slave1 = 0.0f, slave2 = 0.0f;
            // Both Process calls get the same ramps, reset and clock, gates first, so whatever the
            // gate generator writes through these pointers reaches the voltage generator within
            // the same sample. The locals start afresh each sample, so nothing carries over
            // through them.
            const chance::Ramps ramps{&external, &master, {&slave1, &slave2}};
            bool reset = false;
            bool gates[2];
            float out[4];
            e->gates.Process(false, &reset, &clock, ramps, gates, 1);
            e->voltages.Process(chance::CLOCK_SOURCE_T1_T2_T3, x, y, &reset, &clock, ramps, out, 1);
            sink += out[0] + out[3] + (gates[0] ? 1.0f : 0.0f);
        }
        benchmark::DoNotOptimize(sink);
    }
    setRealtime(state);
}
BENCHMARK(RandomGeneratorsEngine)->ArgName("model")->DenseRange(0, 6);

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
    // The same 220 and 2 as in SlopeGeneratorEngine, but not divided by the host rate.
    c.rate = c.range != 0 ? 220.0f : 2.0f;
    c.pitchAmount = 1.0f;
    c.slope = 0.4f;
    c.shape = 0.6f;
    c.smoothness = 0.7f;
    c.shift = 0.8f;
    c.level = 0.8f;
    c.clockRatio = 11;
    GateSource trigger{24000};
    // Ten rises a second, five for each trigger. The clock runs in the unclocked cases too, so its
    // cost is the same in all of them.
    GateSource clock{4800};
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < samplesPerIteration; ++i)
        {
            c.trigger = trigger.next() ? 0.5f : 0.0f;
            c.clock = clock.next() ? 0.5f : 0.0f;
            const auto out = pool->process(1, c);
            sink += out[0] + out[3];
        }
        benchmark::DoNotOptimize(sink);
    }
    setRealtime(state);
}

// Registers 3 x 4 x 2 = 24 unclocked cases and two clocked ones, 26 in all; a full product with
// the clocked flag would make 48.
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
    // Eight rises a second, generated whether or not the case marks the clock as patched.
    GateSource xClock{6000};
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < samplesPerIteration; ++i)
        {
            c.xClock = xClock.next() ? 0.5f : 0.0f;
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
        // The controls stay constant and no gate source runs, so the loop times little besides the
        // pool's process call.
        for (int i = 0; i < samplesPerIteration; ++i)
            sink += pool->process(1, c)[3];
        benchmark::DoNotOptimize(sink);
    }
    setRealtime(state);
}
BENCHMARK(ChanceGardenGliding);

} // namespace
