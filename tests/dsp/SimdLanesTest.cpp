// The channel-loop helpers of SimdLanes.h: anyLane and sameLaneBits for vector lanes and a plain float
// alike; exp2, exp and pow giving libm's bits for a plain float and staying within the fast forms'
// bounds in lanes.
#include "dsp/SimdLanes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelto::morva
{
namespace
{

TEST(ChannelLanes, AnyLaneOfAComparison)
{
    const fast::FloatLanes zero(0.0f);
    // One lane is set at a time, so a reduction that skips any single lane fails and the message
    // names that lane.
    for (std::size_t set = 0; set < fast::laneCount; ++set)
    {
        std::array<float, fast::laneCount> values {};
        values[set] = 1.0f;
        EXPECT_TRUE(fast::anyLane(fast::loadLanes(values.data()) != zero)) << "lane " << set;
    }
    const std::array<float, fast::laneCount> none {};
    EXPECT_FALSE(fast::anyLane(fast::loadLanes(none.data()) != zero));
    EXPECT_TRUE(fast::anyLane(1.0f != 0.0f));
    EXPECT_FALSE(fast::anyLane(0.0f != 0.0f));
}

TEST(ChannelLanes, SameLaneBitsComparesBitsNotValues)
{
    const float nan = std::nanf("");
    // The non-number and the zero are the two values where comparing values and comparing bits
    // disagree: NaN != NaN, yet 0.0f == -0.0f.
    const std::array<float, fast::laneCount> held { 1.0f, nan, 0.0f, -3.5f };
    const fast::FloatLanes lanes = fast::loadLanes(held.data());
    EXPECT_TRUE(fast::sameLaneBits(lanes, fast::loadLanes(held.data()))) << "a non-number matches itself";
    for (std::size_t changed = 0; changed < fast::laneCount; ++changed)
    {
        std::array<float, fast::laneCount> other = held;
        // Lane 2 holds 0.0f, so it changes only in its sign bit; the other lanes get 2.0f, which
        // none of them held.
        other[changed] = changed == 2 ? -0.0f : 2.0f;
        EXPECT_FALSE(fast::sameLaneBits(lanes, fast::loadLanes(other.data()))) << "lane " << changed;
    }
    EXPECT_TRUE(fast::sameLaneBits(nan, nan));
    EXPECT_FALSE(fast::sameLaneBits(0.0f, -0.0f));
}

TEST(ChannelLanes, KeepGivesTheBitsOfASelectOfZero)
{
    using L = fast::Lanes<fast::FloatLanes>;
    const float inf = std::numeric_limits<float>::infinity();
    // Values on which a shortcut such as multiplying by 0 or 1 would differ from a select: a
    // dropped infinity or NaN would become NaN, and a dropped negative would become -0.0f. 1e-40f
    // is subnormal and would show a flush to zero.
    const std::array<float, 8> values { std::nanf(""), -0.0f, inf, -inf, 1e-40f, -3.5f, 0.0f, 7.25f };
    for (std::size_t first = 0; first < values.size(); first += fast::laneCount)
        for (std::uint32_t pattern = 0; pattern < (1u << fast::laneCount); ++pattern)
        {
            std::array<float, fast::laneCount> a {};
            std::array<float, fast::laneCount> flags {};
            for (std::size_t i = 0; i < fast::laneCount; ++i)
            {
                // The index wraps, so the group is filled even where the lane count does not
                // divide the eight values.
                a[i] = values[(first + i) % values.size()];
                flags[i] = static_cast<float>((pattern >> i) & 1);
            }
            // Comparing the 0 or 1 flags with zero turns the pattern into a lane mask of the type
            // that keep and select take.
            const auto m = fast::loadLanes(flags.data()) != fast::FloatLanes(0.0f);
            std::array<float, fast::laneCount> kept {};
            std::array<float, fast::laneCount> selected {};
            fast::storeLanes(L::keep(m, fast::loadLanes(a.data())), kept.data());
            fast::storeLanes(L::select(m, fast::loadLanes(a.data()), fast::FloatLanes(0.0f)), selected.data());
            // Compared as bits, since a kept NaN would not equal itself and a -0.0f in a dropped
            // lane would pass for 0.0f.
            for (std::size_t i = 0; i < fast::laneCount; ++i)
                EXPECT_EQ(std::bit_cast<std::uint32_t>(kept[i]), std::bit_cast<std::uint32_t>(selected[i]))
                    << "pattern " << pattern << " lane " << i;
        }
    for (const float v : values)
        for (const bool m : { false, true })
            EXPECT_EQ(std::bit_cast<std::uint32_t>(fast::Lanes<float>::keep(m, v)),
                      std::bit_cast<std::uint32_t>(m ? v : 0.0f));
}

TEST(ChannelLanes, ExpAndPowAreLibmForOneChannelAndWithinBoundsInLanes)
{
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (int i = 0; i < 4000; ++i)
    {
        const float t = static_cast<float>(i) / 4000.0f;
        const float x = -20.0f + 30.0f * t; // exp2 and exp arguments
        const float base = t;               // pow: base 0..1, exponent 0.25..4
        // The exponent falls as the base rises: i = 0 gives pow(0, 4), i = 2000 gives pow(0.5,
        // 2.125), and the last steps approach pow(1, 0.25).
        const float y = 0.25f + 3.75f * (1.0f - t);
        EXPECT_EQ(bits(fast::exp2Channel(x)), bits(std::exp2(x))) << x;
        EXPECT_EQ(bits(fast::expChannel(x)), bits(std::exp(x))) << x;
        EXPECT_EQ(bits(fast::powChannel(base, y)), bits(std::pow(base, y))) << base << " " << y;

        std::array<float, fast::laneCount> lanes {};
        fast::storeLanes(fast::exp2Channel(fast::FloatLanes(x)), lanes.data());
        // The tolerance is relative because results run from 2^-20, about 9.5e-7, to about 1019;
        // an absolute 1e-6 would accept 0 at the low end. Lane 0 is enough to read, as every lane
        // was given the same x.
        EXPECT_NEAR(lanes[0], std::exp2(x), 1e-6 * std::exp2(x)) << x;
        fast::storeLanes(fast::expChannel(fast::FloatLanes(x)), lanes.data());
        EXPECT_NEAR(lanes[0], std::exp(x), 2e-6 * std::exp(x)) << x;
        fast::storeLanes(fast::powChannel(fast::FloatLanes(base), fast::FloatLanes(y)), lanes.data());
        // An absolute tolerance here, since a base in 0..1 with a positive exponent keeps the
        // result in 0..1, and at base 0 a relative one would be zero.
        EXPECT_NEAR(lanes[0], std::pow(base, y), 1e-6) << base << " " << y;
    }
}

} // namespace
} // namespace kelto::morva
