// Granular delay texture engine: each recording medium with the densest grains (a trigger every
// 4 frames, long grains, all 32 playing) and in delay mode (plain and pitch-shifted taps), one
// PARTICLE LOOM module through its pool, and the cost of activating a slot (it clears about
// 0.85 MB of buffers and sets up four media). "x_realtime" is seconds of audio per second of
// CPU; "x_block64" is an activation's time over the duration of one 64-sample block at 48 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engines/ParticleLoomPool.h"
#include "engines/loom/Processor.h"

namespace
{

constexpr double engineRate = 48000.0;
constexpr std::size_t block = 12;

struct LoomRig
{
    std::vector<std::uint8_t> recording[3];
    std::vector<std::uint16_t> reverb = std::vector<std::uint16_t>(loom::kReverbBufferSize / 2);
    std::unique_ptr<loom::Processor> processor = std::make_unique<loom::Processor>();
    std::vector<loom::Frame<float>> in = std::vector<loom::Frame<float>>(block);
    std::vector<loom::Frame<float>> out = std::vector<loom::Frame<float>>(block);
    bool freeze[block] = {};
    loom::Parameters parameters{};
    loom::ModulatedParameter density{};
    loom::Processor::MixParameters mix{0.3f, 0.8f, 0.4f, false};
    std::size_t time = 0;

    explicit LoomRig(int media)
    {
        std::uint8_t* segments[3];
        for (int i = 0; i < 3; ++i)
        {
            recording[i].assign(loom::kRecordingBufferSize, 0);
            segments[i] = recording[i].data();
        }
        std::memset(static_cast<void*>(processor.get()), 0, sizeof(loom::Processor));
        processor->Init(segments, reverb.data());
        processor->Configure(media, false);
    }

    void render()
    {
        for (std::size_t i = 0; i < block; ++i, ++time)
        {
            const float x = 0.4f * static_cast<float>(std::sin(0.031 * static_cast<double>(time)) +
                                                      0.3 * std::sin(0.0071 * static_cast<double>(time)));
            in[i] = {x, -x};
        }
        processor->Process(loom::SEED_BUTTON_LATCHED, nullptr, freeze, density, parameters, mix, in.data(),
                           out.data(), block);
    }
};

void setRealtime(benchmark::State& state, double framesPerIteration)
{
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * framesPerIteration /
                                                          engineRate,
                                                      benchmark::Counter::kIsRate);
}

// Densest grains: DENSITY 0 with the rate modulation at its top (a trigger every 4 frames),
// long grains with time and pitch randomised; argument = medium.
void BM_LoomDensestGrains(benchmark::State& state)
{
    LoomRig rig(static_cast<int>(state.range(0)));
    rig.parameters.time = {0.2f, 0.5f, 0.0f, false};
    rig.parameters.size = {0.9f, 0.0f, 0.0f, false};
    rig.parameters.shape = {0.5f, 0.0f, 0.0f, false};
    rig.parameters.pitch = {0.0f, 0.3f, 0.0f, false};
    rig.density = {0.0f, 2.0f};
    for (int i = 0; i < 4000; ++i)
        rig.render();
    for (auto _ : state)
    {
        rig.render();
        benchmark::DoNotOptimize(rig.out.data());
    }
    state.counters["grains"] = static_cast<double>(rig.processor->active_grains());
    setRealtime(state, block);
}
BENCHMARK(BM_LoomDensestGrains)->ArgName("media")->DenseRange(0, 3);

// Delay mode after the mode switch: two tap groups (DENSITY above the middle); second argument
// = pitch in semitones (0 plain taps, 7 pitch-shifted taps).
void BM_LoomDelayMode(benchmark::State& state)
{
    LoomRig rig(static_cast<int>(state.range(0)));
    rig.parameters.time = {0.3f, 0.2f, 0.0f, false};
    rig.parameters.size = {1.0f, 0.0f, 0.0f, false};
    rig.parameters.shape = {0.5f, 0.0f, 0.0f, false};
    rig.parameters.pitch = {static_cast<float>(state.range(1)), 0.0f, 0.0f, false};
    rig.density = {0.56f, 0.0f};
    for (int i = 0; i < 8000; ++i)
        rig.render();
    if (!rig.processor->delay_mode())
        state.SkipWithError("not in delay mode");
    for (auto _ : state)
    {
        rig.render();
        benchmark::DoNotOptimize(rig.out.data());
    }
    setRealtime(state, block);
}
BENCHMARK(BM_LoomDelayMode)->ArgNames({"media", "pitch"})->ArgsProduct({{0, 1, 2, 3}, {0, 7}});

// One module through the pool at a 48 kHz host with dense grains, 480 host samples per iteration.
void BM_ParticleLoomPool(benchmark::State& state)
{
    using namespace kelto::morva;
    auto pool = std::make_unique<ParticleLoomPool>();
    pool->prepare(48000.0);
    pool->activate(1);
    ParticleLoomControls c;
    c.size = 0.9f;
    c.shape = 0.5f;
    c.densityCv = 10.0f;
    c.pitchSpread = 0.3f;
    c.timeSpread = 0.5f;
    c.mix = 0.8f;
    c.reverb = 0.4f;
    c.feedback = 0.3f;
    c.level = 1.0f;
    c.media = static_cast<std::int32_t>(state.range(0));
    constexpr int samplesPerIteration = 480;
    long n = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < samplesPerIteration; ++i, ++n)
        {
            c.left = 3.0f * static_cast<float>(std::sin(0.03 * static_cast<double>(n)));
            c.right = c.left;
            benchmark::DoNotOptimize(pool->process(1, c));
        }
    }
    setRealtime(state, samplesPerIteration);
}
BENCHMARK(BM_ParticleLoomPool)->ArgName("media")->DenseRange(0, 3);

// Activation of a slot: clearing the slot's buffers and setting up the four media.
void BM_ParticleLoomActivation(benchmark::State& state)
{
    using namespace kelto::morva;
    auto pool = std::make_unique<ParticleLoomPool>();
    pool->prepare(48000.0);
    for (auto _ : state)
    {
        pool->activate(1);
        pool->release(1);
    }
    state.counters["x_block64"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 64.0 / 48000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParticleLoomActivation)->Unit(benchmark::kMicrosecond);

} // namespace
