// The knob keys that tell the filters and shapers when to work their coefficients out again: every
// count from one to nine, each position, bit-exact comparison.
#include "dsp/KnobKeys.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace kelto::morva
{
namespace
{

// Values that differ from 1.5f only in their bits or barely: each must count as a change.
const std::array<float, 4> nearOnePointFive { std::nextafter(1.5f, 2.0f), std::nextafter(1.5f, 1.0f), -1.5f,
                                              std::numeric_limits<float>::quiet_NaN() };

template <std::size_t Count>
void checkKnobKeys()
{
    SCOPED_TRACE(Count);
    KnobKeys<Count> keys;
    std::array<float, Count> knobs {};
    EXPECT_FALSE(keys.keep(knobs)) << "a fresh key holds nothing, even for the zeros it starts with";
    EXPECT_TRUE(keys.keep(knobs));

    knobs.fill(1.5f);
    EXPECT_FALSE(keys.keep(knobs)) << "every value moved at once";
    EXPECT_TRUE(keys.keep(knobs.data()));
    for (std::size_t i = 0; i < Count; ++i)
        for (const float moved : nearOnePointFive)
        {
            SCOPED_TRACE(i);
            knobs[i] = moved;
            EXPECT_FALSE(keys.keep(knobs));
            EXPECT_TRUE(keys.keep(knobs)) << "the moved value is stored";
            knobs[i] = 1.5f;
            EXPECT_FALSE(keys.keep(knobs));
        }

    knobs[Count - 1] = 0.0f;
    EXPECT_FALSE(keys.keep(knobs));
    knobs[Count - 1] = -0.0f;
    EXPECT_FALSE(keys.keep(knobs)) << "-0 differs from 0";
    knobs[Count - 1] = std::bit_cast<float>(0x7fc01234u);
    EXPECT_FALSE(keys.keep(knobs));
    EXPECT_TRUE(keys.keep(knobs)) << "a non-number with the same bits matches itself";
}

TEST(KnobKeys, TellAMoveInAnyPositionForEveryCount)
{
    [&]<std::size_t... I>(std::index_sequence<I...>) { (checkKnobKeys<I + 1>(), ...); }(std::make_index_sequence<9> {});
}

TEST(KnobKeys, ReadOnlyTheirCountFromAPointer)
{
    KnobKeys<6> keys;
    std::array<float, 8> parameters { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f };
    EXPECT_FALSE(keys.keep(parameters.data()));
    parameters[6] = -7.0f;
    parameters[7] = -8.0f;
    EXPECT_TRUE(keys.keep(parameters.data())) << "values past the count are not part of the key";
    EXPECT_EQ(keys.values, (std::array<float, 6> { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f }));
}

// keepEach over samples of a channel group from `group` (the groups below it run first, as a module runs
// them; a group left out of a sample has not run): bit i for each input i that held.
template <typename V>
struct EachInputRig
{
    static constexpr std::size_t width = lanesOf<V>;
    ChannelKeys<3> keys;
    std::size_t group;

    std::uint32_t sample(const std::array<float, 3>& values, bool groupRuns = true, std::size_t movedLane = 0, float moved = 0.0f,
                         std::size_t movedInput = 3)
    {
        for (std::size_t c = 0; c < group; c += width)
            keys.keepEach(std::array<V, 3> { V(0.0f), V(0.0f), V(0.0f) }, c);
        if (!groupRuns)
            return 0;
        std::array<std::array<float, width>, 3> lanes {};
        for (std::size_t i = 0; i < 3; ++i)
            lanes[i].fill(values[i]);
        if (movedInput < 3)
            lanes[movedInput][movedLane] = moved;
        std::array<V, 3> now {};
        for (std::size_t i = 0; i < 3; ++i)
            now[i] = fast::load(lanes[i].data(), fast::LaneTag<V> {});
        return keys.keepEach(now, group);
    }
};

template <typename V>
void checkEachInput(std::size_t group)
{
    SCOPED_TRACE(group);
    EachInputRig<V> rig { {}, group };
    const std::array<float, 3> values { 1.5f, -2.0f, 0.0f };
    EXPECT_EQ(rig.sample(values), 0u) << "a group that never ran holds nothing";
    EXPECT_EQ(rig.sample(values), 7u);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t lane = 0; lane < EachInputRig<V>::width; ++lane)
            for (const float moved : { std::nextafter(values[i], 10.0f), -values[i], std::numeric_limits<float>::quiet_NaN() })
            {
                SCOPED_TRACE(testing::Message() << "input " << i << " lane " << lane << " to " << moved);
                EXPECT_EQ(rig.sample(values, true, lane, moved, i), 7u & ~(1u << i)) << "only the moved input";
                EXPECT_EQ(rig.sample(values), 7u & ~(1u << i)) << "and back";
                EXPECT_EQ(rig.sample(values), 7u);
            }
    if (group == 0)
        return; // the first group runs whenever the module does
    rig.sample(values, false);
    EXPECT_EQ(rig.sample(values), 0u) << "a group that missed a sample may have missed a knob change";
    EXPECT_EQ(rig.sample(values), 7u);
}

TEST(ChannelKeys, TellEachInputThatHeldInAPlainFloatAndInLanes)
{
    checkEachInput<float>(0);
    checkEachInput<float>(5);
    checkEachInput<fast::FloatLanes>(0);
    checkEachInput<fast::FloatLanes>(fast::laneCount);
}

} // namespace
} // namespace kelto::morva
