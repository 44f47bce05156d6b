// Slot bookkeeping, rates and silence of the eight engine pools, run through one typed fixture.
#include "engines/ChanceGardenPool.h"
#include "engines/GrainCitadelPool.h"
#include "engines/GranularFieldPool.h"
#include "engines/ParticleLoomPool.h"
#include "engines/ResonantBodyPool.h"
#include "engines/SpectrumVoicePool.h"
#include "engines/TidalFunctionPool.h"
#include "engines/VectorFoldPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace kelto::morva;

namespace
{

// Fed to one control of each pool; a pool that let it through would fail the finite checks.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Busy controls for each pool (signal at the audio inputs, gates high, full level), plus a
// non-finite input to show it never leaks out.
template <class Pool>
struct PoolTraits;

// Each specialisation tells the typed tests how many slots its pool has, which extra checks apply,
// and how to play one sample. The run function builds its controls from the sample number n alone,
// so two pools given the same n get the same input. A true startsSilent turns on the exact-zero
// checks, and a true ownRandom turns on the sample-by-sample comparison of two pools.
template <>
struct PoolTraits<SpectrumVoicePool>
{
    static constexpr std::size_t limit = 8;
    static constexpr bool startsSilent = false; // output waits for the first engine block
    static constexpr bool ownRandom = false;    // draws from no shared random state
    static std::vector<float> run(SpectrumVoicePool& pool, std::uint32_t id, int n)
    {
        SpectrumVoiceControls c;
        c.note = 60.0f;
        c.level = 1.0f;
        c.trigger = (n % 100) < 50 ? 1.0f : 0.0f;
        // Present on every sample, unlike the pools whose audio input is not a number at sample 7
        // alone.
        c.timbreCv = nan;
        std::vector<float> out;
        // One sample takes five process calls, one for each value of v, and their outputs are
        // joined into a single list.
        for (std::size_t v = 0; v < 5; ++v)
            for (float x : pool.process(id, v, c))
                out.push_back(x);
        return out;
    }
};

template <>
struct PoolTraits<ResonantBodyPool>
{
    static constexpr std::size_t limit = 4;
    static constexpr bool startsSilent = true; // output waits for the first engine block
    static constexpr bool ownRandom = false;    // draws from no shared random state
    static std::vector<float> run(ResonantBodyPool& pool, std::uint32_t id, int n)
    {
        ResonantBodyControls c;
        // A single bad sample at n = 7. If it got into the pool's stored state, the samples after
        // it would show it.
        c.audio = n == 7 ? nan : std::sin(0.05f * n) * 5.0f;
        c.note = 48.0f;
        c.strum = (n % 200) < 10 ? 1.0f : 0.0f;
        c.level = 1.0f;
        c.polyphony = 4;
        const auto r = pool.process(id, c);
        return {r.begin(), r.end()};
    }
};

template <>
struct PoolTraits<ParticleLoomPool>
{
    static constexpr std::size_t limit = 2;
    static constexpr bool startsSilent = true; // output waits for the first engine block
    static constexpr bool ownRandom = false;    // draws from no shared random state
    static std::vector<float> run(ParticleLoomPool& pool, std::uint32_t id, int n)
    {
        ParticleLoomControls c;
        c.left = std::sin(0.05f * n) * 5.0f;
        // The bad sample goes to the right channel alone; the left stays a plain sine.
        c.right = n == 7 ? nan : c.left;
        c.freeze = (n % 300) < 150 ? 0.6f : 0.0f;
        // Changes every 500 samples, so the 3000-sample test goes through 0 to 5.
        c.media = n / 500;
        c.level = 1.0f;
        const auto r = pool.process(id, c);
        return {r.begin(), r.end()};
    }
};

template <>
struct PoolTraits<TidalFunctionPool>
{
    static constexpr std::size_t limit = 64;
    static constexpr bool startsSilent = false; // output waits for the first engine block
    static constexpr bool ownRandom = true;    // draws from no shared random state
    static std::vector<float> run(TidalFunctionPool& pool, std::uint32_t id, int n)
    {
        TidalFunctionControls c;
        c.trigger = (n % 100) < 50 ? 1.0f : 0.0f;
        // A period of 60 against the trigger's 100, so the two edges meet in changing positions
        // and line up again every 300 samples.
        c.clock = (n % 60) < 30 ? 1.0f : 0.0f;
        // Gives 0 for samples 0 to 399, 1 for 400 to 799, and so on, so both cases run within one
        // test.
        c.clockPatched = (n / 400) % 2;
        c.triggerPatched = 1;
        c.rate = 12000.0f;
        c.pitch = nan;
        c.level = 1.0f;
        // Reaches 9 by the end of the 3000-sample test.
        c.outputMode = n / 300;
        const auto r = pool.process(id, c);
        return {r.begin(), r.end()};
    }
};

template <>
struct PoolTraits<ChanceGardenPool>
{
    static constexpr std::size_t limit = 64;
    static constexpr bool startsSilent = false; // output waits for the first engine block
    static constexpr bool ownRandom = true;    // draws from no shared random state
    static std::vector<float> run(ChanceGardenPool& pool, std::uint32_t id, int n)
    {
        ChanceGardenControls c;
        c.tClock = (n % 40) < 20 ? 1.0f : 0.0f;
        c.xClock = c.tClock;
        // High for one sample at 0, 500, 1000 and so on.
        c.reset = (n % 500) == 0 ? 1.0f : 0.0f;
        c.tClockPatched = c.xClockPatched = c.resetPatched = 1;
        c.rateCv = nan;
        c.level = 1.0f;
        const auto r = pool.process(id, c);
        return {r.begin(), r.end()};
    }
};

template <>
struct PoolTraits<VectorFoldPool>
{
    static constexpr std::size_t limit = 8;
    static constexpr bool startsSilent = true; // output waits for the first engine block
    static constexpr bool ownRandom = false;    // draws from no shared random state
    static std::vector<float> run(VectorFoldPool& pool, std::uint32_t id, int n)
    {
        VectorFoldControls c;
        c.carrier = std::sin(0.05f * n) * 7.0f;
        c.modulator = n == 7 ? nan : std::cos(0.03f * n) * 5.0f;
        c.level = 2.0f;
        c.algorithm = 4.0f;
        const auto r = pool.process(id, c);
        return {r.begin(), r.end()};
    }
};

template <>
struct PoolTraits<GranularFieldPool>
{
    static constexpr std::size_t limit = 2;
    static constexpr bool startsSilent = true; // output waits for the first engine block
    static constexpr bool ownRandom = false;    // draws from no shared random state
    static std::vector<float> run(GranularFieldPool& pool, std::uint32_t id, int n)
    {
        GranularFieldControls c;
        c.left = std::sin(0.05f * n) * 5.0f;
        c.right = n == 7 ? nan : c.left;
        c.trigger = (n % 100) < 50 ? 2.0f : 0.0f;
        // Steps up every 400 samples, from 0 to 7 over the 3000-sample test.
        c.quality = n / 400;
        c.dryWet = 1.0f;
        const auto r = pool.process(id, c);
        return {r.begin(), r.end()};
    }
};

template <>
struct PoolTraits<GrainCitadelPool>
{
    static constexpr std::size_t limit = 2;
    static constexpr bool startsSilent = true; // output waits for the first engine block
    static constexpr bool ownRandom = true;    // draws from no shared random state
    static std::vector<float> run(GrainCitadelPool& pool, std::uint32_t id, int n)
    {
        // Entries not set below stay at zero.
        std::array<float, 32> p{};
        p[5] = 1.0f;  // input gain
        p[10] = 1.0f; // output gain
        p[8] = 1.0f;  // mix
        p[29] = 10.0f;
        p[30] = 1.0f; // random on
        p[23] = (n % 200) < 100 ? 1.0f : 0.0f;
        GrainCitadelInputs in;
        in.left = std::sin(0.05f * n) * 5.0f;
        in.right = n == 7 ? nan : in.left;
        // Marks the right input as connected, the one that carries the bad sample.
        in.rightPatched = 1;
        const GrainCitadelOutput r = pool.process(id, p, in);
        return {r.left, r.right};
    }
};

// Each test runs once per pool type with a new pool of its own. The base class depends on the
// template parameter, so the tests have to reach pool and run through this.
template <class Pool>
class EnginePoolTest : public ::testing::Test
{
protected:
    using Traits = PoolTraits<Pool>;
    std::unique_ptr<Pool> pool = std::make_unique<Pool>();

    // Plays one sample on the fixture's pool. Tests that compare it with a second pool call
    // Traits::run on that one directly.
    std::vector<float> run(std::uint32_t id, int n) { return Traits::run(*pool, id, n); }
};

using AllPools = ::testing::Types<SpectrumVoicePool, ResonantBodyPool, ParticleLoomPool, TidalFunctionPool,
                                  ChanceGardenPool, VectorFoldPool, GranularFieldPool, GrainCitadelPool>;
TYPED_TEST_SUITE(EnginePoolTest, AllPools);

} // namespace

// Ids are ten times their order of binding, so a slot index cannot pass for an id: slot 0 must
// hold 10 and slot 1 must hold 20. The refused 99999 lies above the highest id used, 640.
TYPED_TEST(EnginePoolTest, BindsUpToItsLimitAndRefusesOneMore)
{
    auto& pool = *this->pool;
    constexpr std::size_t limit = TestFixture::Traits::limit;
    // Ties the limit written in the traits to the pool's own slot count.
    ASSERT_EQ(TypeParam::slotCount, limit);
    for (std::uint32_t id = 1; id <= limit; ++id)
        EXPECT_TRUE(pool.activate(id * 10)) << "id " << id * 10;
    EXPECT_EQ(pool.boundSlotCount(), limit);
    EXPECT_FALSE(pool.activate(99999)) << "a full pool refuses a new module";
    EXPECT_TRUE(pool.activate(10)) << "an id already bound is accepted again";
    EXPECT_EQ(pool.boundSlotCount(), limit);
    for (std::size_t s = 0; s < limit; ++s)
        EXPECT_EQ(pool.slotModuleId(s), (s + 1) * 10) << "slots fill from the lowest index";
}

TYPED_TEST(EnginePoolTest, ReleasedSlotIsTheNextOneTaken)
{
    auto& pool = *this->pool;
    constexpr std::size_t limit = TestFixture::Traits::limit;
    for (std::uint32_t id = 1; id <= limit; ++id)
        ASSERT_TRUE(pool.activate(id));
    // With slots filled in order, id 2 sits in slot 1, so the new module must find a gap behind a
    // slot that is still taken.
    const std::uint32_t released = limit > 1 ? 2 : 1;
    pool.release(released);
    pool.release(77777); // unbound: ignored
    EXPECT_EQ(pool.boundSlotCount(), limit - 1);
    EXPECT_EQ(pool.slotModuleId(released - 1), 0u);
    EXPECT_TRUE(pool.activate(500));
    EXPECT_EQ(pool.slotModuleId(released - 1), 500u);
    if constexpr (TestFixture::Traits::startsSilent)
    {
        for (float x : this->run(500, 0))
            EXPECT_EQ(x, 0.0f) << "a re-bound slot starts from silence";
    }
}

// The same slot serves id 1 and then id 2. Output must follow the id, not the slot: the old id
// gives zeros both while the slot is free and after it has a new owner.
TYPED_TEST(EnginePoolTest, EachIdReachesItsOwnSlotThroughReleaseAndRebind)
{
    auto& pool = *this->pool;
    ASSERT_TRUE(pool.activate(1));
    for (int n = 0; n < 50; ++n)
        this->run(1, n);
    pool.release(1);
    for (float x : this->run(1, 50))
        EXPECT_EQ(x, 0.0f) << "a released id is silent";
    ASSERT_TRUE(pool.activate(2));
    ASSERT_EQ(pool.slotModuleId(0), 2u);
    for (float x : this->run(1, 51))
        EXPECT_EQ(x, 0.0f) << "the slot's new module does not answer to the old id";
    if constexpr (TestFixture::Traits::limit > 1 && TestFixture::Traits::ownRandom)
    {
        // Two ids run in turn sound as each does alone.
        ASSERT_TRUE(pool.activate(3));
        // Module 2 plays in a slot that id 1 has used and module 3 in slot 1, while each pool here
        // has its module in an unused slot 0. Equal output shows that neither the slot's past, nor
        // its position, nor the neighbour running in turn changes the sound.
        TypeParam alone2;
        TypeParam alone3;
        ASSERT_TRUE(alone2.activate(2));
        ASSERT_TRUE(alone3.activate(3));
        for (int n = 0; n < 600; ++n)
        {
            ASSERT_EQ(this->run(2, n), TestFixture::Traits::run(alone2, 2, n)) << "sample " << n;
            ASSERT_EQ(this->run(3, n), TestFixture::Traits::run(alone3, 3, n)) << "sample " << n;
        }
    }
}

// With id 3 bound, calls for id 4 must neither produce sound nor bind a slot.
TYPED_TEST(EnginePoolTest, UnboundIdGivesZerosAndTouchesNothing)
{
    auto& pool = *this->pool;
    ASSERT_TRUE(pool.activate(3));
    for (int n = 0; n < 64; ++n)
        for (float x : this->run(4, n))
            EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(pool.boundSlotCount(), 1u);
    EXPECT_EQ(pool.slotModuleId(0), 3u);
}

TYPED_TEST(EnginePoolTest, PrepareClampsTheRateAndKeepsBindings)
{
    auto& pool = *this->pool;
    EXPECT_EQ(pool.hostRate(), 48000.0);
    ASSERT_TRUE(pool.activate(5));
    // The second half lets a pool with a single slot pass; a pool with more must accept the id.
    ASSERT_TRUE(pool.activate(6) || TestFixture::Traits::limit < 2);
    struct Case
    {
        double requested;
        double stored;
    };
    // Rates are held between 8000 and 384000. Not a number gives the default of 48000 and not the
    // 44100 stored by the case before it.
    for (const Case& c : {Case{4000.0, 8000.0}, Case{500000.0, 384000.0}, Case{44100.0, 44100.0},
                          Case{std::numeric_limits<double>::quiet_NaN(), 48000.0}, Case{96000.0, 96000.0}})
    {
        pool.prepare(c.requested);
        EXPECT_EQ(pool.hostRate(), c.stored) << "requested " << c.requested;
        EXPECT_EQ(pool.slotModuleId(0), 5u);
    }
}

TYPED_TEST(EnginePoolTest, ResetFreesEverySlotAndEqualsAFreshPool)
{
    auto& pool = *this->pool;
    constexpr std::size_t limit = TestFixture::Traits::limit;
    // A rate other than the default of 48000, so the later comparison shows that reset keeps the
    // prepared rate.
    pool.prepare(44100.0);
    for (std::uint32_t id = 1; id <= limit; ++id)
        ASSERT_TRUE(pool.activate(id));
    // Playing id 1 leaves state in slot 0, the slot that id 42 gets after the reset.
    for (int n = 0; n < 300; ++n)
        this->run(1, n);
    pool.reset();
    EXPECT_EQ(pool.boundSlotCount(), 0u);

    TypeParam fresh;
    fresh.prepare(44100.0);
    for (std::size_t s = 0; s < limit; ++s)
        EXPECT_EQ(pool.slotModuleId(s), fresh.slotModuleId(s));
    EXPECT_EQ(pool.hostRate(), fresh.hostRate());
    ASSERT_TRUE(pool.activate(42));
    ASSERT_TRUE(fresh.activate(42));
    EXPECT_EQ(pool.slotModuleId(0), 42u);
    // Engines on the shared random state draw differently in two pools; compare the others.
    if constexpr (TestFixture::Traits::ownRandom)
    {
        // Any state that outlived the reset would make the two pools differ here, as the
        // comparison is exact.
        for (int n = 0; n < 600; ++n)
            ASSERT_EQ(this->run(42, n), TestFixture::Traits::run(fresh, 42, n)) << "sample " << n;
    }
}

TYPED_TEST(EnginePoolTest, FiniteAndBoundedThroughTheFrameAtEveryHostRate)
{
    // Busy inputs with a non-finite value among them; before the first engine block the
    // resampling pools are exactly silent.
    auto& pool = *this->pool;
    // One pool goes through all the rates. Reset comes after prepare and frees id 9, so each rate
    // starts with a new binding and n = 0 really is its first sample.
    for (double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0})
    {
        pool.prepare(rate);
        pool.reset();
        ASSERT_TRUE(pool.activate(9));
        // Long enough for each run function to pass through its slower switches, such as the steps
        // every 300, 400 or 500 samples.
        for (int n = 0; n < 3000; ++n)
        {
            for (float x : this->run(9, n))
            {
                ASSERT_TRUE(std::isfinite(x)) << "rate " << rate << " sample " << n;
                ASSERT_LE(std::fabs(x), 20.0f) << "rate " << rate << " sample " << n;
                // Zero is demanded of the very first sample alone; when the first engine block
                // arrives depends on the host rate.
                if (TestFixture::Traits::startsSilent && n == 0)
                {
                    ASSERT_EQ(x, 0.0f) << "rate " << rate;
                }
            }
        }
    }
}
