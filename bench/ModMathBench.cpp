// Per-call cost of the shared module math on the audio thread.
#include "modules/shared/HarmonicVoice.h"
#include "modules/shared/PrismWaveLookup.h"
#include "modules/shared/ShapeMath.h"
#include "modules/shared/SidebandVoice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace kelto::morva;

// The sine table is filled and the voice and cache are built before the loop, so the timing covers
// next() alone, with voice and cache kept from one call to the next.
void harmonicVoice16Partials(benchmark::State& state)
{
    auto sine = std::make_unique<HarmonicSine>();
    fillHarmonicSine(*sine);
    HarmonicSpectrumCache cache;
    HarmonicVoice voice;
    HarmonicSettings s { 110.0f, 0.3f, 0.4f, 0.5f, 0.05f, 0.0f, 1.0f, 48000.0f };
    for (auto _ : state) {
        auto r = voice.next(s, 16, 1.0f / 48000.0f, 240, cache, sine.get());
        benchmark::DoNotOptimize(r);
    }
    // One item is one call, so the reported items per second are calls per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(harmonicVoice16Partials);

void sidebandVoice(benchmark::State& state)
{
    auto sine = std::make_unique<HarmonicSine>();
    fillHarmonicSine(*sine);
    auto rate = std::make_unique<SidebandRate>();
    fillSidebandSaturation(*rate);
    setSidebandSampleRate(*rate, 48000.0);
    SidebandVoice voice;
    const SidebandSettings s { 97.0, 103.0, 0.4, 0.3, 0.8, 1.0 };
    double phase = 0.0;
    for (auto _ : state) {
        // A step of 0.02 gives a sine of about 50 calls per cycle, and the wrap keeps phase below
        // 1.
        phase += 0.02;
        if (phase >= 1.0)
            phase -= 1.0;
        const double x = std::sin(6.283185307179586 * phase);
        auto r = voice.next({ x, -x }, s, *rate, *sine, 0.0f);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sidebandVoice);

void functionContourCall(benchmark::State& state)
{
    float t = 0.0f;
    float shape = 0.0f;
    for (auto _ : state) {
        t += 0.001f;
        if (t >= 1.0f)
            t -= 1.0f;
        // shape climbs far more slowly than t: it takes about 23,300 calls to pass 7, some 23
        // sweeps of t, so a long run averages the cost over the whole shape range.
        shape += 0.0003f;
        if (shape > 7.0f)
            shape = 0.0f;
        benchmark::DoNotOptimize(functionContour(t, shape, 0.3f, -0.2f));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(functionContourCall);

void prismWaveCall(benchmark::State& state)
{
    const auto bank = prismWaveBank();
    const PrismShape shape { 0.4f, 0.6f, 0.3f, 0.2f, 3, 4, 0.35f };
    double phase = 0.0;
    for (auto _ : state) {
        // phase is not wrapped here, so prismWave receives a growing value, about 12.3 after 1,000
        // calls.
        phase += 0.0123;
        benchmark::DoNotOptimize(prismWave(*bank, shape, phase));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(prismWaveCall);

} // namespace
