// Each rack draws the sound engines' random numbers from its own state, which starts at 33 and again
// at every full replacement: what a rack plays does not depend on racks that ran before it nor on the
// patches it played before, and the program-wide state (the one engines used without a rack draw
// from) stays as it was.
#include "engine/HandoverFixture.h"
#include "engine/RandomEnginesRack.h"
#include "engines/dspkit/Random.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

constexpr std::size_t blocks = 64;

std::uint64_t playFreshRack()
{
    RackHarness rack;
    test::buildRandomEnginesRack(rack);
    return test::playRandomEnginesRack(rack, blocks);
}

// Pinned from the program-wide state at program load, which a rack's own state starts as.
TEST(RackRandomState, AFreshRackPlaysItsPinnedBits)
{
    RackHarness rack;
    test::buildRandomEnginesRack(rack);
    EXPECT_EQ(test::playRandomEnginesRack(rack, blocks), 0xCFE1A6A8CE79BD5Eull);
    EXPECT_TRUE(test::allFinite(rack.left()) && test::allFinite(rack.right()));
    EXPECT_GT(test::rms(rack.left()), 0.001); // a quiet texture, some ten 16-bit steps
    EXPECT_GT(test::rms(rack.right()), 0.001);
}

TEST(RackRandomState, RacksThatRanBeforeDoNotChangeWhatARackPlays)
{
    const std::uint64_t first = playFreshRack();
    {
        RackHarness other;
        test::buildRandomEnginesRack(other);
        other.setParameter(4, 0, 3.0f); // spectral mode draws at every frame
        (void) test::playRandomEnginesRack(other, blocks + 13);
    }
    EXPECT_EQ(playFreshRack(), first);
}

TEST(RackRandomState, APatchLoadedAgainReplaysItsChoices)
{
    RackHarness rack;
    test::buildRandomEnginesRack(rack);
    const std::uint64_t first = test::playRandomEnginesRack(rack, blocks);
    test::replaceWithEmptyRack(rack.engine());
    test::buildRandomEnginesRack(rack);
    EXPECT_EQ(test::playRandomEnginesRack(rack, blocks), first);
}

TEST(RackRandomState, ARackLeavesTheProgramWideStateAndTheCallersOverrideAlone)
{
    const std::uint32_t shared = dspkit::Random::rng_state_;
    std::uint32_t outer = 7;
    dspkit::Random::override_ = &outer;
    {
        RackHarness rack;
        test::buildRandomEnginesRack(rack);
        (void) test::playRandomEnginesRack(rack, 16);
        rack.remove(3);
        rack.add(6, ModuleType::particleLoom);
        rack.engine().prepare(44100.0);
        (void) test::playRandomEnginesRack(rack, 16);
        rack.engine().resetRuntime();
    }
    EXPECT_EQ(dspkit::Random::override_, &outer);
    dspkit::Random::override_ = nullptr;
    EXPECT_EQ(outer, 7u);
    EXPECT_EQ(dspkit::Random::rng_state_, shared);
}

} // namespace
} // namespace kelto::morva
