// anyLane: whether any lane of a comparison holds, for vector lanes and a plain float alike.
#include "modules/shared/SimdLanes.h"

#include <gtest/gtest.h>

#include <array>

namespace kelto::morva
{
namespace
{

TEST(SimdLanes, AnyLaneOfAComparison)
{
    const fast::FloatLanes zero(0.0f);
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

} // namespace
} // namespace kelto::morva
