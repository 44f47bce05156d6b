// Cost of the fast approximations against std:: per value: plain float and four vector lanes.
#include "dsp/FastMath.h"
#include "dsp/SimdLanes.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace
{

using namespace kelto::morva;

// Has to stay a multiple of fast::laneCount, because perLanes loads and stores whole vectors and
// would otherwise run past the end of its arrays.
constexpr std::size_t valueCount = 256;

// valueCount inputs spread over [lo, hi].
std::array<float, valueCount> inputs(float lo, float hi)
{
    std::array<float, valueCount> x {};
    // Equal steps from lo, with hi itself left out: for -10 to 10 the step is 0.078125 and the
    // last input is 9.921875.
    for (std::size_t i = 0; i < valueCount; ++i)
        x[i] = lo + (hi - lo) * static_cast<float>(i) / valueCount;
    return x;
}

// The type of fn is a template parameter, so each lambda gets its own instantiation and its call
// can be inlined instead of being timed as an indirect call.
template <typename Fn>
void perValue(benchmark::State& state, float lo, float hi, Fn fn)
{
    const auto x = inputs(lo, hi);
    std::array<float, valueCount> y {};
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < valueCount; ++i)
            y[i] = fn(x[i]);
        // The results are never read, so without these two calls the compiler could drop the
        // stores and the work behind them.
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(valueCount));
}

template <typename Fn>
void perLanes(benchmark::State& state, float lo, float hi, Fn fn)
{
    const auto x = inputs(lo, hi);
    std::array<float, valueCount> y {};
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < valueCount; i += fast::laneCount)
            fast::storeLanes(fn(fast::loadLanes(x.data() + i)), y.data() + i);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    // Counts values and not vectors, so the items per second compare directly with those of
    // perValue.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(valueCount));
}

using fast::FloatLanes;
BENCHMARK_CAPTURE(perValue, stdExp2, -10.0f, 10.0f, [](float x) { return std::exp2(x); });
BENCHMARK_CAPTURE(perValue, fastExp2, -10.0f, 10.0f, [](float x) { return fast::exp2(x); });
BENCHMARK_CAPTURE(perLanes, fastExp2, -10.0f, 10.0f, [](FloatLanes x) { return fast::exp2(x); });
BENCHMARK_CAPTURE(perValue, stdPow, 0.0f, 1.0f, [](float x) { return std::pow(x, 2.2f); });
BENCHMARK_CAPTURE(perValue, fastPow, 0.0f, 1.0f, [](float x) { return fast::pow(x, 2.2f); });
BENCHMARK_CAPTURE(perLanes, fastPow, 0.0f, 1.0f, [](FloatLanes x) { return fast::pow(x, FloatLanes(2.2f)); });
// The input is in turns, so std::sin needs the factor 2 pi; that multiplication is part of its
// measured cost.
BENCHMARK_CAPTURE(perValue, stdSin, 0.0f, 1.0f, [](float t) { return std::sin(6.2831853f * t); });
BENCHMARK_CAPTURE(perValue, fastSinTurns, 0.0f, 1.0f, [](float t) { return fast::sinTurns(t); });
BENCHMARK_CAPTURE(perLanes, fastSinTurns, 0.0f, 1.0f, [](FloatLanes t) { return fast::sinTurns(t); });
// The upper end of 0.42 keeps the inputs below the pole of tan(pi u) at u = 0.5.
BENCHMARK_CAPTURE(perValue, stdTan, 0.0f, 0.42f, [](float u) { return std::tan(3.14159265f * u); });
BENCHMARK_CAPTURE(perValue, fastTanPi, 0.0f, 0.42f, [](float u) { return fast::tanPi(u); });
BENCHMARK_CAPTURE(perLanes, fastTanPi, 0.0f, 0.42f, [](FloatLanes u) { return fast::tanPi(u); });
BENCHMARK_CAPTURE(perValue, stdTanh, -4.0f, 4.0f, [](float x) { return std::tanh(x); });
BENCHMARK_CAPTURE(perValue, fastTanh, -4.0f, 4.0f, [](float x) { return fast::tanh(x); });
BENCHMARK_CAPTURE(perLanes, fastTanh, -4.0f, 4.0f, [](FloatLanes x) { return fast::tanh(x); });

} // namespace
