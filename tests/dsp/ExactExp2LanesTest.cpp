// exactExp2Lanes gives std::exp2's bits in every lane: over a sweep of float bit patterns that reaches
// every exponent (with many results near a point halfway between two floats, where the double form
// alone would round the other way), around integers and the ends of the double form's range, and for
// infinities and non-numbers.
#include "dsp/ExactExp2Lanes.h"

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

// Each case in lane (case index mod 4) against std::exp2, the other lanes holding its neighbours.
void expectExp2Bits(const std::vector<float>& cases)
{
    for (std::size_t first = 0; first + fast::laneCount <= cases.size(); first += fast::laneCount)
    {
        alignas(16) float got[fast::laneCount];
        fast::storeLanes(osc::exactExp2Lanes(fast::loadLanes(&cases[first])), got);
        for (std::size_t i = 0; i < fast::laneCount; ++i)
        {
            const float x = cases[first + i];
            const float expected = std::exp2(x);
            if (std::isnan(expected))
                ASSERT_TRUE(std::isnan(got[i])) << x;
            else
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expected)) << std::hexfloat << x;
        }
    }
}

TEST(ExactExp2Lanes, GivesTheBitsOfStdExp2)
{
    std::vector<float> cases;
    for (std::uint64_t bits = 0; bits < (1ull << 32); bits += 1021)
        cases.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    for (float k = -130.0f; k <= 130.0f; k += 1.0f)
        for (float x : { std::nextafter(k, -1000.0f), k, std::nextafter(k, 1000.0f), k + 0.5f })
            cases.push_back(x);
    for (float x : { 0.0f, -0.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(), 1e30f, -1e30f })
        cases.push_back(x);
    while (cases.size() % fast::laneCount != 0)
        cases.push_back(0.25f);
    expectExp2Bits(cases);
}

// The double form the float bits are rounded from stays within 2^-34 of 2^x (the margin the choice of
// lanes for std::exp2 relies on), over the remainders between two integers and across the exponents.
TEST(ExactExp2Lanes, TheDoubleFormStaysWithinItsErrorBound)
{
    using D = fast::DoubleLanes;
    double largest = 0.0;
    for (int k = -126; k <= 127; k += 11)
        for (int step = 0; step < (1 << 14); step += static_cast<int>(D::size))
        {
            alignas(32) double x[D::size], y[D::size];
            for (std::size_t i = 0; i < D::size; ++i)
                x[i] = k - 0.5 + (step + static_cast<double>(i)) / (1 << 14);
            osc::detail::exp2Double(D::load_aligned(x)).store_aligned(y);
            for (std::size_t i = 0; i < D::size; ++i)
                largest = std::max(largest, std::fabs(y[i] / std::exp2(x[i]) - 1.0));
        }
    EXPECT_LT(largest, std::exp2(-34.0));
}

} // namespace
} // namespace kelto::morva
