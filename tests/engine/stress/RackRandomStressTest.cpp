// Two racks playing the same patch on two threads at once (two instances on two tracks) each give the
// bits of one rack played alone: their engines' random draws share no state. Built under
// ThreadSanitizer, this also shows the draws are free of data races.
#include "engine/RandomEnginesRack.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

constexpr std::size_t blocks = 48;

TEST(RackRandomStress, TwoRacksPlayingAtOnceGiveTheBitsOfOneAlone)
{
    RackHarness alone;
    test::buildRandomEnginesRack(alone);
    const std::uint64_t expected = test::playRandomEnginesRack(alone, blocks);

    RackHarness racks[2];
    std::uint64_t played[2] {};
    std::atomic<int> waiting { 2 };
    auto play = [&](std::size_t r) {
        waiting.fetch_sub(1);
        while (waiting.load() != 0)
            std::this_thread::yield();
        played[r] = test::playRandomEnginesRack(racks[r], blocks);
    };
    for (RackHarness& rack : racks)
        test::buildRandomEnginesRack(rack);
    std::thread first(play, 0);
    std::thread second(play, 1);
    first.join();
    second.join();
    EXPECT_EQ(played[0], expected);
    EXPECT_EQ(played[1], expected);
}

} // namespace
} // namespace kelto::morva
