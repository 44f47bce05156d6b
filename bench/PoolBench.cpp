// Construction and prepare cost of the engine and effect pools, with their heap footprint
// (bytes counter) measured by the allocation counter.
#include "engines/ChanceGardenPool.h"
#include "engines/GrainCitadelPool.h"
#include "engines/GranularFieldPool.h"
#include "engines/ParticleLoomPool.h"
#include "engines/ResonantBodyPool.h"
#include "engines/SpectrumVoicePool.h"
#include "engines/TidalFunctionPool.h"
#include "engines/VectorFoldPool.h"
#include "modules/effects/ModulationEffectPool.h"
#include "modules/effects/PowerEffectPool.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace kelto::morva;
using kelto::morva::test::AllocationCounter;

namespace
{

// Times how long each pool takes to build and to prepare. The construction template builds and
// destroys a pool in every iteration, while the two prepare templates keep one pool for the whole
// run and call prepare at two alternating rates, so no timed call repeats the rate of the one
// before. The combined run holds ten pools at once and prepares each of them at a single rate.
// Byte counts are overwritten in every iteration, and the last one is published after the loop.
template <class Pool>
void constructPool(benchmark::State& state)
{
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        // Starts before make_unique, so the pool object itself is counted along with what its
        // constructor allocates. The count is read while the pool is alive; its destruction at the
        // end of the loop body is still timed.
        AllocationCounter counter;
        auto pool = std::make_unique<Pool>();
        benchmark::DoNotOptimize(pool.get());
        bytes = counter.bytes();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Prepare with every slot bound (each bound slot re-initialises its engine).
template <class Pool>
void prepareEnginePool(benchmark::State& state)
{
    auto pool = std::make_unique<Pool>();
    // Slot ids start at 1, so the last one is slotCount itself. Binding is done once, ahead of the
    // timed loop, and stays out of the result.
    for (std::uint32_t id = 1; id <= Pool::slotCount; ++id)
        pool->activate(id);
    // The index i & 1 goes 0, 1, 0, so the timed calls run at 44.1 kHz, 48 kHz, 44.1 kHz and so
    // on.
    const double rates[] = {44100.0, 48000.0};
    int i = 0;
    for (auto _ : state)
        pool->prepare(rates[i++ & 1]);
}

// The pools are locals here, so their own objects sit on the stack and only the heap memory they
// request reaches the counter, unlike in constructPool. Tearing all ten down at the end of the
// body is part of the time.
void allPoolsConstructAndPrepare(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        AllocationCounter counter;
        SpectrumVoicePool spectrum;
        ResonantBodyPool resonant;
        ParticleLoomPool loom;
        TidalFunctionPool tidal;
        ChanceGardenPool chance;
        VectorFoldPool vector;
        GranularFieldPool granular;
        GrainCitadelPool citadel;
        PowerEffectPool power;
        ModulationEffectPool modulation;
        spectrum.prepare(rate);
        resonant.prepare(rate);
        loom.prepare(rate);
        tidal.prepare(rate);
        chance.prepare(rate);
        vector.prepare(rate);
        granular.prepare(rate);
        citadel.prepare(rate);
        power.prepare(rate);
        modulation.prepare(rate);
        // Read after the last prepare, so memory requested while preparing is included.
        bytes = counter.bytes();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

template <class Pool>
void prepareEffectPool(benchmark::State& state)
{
    auto pool = std::make_unique<Pool>();
    // The rates differ by 1 Hz, for example 48000 and 48001: enough to be a change, yet close
    // enough that both calls do nearly the same work.
    const double rates[] = {static_cast<double>(state.range(0)), static_cast<double>(state.range(0)) + 1.0};
    int i = 0;
    for (auto _ : state)
        pool->prepare(rates[i++ & 1]); // a changed rate re-sizes every ring
    // Belongs to whichever rate was prepared last: the requested one after an odd number of
    // iterations, 1 Hz more after an even number.
    state.counters["delayBytes"] = static_cast<double>(pool->delayMemoryBytes());
}

} // namespace

BENCHMARK_TEMPLATE(constructPool, SpectrumVoicePool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(constructPool, ResonantBodyPool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(constructPool, ParticleLoomPool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(constructPool, TidalFunctionPool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(constructPool, ChanceGardenPool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(constructPool, VectorFoldPool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(constructPool, GranularFieldPool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(constructPool, GrainCitadelPool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(constructPool, PowerEffectPool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(constructPool, ModulationEffectPool)->Unit(benchmark::kMicrosecond);

BENCHMARK_TEMPLATE(prepareEnginePool, SpectrumVoicePool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(prepareEnginePool, ResonantBodyPool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(prepareEnginePool, ParticleLoomPool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(prepareEnginePool, TidalFunctionPool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(prepareEnginePool, ChanceGardenPool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(prepareEnginePool, VectorFoldPool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(prepareEnginePool, GranularFieldPool)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(prepareEnginePool, GrainCitadelPool)->Unit(benchmark::kMicrosecond);

BENCHMARK_TEMPLATE(prepareEffectPool, PowerEffectPool)->Arg(48000)->Arg(384000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(prepareEffectPool, ModulationEffectPool)->Arg(48000)->Arg(384000)->Unit(benchmark::kMillisecond);

BENCHMARK(allPoolsConstructAndPrepare)->Arg(48000)->Arg(384000)->Unit(benchmark::kMillisecond);
