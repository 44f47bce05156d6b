// Heap blocks: every engine pool allocates once at construction and never after; the effect
// pools allocate their delay memory in prepare and nothing on the audio path.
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

#include <gtest/gtest.h>

#include <memory>

using namespace kelto::morva;
using kelto::morva::test::AllocationCounter;

namespace
{

// Allocations of constructing one pool, then of driving it on the audio path.
template <class Pool, class Drive>
void expectOneBlockThenNone(const char* name, Drive&& drive)
{
    // Two counts are taken: construction alone in an inner scope, then everything from activation
    // on. The first `prepare` lies between them; the second one, at another rate, is counted and
    // must therefore manage with the memory from construction.
    std::unique_ptr<Pool> pool;
    {
        AllocationCounter counter;
        pool.reset(new Pool());
        // One block for the pool's record, one for the holder made by this test.
        EXPECT_EQ(counter.allocations(), 2u) << name << " allocates its record once";
    }
    pool->prepare(96000.0);
    AllocationCounter counter;
    // The results are ignored, as refusals belong to the count too: the loom pool, for one, takes
    // two ids and turns down a third.
    for (std::uint32_t id = 1; id <= 70; ++id)
        pool->activate(id);
    for (int n = 0; n < 500; ++n)
        drive(*pool, n);
    pool->release(3);
    pool->reset();
    pool->activate(5);
    pool->prepare(44100.0);
    for (int n = 0; n < 500; ++n)
        drive(*pool, n);
    EXPECT_EQ(counter.allocations(), 0u) << name << " allocates nothing after construction";
}

} // namespace

TEST(PoolAllocation, EnginePoolsAllocateOnceAtConstruction)
{
    expectOneBlockThenNone<SpectrumVoicePool>("SpectrumVoicePool", [](auto& p, int n) {
        SpectrumVoiceControls c;
        c.level = 1.0f;
        // Flips on every sample, so a new rising edge comes every second sample.
        c.trigger = n % 2 ? 1.0f : 0.0f;
        for (std::size_t v = 0; v < 4; ++v)
            p.process(1, v, c);
    });
    expectOneBlockThenNone<ResonantBodyPool>("ResonantBodyPool", [](auto& p, int n) {
        ResonantBodyControls c;
        c.audio = static_cast<float>(n % 7);
        c.strum = n % 50 == 0 ? 1.0f : 0.0f;
        p.process(1, c);
    });
    expectOneBlockThenNone<ParticleLoomPool>("ParticleLoomPool", [](auto& p, int n) {
        ParticleLoomControls c;
        c.left = static_cast<float>(n % 5);
        // Gives 0, 1 and 2 from samples 0, 200 and 400, so the erasing of the recording on a
        // medium change falls inside the count.
        c.media = n / 200;
        p.process(1, c);
    });
    expectOneBlockThenNone<TidalFunctionPool>("TidalFunctionPool", [](auto& p, int n) {
        TidalFunctionControls c;
        c.clock = n % 20 < 10 ? 1.0f : 0.0f;
        // Unpatched up to sample 250 and patched after it, so both ways of clocking are driven.
        c.clockPatched = n > 250;
        p.process(1, c);
    });
    expectOneBlockThenNone<ChanceGardenPool>("ChanceGardenPool", [](auto& p, int n) {
        ChanceGardenControls c;
        c.tClock = n % 20 < 10 ? 1.0f : 0.0f;
        c.tClockPatched = 1;
        p.process(1, c);
    });
    expectOneBlockThenNone<VectorFoldPool>("VectorFoldPool", [](auto& p, int n) {
        VectorFoldControls c;
        c.carrier = static_cast<float>(n % 9) - 4.0f;
        p.process(1, c);
    });
    expectOneBlockThenNone<GranularFieldPool>("GranularFieldPool", [](auto& p, int n) {
        GranularFieldControls c;
        c.left = static_cast<float>(n % 9) - 4.0f;
        c.quality = n / 200;
        p.process(1, c);
    });
    expectOneBlockThenNone<GrainCitadelPool>("GrainCitadelPool", [](auto& p, int n) {
        std::array<float, 32> parameters{};
        // High for the first half of every 100 samples, which gives five pulses in a run of 500.
        parameters[23] = n % 100 < 50 ? 1.0f : 0.0f;
        GrainCitadelInputs in;
        in.left = static_cast<float>(n % 9) - 4.0f;
        // Each sample is a block of its own here, so the work at the start and end of a block runs
        // 500 times in each drive loop.
        p.beginBlock();
        p.process(1, parameters, in);
        // Both requests are made inside an open block and well before the end, so work that they
        // put off to later samples is counted as well.
        if (n == 100)
            p.request(1, GrainCitadelAction::reload);
        if (n == 200)
            p.restoreBanks(1, nullptr, 3);
        p.endBlock();
        (void)p.reading(1);
    });
}

TEST(PoolAllocation, EffectPoolsAllocateTheirDelayMemoryInPrepareOnly)
{
    std::unique_ptr<PowerEffectPool> power;
    std::unique_ptr<ModulationEffectPool> modulation;
    {
        // The scopes give each stage a count of its own, so the blocks allocated by one stage do
        // not show up in the next.
        AllocationCounter counter;
        power = std::make_unique<PowerEffectPool>();
        modulation = std::make_unique<ModulationEffectPool>();
        // The two holders made here and one record each; no delay memory yet.
        EXPECT_EQ(counter.allocations(), 4u);
    }
    {
        AllocationCounter counter;
        power->prepare(48000.0);
        modulation->prepare(48000.0);
        // That is 16 + 56 + 24 = 96 blocks for both pools together, so a ring added to either of
        // them changes this number.
        EXPECT_EQ(counter.allocations(), 4u * 4u + 4u * 14u + 12u * 2u) << "one block per delay ring";
    }
    {
        AllocationCounter counter;
        power->prepare(48000.0);
        modulation->prepare(48000.0);
        EXPECT_EQ(counter.allocations(), 0u) << "the same rate keeps the rings";
    }
    AllocationCounter counter;
    std::array<float, 32> parameters{};
    PowerEffectInputs inputs;
    // The number of the type serves as the module id, so the `process` calls below must name the
    // same pair of type and id.
    for (ModuleType type : {ModuleType::echoAtlas, ModuleType::aetherVault, ModuleType::triadFurnace})
        power->activate(type, static_cast<std::uint32_t>(type));
    for (ModuleType type : {ModuleType::chromeCurrent, ModuleType::velvetChoir, ModuleType::driftEnsemble})
        modulation->activate(type, static_cast<std::uint32_t>(type));
    for (int n = 0; n < 256; ++n)
    {
        power->beginBlock();
        modulation->beginBlock();
        // Knob and input repeat every 3 and 5 samples, so their 15 pairings recur throughout the
        // 256 samples.
        parameters[0] = static_cast<float>(n % 3);
        inputs.inputs[0] = static_cast<float>(n % 5);
        for (ModuleType type : {ModuleType::echoAtlas, ModuleType::aetherVault, ModuleType::triadFurnace})
            power->process(type, static_cast<std::uint32_t>(type), parameters, inputs);
        for (ModuleType type : {ModuleType::chromeCurrent, ModuleType::velvetChoir, ModuleType::driftEnsemble})
            modulation->process(type, static_cast<std::uint32_t>(type), parameters, inputs);
        power->endBlock();
        modulation->endBlock();
        (void)power->reading(92);
        (void)modulation->reading(95);
    }
    // Release and reset still belong to this count: giving modules up must not allocate either.
    power->release(91);
    modulation->release(94);
    power->reset();
    modulation->reset();
    EXPECT_EQ(counter.allocations(), 0u);
}
