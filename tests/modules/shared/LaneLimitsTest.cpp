// The lane forms of limit and safe give what the plain float helpers give, non-numbers and
// infinities included; the channels a lane loop runs; any lane of a comparison.
#include "modules/oscillators/OscillatorMath.h"
#include "modules/shared/SimdLanes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

namespace kelto::morva
{
namespace
{

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Spills the lanes to an array so that each one can be checked as a plain float.
std::array<float, fast::laneCount> lanesOf(fast::FloatLanes v)
{
    std::array<float, fast::laneCount> out {};
    fast::storeLanes(v, out.data());
    return out;
}

TEST(LaneLimits, LimitAndSafeMatchThePlainHelpersInEveryLane)
{
    // Values below, on, between and above the limits, with both zeros. The loop takes whole groups
    // only, so the length must stay a multiple of laneCount or the last values go untested.
    const std::array<float, 12> values { -25.0f, -20.0f, -3.5f, -0.0f, 0.0f, 0.25f, 19.999f, 20.0f, 31.0f, inf, -inf, nan };
    for (std::size_t i = 0; i + fast::laneCount <= values.size(); i += fast::laneCount)
    {
        const auto v = fast::loadLanes(&values[i]);
        const auto limited = lanesOf(fast::limit(v, -20.0f, 20.0f));
        const auto safe = lanesOf(fast::safe(v, 20.0f));
        for (std::size_t k = 0; k < fast::laneCount; ++k)
        {
            const float x = values[i + k];
            // Bits are compared because a float comparison would take -0.0f for 0.0f and would
            // fail on a NaN, which is unequal even to itself.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(limited[k]), std::bit_cast<std::uint32_t>(osc::limit(x, -20.0f, 20.0f))) << x;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(safe[k]), std::bit_cast<std::uint32_t>(osc::safe(x, 20.0f))) << x;
            // The single-float overloads must give the same bits as the lanes.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(fast::limit(x, -20.0f, 20.0f)), std::bit_cast<std::uint32_t>(limited[k])) << x;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(fast::safe(x, 20.0f)), std::bit_cast<std::uint32_t>(safe[k])) << x;
        }
    }
}

TEST(LaneLimits, LaneChannelsAndAnyLane)
{
    // Indexed by channel count: 0 and 1 stay as they are, and from 2 on the count rounds up to a
    // multiple of four, so 5 gives 8.
    const std::array<std::size_t, 17> expected { 0, 1, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 16, 16 };
    for (std::size_t n = 0; n < expected.size(); ++n)
        EXPECT_EQ(fast::laneChannels(n), expected[n]) << n;

    // One lane out of four differs from zero, so a test that needed every lane would fail here.
    const std::array<float, 4> oneSet { 0.0f, 0.0f, 1.0f, 0.0f };
    const std::array<float, 4> noneSet {};
    const fast::FloatLanes zero(0.0f);
    EXPECT_TRUE(fast::anyLane(fast::loadLanes(oneSet.data()) != zero));
    EXPECT_FALSE(fast::anyLane(fast::loadLanes(noneSet.data()) != zero));
    EXPECT_TRUE(fast::anyLane(1.0f != 0.0f));
}

} // namespace
} // namespace kelto::morva
