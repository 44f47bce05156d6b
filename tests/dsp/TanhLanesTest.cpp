// The tanh family: tanhLanes gives fast::tanh's bits in every lane, whether all four lanes take the
// series form, all take the far form, or they mix, including the edge between the forms, the limit at
// 10 and a non-number; leanTanh stays within its bound of std::tanh with the same bits in lanes.
#include "dsp/TanhLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// (e - 1) / (e + 1) of one exponential, over every input (past +-10 it is +-1 to float precision).
TEST(TanhLanes, LeanTanhStaysWithinItsBound)
{
    double worst = 0.0;
    bool sameInLanes = true;
    for (int i = -2400000; i <= 2400000; i += 4)
    {
        const float x = static_cast<float>(i) * 5e-6f;
        const float lean = fast::leanTanh(x);
        worst = std::max(worst, std::fabs(static_cast<double>(lean) - std::tanh(static_cast<double>(x))));
        const fast::FloatLanes lanes = fast::leanTanh(fast::FloatLanes(x));
        sameInLanes = sameInLanes && std::bit_cast<std::uint32_t>(lanes.get(3)) == std::bit_cast<std::uint32_t>(lean);
    }
    for (float x : { 25.0f, -25.0f, 1e30f, -1e30f, std::numeric_limits<float>::infinity() })
        worst = std::max(worst, std::fabs(static_cast<double>(fast::leanTanh(x)) - std::tanh(static_cast<double>(x))));
    EXPECT_LT(worst, 3e-7);
    EXPECT_TRUE(sameInLanes);
    for (float divisor : { 0.76159416f, 0.9993293f })
        for (float x : { -3.0f, -0.4f, 0.02f, 1.5f, 12.0f })
        {
            const float quotient = fast::leanTanh(x) / divisor;
            EXPECT_NEAR(fast::leanTanhOver(x, divisor), quotient, 3e-7f * std::fabs(quotient)) << x;
        }
}

} // namespace
} // namespace kelto::morva
