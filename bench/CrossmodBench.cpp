// Cross-modulation engine: each algorithm region, the whole algorithm sweep (into the
// vocoder), the frequency shifter, and one VECTOR FOLD module through its pool. The counter
// "x_realtime" is seconds of audio rendered per second of CPU.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engines/VectorFoldPool.h"
#include "engines/crossmod/Modulator.h"

namespace
{

// One block is 96 frames at 96 kHz, so each Process call in the modulator benches renders 1 ms of
// audio.
constexpr double engineRate = 96000.0;
constexpr std::size_t block = 96;

// Left carries 220 Hz and right 1370 Hz, so the two inputs differ. The peak of 20000 stays below
// the 32767 limit of a short, so the casts cannot overflow. A 96-frame block holds 0.22 of a left
// cycle and 1.37 right cycles; the benches reuse that block in every iteration, so the phase
// restarts at each block.
std::vector<crossmod::ShortFrame> sineFrames(std::size_t n)
{
    std::vector<crossmod::ShortFrame> frames(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        frames[i].l = static_cast<short>(20000.0 * std::sin(2.0 * 3.14159265358979 * 220.0 * i / engineRate));
        frames[i].r = static_cast<short>(20000.0 * std::sin(2.0 * 3.14159265358979 * 1370.0 * i / engineRate));
    }
    return frames;
}

// Gives the modulator benches the same drive, timbre, shift and note, so that their results differ
// only by algorithm, carrier shape and what the bench itself changes. Parameters are written after
// Init, through the pointer the modulator hands out; the sweep later writes through the same
// pointer.
std::unique_ptr<crossmod::Modulator> makeModulator(float algorithm, int shape)
{
    auto m = std::make_unique<crossmod::Modulator>();
    m->Init(static_cast<float>(engineRate));
    auto& p = *m->EditableParameters();
    p.drive[0] = 0.7f;
    p.drive[1] = 0.7f;
    p.algorithm = algorithm;
    p.timbre = 0.5f;
    p.shift_amount = 0.8f;
    p.note = 57.0f;
    p.carrier_shape = shape;
    return m;
}

// Call it after the timing loop, when the iteration count is final. The value is seconds of audio,
// and kIsRate divides it by the elapsed time: 1000 iterations of 96 frames at 96000 Hz are 1 s of
// audio, so a run that took 0.01 s reports 100.
void setRealtime(benchmark::State& state, double framesPerIteration, double rate)
{
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * framesPerIteration / rate, benchmark::Counter::kIsRate);
}

// One algorithm region: argument = algorithm x 1000, second argument = carrier shape.
void BM_ModulatorAlgorithm(benchmark::State& state)
{
    // Benchmark arguments are integers, hence the scaling by 1000: 125 becomes 0.125.
    auto modulator = makeModulator(static_cast<float>(state.range(0)) / 1000.0f, static_cast<int>(state.range(1)));
    const auto in = sineFrames(block);
    std::vector<crossmod::ShortFrame> out(block);
    for (auto _ : state)
    {
        modulator->Process(in.data(), out.data(), block);
        benchmark::DoNotOptimize(out.data());
    }
    setRealtime(state, block, engineRate);
}
// Nine points run with shape 0; the last three pair a chosen algorithm value with shapes 1, 3 and
// 2.
BENCHMARK(BM_ModulatorAlgorithm)
    ->ArgNames({"algorithm_x1000", "shape"})
    ->Args({0, 0})
    ->Args({125, 0})
    ->Args({250, 0})
    ->Args({375, 0})
    ->Args({500, 0})
    ->Args({625, 0})
    ->Args({700, 0})
    ->Args({850, 0})
    ->Args({1000, 0})
    ->Args({300, 1})
    ->Args({710, 3})
    ->Args({1000, 2});

// The algorithm control swept from 0 to 1 and back over 200 blocks, through the vocoder.
void BM_ModulatorSweep(benchmark::State& state)
{
    auto modulator = makeModulator(0.0f, static_cast<int>(state.range(0)));
    const auto in = sineFrames(block);
    std::vector<crossmod::ShortFrame> out(block);
    int step = 0;
    for (auto _ : state)
    {
        // A triangle of 400 steps: phase 150 gives 0.75, phase 200 gives 1.0, phase 300 gives 0.5
        // and phase 399 gives 0.005, so the wrap to 0 makes no jump.
        const int phase = step++ % 400;
        modulator->EditableParameters()->algorithm = static_cast<float>(phase < 200 ? phase : 400 - phase) / 200.0f;
        modulator->Process(in.data(), out.data(), block);
        benchmark::DoNotOptimize(out.data());
    }
    setRealtime(state, block, engineRate);
}
BENCHMARK(BM_ModulatorSweep)->ArgName("shape")->Arg(0)->Arg(2);

void BM_FrequencyShifter(benchmark::State& state)
{
    auto modulator = makeModulator(0.0f, static_cast<int>(state.range(0)));
    // This flag is the only difference from an algorithm run at 0. It is set once, before the
    // loop, so the switch is not timed.
    modulator->set_easter_egg(true);
    const auto in = sineFrames(block);
    std::vector<crossmod::ShortFrame> out(block);
    for (auto _ : state)
    {
        modulator->Process(in.data(), out.data(), block);
        benchmark::DoNotOptimize(out.data());
    }
    setRealtime(state, block, engineRate);
}
BENCHMARK(BM_FrequencyShifter)->ArgName("shape")->Arg(0)->Arg(1);

// One module through the pool at a 48 kHz host, 480 host samples per iteration, sweeping the
// ALGORITHM knob across its range (vocoder included).
void BM_VectorFoldPool(benchmark::State& state)
{
    using namespace kelto::morva;
    auto pool = std::make_unique<VectorFoldPool>();
    pool->prepare(48000.0);
    pool->activate(1);
    constexpr int samplesPerIteration = 480;
    // Runs on across iterations, so the sines and the knob sweep continue instead of restarting
    // every 480 samples.
    long long n = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < samplesPerIteration; ++i, ++n)
        {
            VectorFoldControls c;
            // About 229 Hz here and 1299 Hz for the modulator at 48 kHz. Both sines are computed
            // inside the timed loop and count towards the result.
            c.carrier = 3.0f * static_cast<float>(std::sin(0.03 * static_cast<double>(n)));
            c.modulator = 3.0f * static_cast<float>(std::sin(0.17 * static_cast<double>(n)));
            // Steps from 0 to 8 by 0.5, each value held for 4800 samples (ten iterations); n =
            // 24000 gives step 5, so 2.5. All 17 steps take 170 iterations, and then the knob
            // drops back to 0.
            c.algorithm = static_cast<float>((n / 4800) % 17) * 0.5f;
            c.timbre = 0.5f;
            c.carrierDrive = 0.7f;
            c.modulatorDrive = 0.7f;
            c.level = 1.0f;
            benchmark::DoNotOptimize(pool->process(1, c));
        }
    }
    // Uses the host rate, not engineRate: 480 samples are 10 ms of audio per iteration.
    setRealtime(state, samplesPerIteration, 48000.0);
}
BENCHMARK(BM_VectorFoldPool);

} // namespace
