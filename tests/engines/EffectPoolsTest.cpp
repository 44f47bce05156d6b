// Power and modulation effect pools: binding limits per type, smoothing ramps, delay memory
// sized in prepare, and the published readings.
#include "modules/effects/ModulationEffectPool.h"
#include "modules/effects/ModulationVoices.h"
#include "modules/effects/PowerEffectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace kelto::morva;

namespace
{

using Parameters = std::array<float, 32>;

// GoogleTest builds a new fixture for each test, so every test starts with an unprepared pool, no
// bindings, and parameters and inputs at zero. Tests change those members in place, and a value
// set once stays for the later process calls of the same test.
class PowerEffects : public ::testing::Test
{
protected:
    std::unique_ptr<PowerEffectPool> pool = std::make_unique<PowerEffectPool>();
    Parameters parameters{};
    PowerEffectInputs inputs{};
};

class ModulationEffects : public ::testing::Test
{
protected:
    std::unique_ptr<ModulationEffectPool> pool = std::make_unique<ModulationEffectPool>();
    Parameters parameters{};
    PowerEffectInputs inputs{};
};

} // namespace

// Fills one type after another. The four echoAtlas bindings do not use up room for the other two
// types, which shows that the limit is counted per type.
TEST_F(PowerEffects, BindsFourModulesOfEachTypeAndRefusesAFifth)
{
    pool->prepare(48000.0);
    EXPECT_TRUE(pool->activate(ModuleType::echoAtlas, 7));
    EXPECT_TRUE(pool->activate(ModuleType::echoAtlas, 7)) << "the same id binds one slot";
    for (std::uint32_t id = 8; id <= 10; ++id)
        EXPECT_TRUE(pool->activate(ModuleType::echoAtlas, id));
    EXPECT_FALSE(pool->activate(ModuleType::echoAtlas, 11)) << "a fifth ECHO ATLAS";
    for (std::uint32_t id = 20; id < 24; ++id)
    {
        EXPECT_TRUE(pool->activate(ModuleType::aetherVault, id));
        // The offset gives this type ids 30 to 33, so no id is shared with the aetherVault modules
        // 20 to 23.
        EXPECT_TRUE(pool->activate(ModuleType::triadFurnace, id + 10));
    }
    EXPECT_FALSE(pool->activate(ModuleType::aetherVault, 99));
    EXPECT_FALSE(pool->activate(ModuleType::triadFurnace, 99));
    EXPECT_FALSE(pool->activate(ModuleType::chromeCurrent, 50)) << "not a power effect";
    EXPECT_FALSE(pool->activate(ModuleType::vco, 51));
    // Release takes the id alone. Id 11, refused above while ids 7 to 10 held the slots, now fits.
    pool->release(8);
    EXPECT_TRUE(pool->activate(ModuleType::echoAtlas, 11)) << "a released slot is free again";
}

TEST_F(PowerEffects, RefusesModuleIdZero)
{
    EXPECT_FALSE(pool->activate(ModuleType::echoAtlas, 0));
}

// Covers three misses: an id that is not bound, a bound id asked for under another type, and a
// type this pool does not handle. The inputs are non-zero, so the zeros cannot come from a silent
// input.
TEST_F(PowerEffects, UnboundModuleOrWrongTypeGivesZeros)
{
    pool->prepare(48000.0);
    ASSERT_TRUE(pool->activate(ModuleType::echoAtlas, 7));
    inputs.inputs = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::array<float, 8> zeros{};
    EXPECT_EQ(pool->process(ModuleType::echoAtlas, 8, parameters, inputs), zeros);
    EXPECT_EQ(pool->process(ModuleType::aetherVault, 7, parameters, inputs), zeros);
    EXPECT_EQ(pool->process(ModuleType::vco, 7, parameters, inputs), zeros);
}

// At 48000 Hz, 8 ms is 384 samples and 10 ms is 480. The ramp is linear and counted in process
// calls: with 384 samples, call 96 after the change gives 0.25.
TEST_F(PowerEffects, SmoothedParameterRampsOverEightOrTenMilliseconds)
{
    struct Case
    {
        ModuleType type;
        int samples;
    };
    pool->prepare(48000.0);
    for (const Case& c : {Case{ModuleType::echoAtlas, 384}, Case{ModuleType::aetherVault, 480},
                          Case{ModuleType::triadFurnace, 384}})
    {
        ASSERT_TRUE(pool->activate(c.type, 5));
        parameters[0] = 0.0f;
        // The first call after activation takes the parameter as it is, which puts the start of
        // the ramp at exactly 0.
        pool->process(c.type, 5, parameters, inputs);
        EXPECT_EQ(pool->smoothedValue(c.type, 5, 0), 0.0f);
        parameters[0] = 1.0f;
        for (int n = 1; n < c.samples; ++n)
        {
            pool->process(c.type, 5, parameters, inputs);
            ASSERT_NEAR(pool->smoothedValue(c.type, 5, 0), static_cast<float>(n) / c.samples, 1e-6f) << n;
        }
        // The last step must land on the target itself, hence the exact comparison here where the
        // steps before allow 1e-6.
        pool->process(c.type, 5, parameters, inputs);
        EXPECT_EQ(pool->smoothedValue(c.type, 5, 0), 1.0f);
        // Frees id 5 so that the next case can bind it under another type.
        pool->release(5);
    }
}

TEST_F(PowerEffects, FirstSampleAfterActivationTakesParametersWithoutRamp)
{
    pool->prepare(48000.0);
    ASSERT_TRUE(pool->activate(ModuleType::echoAtlas, 3));
    parameters[0] = 0.7f;
    parameters[14] = 0.3f;
    pool->process(ModuleType::echoAtlas, 3, parameters, inputs);
    EXPECT_EQ(pool->smoothedValue(ModuleType::echoAtlas, 3, 0), 0.7f);
    EXPECT_EQ(pool->smoothedValue(ModuleType::echoAtlas, 3, 14), 0.3f);
}

// The second process call leaves parameter 2 at the start of a ramp from 0 to 1. After reset and a
// new activation the first sample must already read 1, which fails if any of the old ramp is kept.
TEST_F(PowerEffects, ResetSlotStartsLikeAFreshOne)
{
    pool->prepare(48000.0);
    ASSERT_TRUE(pool->activate(ModuleType::triadFurnace, 3));
    parameters[2] = 0.0f;
    pool->process(ModuleType::triadFurnace, 3, parameters, inputs);
    parameters[2] = 1.0f;
    pool->process(ModuleType::triadFurnace, 3, parameters, inputs);
    pool->endBlock();
    ASSERT_TRUE(pool->reading(3).has_value());
    pool->reset();
    EXPECT_FALSE(pool->reading(3).has_value()) << "reset publishes an all-zero record";
    // Reset also drops the binding, so id 3 gives zeros until it is activated again.
    EXPECT_EQ(pool->process(ModuleType::triadFurnace, 3, parameters, inputs), (std::array<float, 8>{}));
    ASSERT_TRUE(pool->activate(ModuleType::triadFurnace, 3));
    pool->process(ModuleType::triadFurnace, 3, parameters, inputs);
    EXPECT_EQ(pool->smoothedValue(ModuleType::triadFurnace, 3, 2), 1.0f) << "no ramp left over from before";
    for (std::uint32_t id = 4; id < 7; ++id)
        EXPECT_TRUE(pool->activate(ModuleType::triadFurnace, id)) << "all four slots free again";
}

// A reading needs a binding, at least one process call and an endBlock to publish it. Release
// takes the reading away at once, with no further endBlock.
TEST_F(PowerEffects, PublishesOnlySlotsThatHaveProcessed)
{
    pool->prepare(48000.0);
    ASSERT_TRUE(pool->activate(ModuleType::aetherVault, 12));
    pool->beginBlock();
    pool->endBlock();
    EXPECT_FALSE(pool->reading(12).has_value()) << "activated but not yet processed";
    pool->beginBlock();
    pool->process(ModuleType::aetherVault, 12, parameters, inputs);
    pool->endBlock();
    const auto reading = pool->reading(12);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->moduleId, 12u);
    // The record holds the type as a plain number; 92 is the one for aetherVault.
    EXPECT_EQ(reading->type, 92);
    pool->release(12);
    EXPECT_FALSE(pool->reading(12).has_value());
    EXPECT_FALSE(pool->reading(0).has_value());
}

TEST_F(PowerEffects, PrepareSizesDelayMemoryForTheRateAndKeepsBindings)
{
    EXPECT_EQ(pool->sampleRate(), 44100.0);
    EXPECT_EQ(pool->delayMemoryBytes(), 0u) << "no delay memory before prepare";
    // Binding works before prepare, while there is no delay memory yet.
    ASSERT_TRUE(pool->activate(ModuleType::echoAtlas, 4));
    for (double rate : {8000.0, 44100.0, 96000.0, 1.0e9})
    {
        pool->prepare(rate);
        // Repeats the pool's upper limit on the local copy, so that the sizes expected for 1.0e9
        // are those of 384000.
        rate = std::min(rate, 384000.0);
        // At 8000 Hz this is 16800 samples plus 8, so 16808 floats for one echo line.
        const auto echo = static_cast<std::size_t>(std::ceil(2.1 * rate)) + 8;
        const auto line = static_cast<std::size_t>(std::floor(0.2 * rate)) + 16;
        const auto predelay = static_cast<std::size_t>(std::floor(0.205 * rate)) + 16;
        const auto diffuser = static_cast<std::size_t>(std::floor(0.04 * rate)) + 16;
        // The outer fours are the slots per type. Memory is expected for all of them although a
        // single module is bound here, so activating a module later needs no change in size.
        const std::size_t floats = 4 * (4 * echo) + 4 * (8 * line + 2 * predelay + 4 * diffuser);
        EXPECT_EQ(pool->delayMemoryBytes(), floats * sizeof(float)) << "rate " << rate;
        EXPECT_TRUE(pool->activate(ModuleType::echoAtlas, 4));
        for (std::uint32_t id = 5; id < 8; ++id)
            EXPECT_TRUE(pool->activate(ModuleType::echoAtlas, id));
        EXPECT_FALSE(pool->activate(ModuleType::echoAtlas, 9)) << "the binding of 4 survived prepare";
        // Leaves id 4 as the only binding for the next rate.
        for (std::uint32_t id = 5; id < 8; ++id)
            pool->release(id);
    }
    EXPECT_EQ(pool->sampleRate(), 384000.0);
    // Not a number falls back to the default of 44100, not to the 384000 stored just before.
    pool->prepare(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(pool->sampleRate(), 44100.0);
}

// The not-a-number on input 0 stays there for the whole test, so the finite checks at both rates
// run with it present while input 1 swings between -30 and 30. Before prepare the output must be
// exactly zero.
TEST_F(PowerEffects, SilentBeforePrepareAndFiniteAfter)
{
    ASSERT_TRUE(pool->activate(ModuleType::echoAtlas, 1));
    inputs.inputs[0] = std::numeric_limits<float>::quiet_NaN();
    for (float x : pool->process(ModuleType::echoAtlas, 1, parameters, inputs))
        EXPECT_EQ(x, 0.0f);
    for (double rate : {8000.0, 96000.0})
    {
        pool->prepare(rate);
        for (ModuleType type : {ModuleType::echoAtlas, ModuleType::aetherVault, ModuleType::triadFurnace})
        {
            ASSERT_TRUE(pool->activate(type, 2));
            for (int n = 0; n < 500; ++n)
            {
                inputs.inputs[1] = std::sin(0.01f * n) * 30.0f;
                for (float x : pool->process(type, 2, parameters, inputs))
                    ASSERT_TRUE(std::isfinite(x));
            }
            pool->release(2);
        }
    }
}

// The filter has 33 taps with the centre at index 16. Taps an even distance from the centre must
// be exactly zero: index 14 (m = -2) is checked, index 15 (m = -1) is not. The sum of 1 keeps a
// constant signal at its level.
TEST_F(PowerEffects, HalfBandCoefficientsAreSymmetricNormalisedWithZeroEvenTaps)
{
    const auto& h = pool->halfBandCoefficients();
    double sum = 0.0;
    for (std::size_t n = 0; n < 33; ++n)
    {
        sum += h[n];
        EXPECT_EQ(h[n], h[32 - n]) << n;
        const int m = static_cast<int>(n) - 16;
        if (m != 0 && m % 2 == 0)
        {
            EXPECT_EQ(h[n], 0.0) << n;
        }
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_NEAR(h[16], 0.5, 0.01);
    // The tap next to the centre of an ideal half-band filter is 1/pi, about 0.318.
    EXPECT_GT(h[15], 0.3);
}

// The three types draw on one set of twelve slots, but each may take only four. The fifth
// chromeCurrent is refused with eight slots still free, and the other two types then fill those
// eight.
TEST_F(ModulationEffects, AtMostFourPerTypeAmongTwelveSharedSlots)
{
    pool->prepare(48000.0);
    for (std::uint32_t id = 1; id <= 4; ++id)
        EXPECT_TRUE(pool->activate(ModuleType::chromeCurrent, id));
    EXPECT_FALSE(pool->activate(ModuleType::chromeCurrent, 5)) << "a fifth CHROME CURRENT with free slots left";
    for (std::uint32_t id = 11; id <= 14; ++id)
    {
        EXPECT_TRUE(pool->activate(ModuleType::velvetChoir, id));
        EXPECT_TRUE(pool->activate(ModuleType::driftEnsemble, id + 10));
    }
    for (std::size_t s = 0; s < ModulationEffectPool::slotCount; ++s)
        EXPECT_NE(pool->slotType(s), detail::freeModulationType) << "slot " << s;
    EXPECT_FALSE(pool->activate(ModuleType::echoAtlas, 40));
    EXPECT_FALSE(pool->activate(ModuleType::driftEnsemble, 0));
}

// An id can be bound under one type at a time. Asking again with the same type succeeds, another
// type is refused, and processing under that other type gives zeros.
TEST_F(ModulationEffects, IdHeldByAnotherTypeIsRefused)
{
    ASSERT_TRUE(pool->activate(ModuleType::velvetChoir, 9));
    EXPECT_TRUE(pool->activate(ModuleType::velvetChoir, 9));
    EXPECT_FALSE(pool->activate(ModuleType::chromeCurrent, 9));
    const std::array<float, 8> zeros{};
    pool->prepare(48000.0);
    EXPECT_EQ(pool->process(ModuleType::chromeCurrent, 9, parameters, inputs), zeros);
}

// Slots are handed out from the lowest index whatever the type: driftEnsemble takes slot 0 and
// velvetChoir slot 1. Once id 3 is released, chromeCurrent moves into slot 0.
TEST_F(ModulationEffects, ReleaseAndResetFreeSlotsToTheirStartValues)
{
    pool->prepare(48000.0);
    ASSERT_TRUE(pool->activate(ModuleType::driftEnsemble, 3));
    ASSERT_TRUE(pool->activate(ModuleType::velvetChoir, 4));
    EXPECT_EQ(pool->slotModuleId(0), 3u);
    EXPECT_EQ(pool->slotType(0), 96);
    pool->beginBlock();
    pool->process(ModuleType::driftEnsemble, 3, parameters, inputs);
    pool->endBlock();
    ASSERT_TRUE(pool->reading(3).has_value());
    EXPECT_EQ(pool->reading(3)->type, 96);
    pool->release(3);
    EXPECT_EQ(pool->slotModuleId(0), 0u);
    EXPECT_EQ(pool->slotType(0), detail::freeModulationType);
    // Gone straight after release, without waiting for another endBlock.
    EXPECT_FALSE(pool->reading(3).has_value());
    EXPECT_TRUE(pool->activate(ModuleType::chromeCurrent, 6));
    EXPECT_EQ(pool->slotModuleId(0), 6u) << "first free slot in slot order";
    pool->reset();
    for (std::size_t s = 0; s < ModulationEffectPool::slotCount; ++s)
    {
        EXPECT_EQ(pool->slotModuleId(s), 0u);
        EXPECT_EQ(pool->slotType(s), detail::freeModulationType);
    }
}

// Ten milliseconds at 44100 Hz are 441 samples. The loop makes 440 calls, which must still fall
// short of the target, and call 441 must reach it exactly.
TEST_F(ModulationEffects, SmoothingRampsOverTenMillisecondsForEveryType)
{
    pool->prepare(44100.0);
    for (ModuleType type : {ModuleType::chromeCurrent, ModuleType::velvetChoir, ModuleType::driftEnsemble})
    {
        ASSERT_TRUE(pool->activate(type, 8));
        parameters[1] = 0.0f;
        pool->process(type, 8, parameters, inputs);
        parameters[1] = 2.0f;
        for (int n = 1; n < 441; ++n)
            pool->process(type, 8, parameters, inputs);
        EXPECT_LT(pool->smoothedValue(type, 8, 1), 2.0f);
        pool->process(type, 8, parameters, inputs);
        EXPECT_EQ(pool->smoothedValue(type, 8, 1), 2.0f);
        pool->release(8);
    }
}

TEST_F(ModulationEffects, PrepareSizesTwoLinesPerSlot)
{
    EXPECT_EQ(pool->sampleRate(), 44100.0);
    for (double rate : {8000.0, 44100.0, 96000.0, 384000.0})
    {
        pool->prepare(rate);
        // A tenth of a second plus 16 samples: 816 at 8000 Hz. Twelve slots with two such lines
        // make 19584 floats, whether or not a module is bound.
        const auto line = static_cast<std::size_t>(std::ceil(0.1 * rate)) + 16;
        EXPECT_EQ(pool->delayMemoryBytes(), 12 * 2 * line * sizeof(float)) << "rate " << rate;
    }
    // Infinity is treated as no usable rate and gives the default of 44100, not the highest
    // allowed rate.
    pool->prepare(std::numeric_limits<double>::infinity());
    EXPECT_EQ(pool->sampleRate(), 44100.0);
}
