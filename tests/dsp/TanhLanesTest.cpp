// tanhLanes gives fast::tanh's bits in every lane, whether all four lanes take the series form, all
// take the far form, or they mix, including the edge between the forms, the limit at 10 and a
// non-number.
#include "dsp/TanhLanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace kelto::morva
{
namespace
{

TEST(TanhLanes, GivesTheBitsOfFastTanhForUniformAndMixedLanes)
{
    const float edge = fast::detail::tanhSeriesLimit;
    std::vector<float> values { 0.0f, -0.0f, std::nextafter(edge, 0.0f), edge, -std::nextafter(edge, 0.0f), -edge, 10.0f, -12.0f,
                                std::numeric_limits<float>::quiet_NaN() };
    for (int k = -400; k <= 400; ++k)
        values.push_back(0.0137f * static_cast<float>(k));
    // Every group of four neighbours, and four lanes of one value (all series or all far).
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        alignas(16) float in[fast::laneCount];
        for (std::size_t lane = 0; lane < fast::laneCount; ++lane)
            in[lane] = values[(i + lane * (i % 3)) % values.size()];
        alignas(16) float got[fast::laneCount];
        fast::storeLanes(osc::tanhLanes(fast::loadLanes(in)), got);
        for (std::size_t lane = 0; lane < fast::laneCount; ++lane)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[lane]), std::bit_cast<std::uint32_t>(fast::tanh(in[lane]))) << in[lane];
    }
}

} // namespace
} // namespace kelto::morva
