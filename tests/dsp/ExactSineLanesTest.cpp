// exactSinLanes gives std::sin's bits in every lane: over a sweep of the floats up to 4 in magnitude,
// around multiples of a quarter turn, where the library's float sine rounds away from the nearer float,
// and for tiny, large, infinite and non-number inputs.
#include "dsp/ExactSineLanes.h"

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

void expectSinBits(std::vector<float> cases)
{
    while (cases.size() % fast::laneCount != 0)
        cases.push_back(0.5f);
    for (std::size_t first = 0; first < cases.size(); first += fast::laneCount)
    {
        alignas(16) float got[fast::laneCount];
        fast::storeLanes(osc::exactSinLanes(fast::loadLanes(&cases[first])), got);
        for (std::size_t i = 0; i < fast::laneCount; ++i)
        {
            const float x = cases[first + i];
            const float expected = std::sin(x);
            if (std::isnan(expected))
                ASSERT_TRUE(std::isnan(got[i])) << x;
            else
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expected)) << std::hexfloat << x;
        }
    }
}

TEST(ExactSineLanes, GivesTheBitsOfStdSin)
{
    std::vector<float> cases;
    for (std::uint32_t bits = 0; bits <= std::bit_cast<std::uint32_t>(4.0f); bits += 1021)
        for (float sign : { 1.0f, -1.0f })
            cases.push_back(sign * std::bit_cast<float>(bits));
    for (int k = -5; k <= 5; ++k)
    {
        float x = static_cast<float>(k * 0.7853981633974483);
        for (int step = 0; step < 8; ++step)
            x = std::nextafter(x, -10.0f);
        for (int step = 0; step < 16; ++step, x = std::nextafter(x, 10.0f))
            cases.push_back(x);
    }
    // Where the double form rounds to the float below and the library's sine to the one above.
    for (float x : { 0x1.4bed6ap-4f, 0x1.4c1dp-4f, 0x1.4c4568p-4f, 0x1.4cc322p-4f, 0x1.4d42dap-4f })
        cases.insert(cases.end(), { x, -x });
    for (float x : { 0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), 1e-30f, 4.5f, -100.0f, 1e30f,
                     std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        cases.push_back(x);
    expectSinBits(cases);
}

// The double form stays within 2^-40 of sin x relative to it (the margin the choice of lanes for
// std::sin relies on), over floats up to 4 in magnitude.
TEST(ExactSineLanes, TheDoubleFormStaysWithinItsErrorBound)
{
    using D = fast::DoubleLanes;
    double largest = 0.0;
    for (std::uint32_t bits = std::bit_cast<std::uint32_t>(0x1p-20f); bits <= std::bit_cast<std::uint32_t>(4.0f); bits += 4099 * D::size)
    {
        alignas(32) double x[D::size], y[D::size];
        for (std::size_t i = 0; i < D::size; ++i)
            x[i] = static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits + i)));
        osc::detail::sinDouble(D::load_aligned(x)).store_aligned(y);
        for (std::size_t i = 0; i < D::size; ++i)
            largest = std::max(largest, std::fabs(y[i] / std::sin(x[i]) - 1.0));
    }
    EXPECT_LT(largest, std::exp2(-40.0));
}

// Phases in turns, a few turns either way, give sin(2 pi t) within the double form's bound.
TEST(ExactSineLanes, TurnsGiveTheSineOfTheirPhase)
{
    using D = fast::DoubleLanes;
    double largest = 0.0;
    for (std::int32_t k = -300007; k <= 300007; k += static_cast<std::int32_t>(D::size))
    {
        alignas(32) double t[D::size], y[D::size];
        for (std::size_t i = 0; i < D::size; ++i)
            t[i] = static_cast<double>(k + static_cast<std::int32_t>(i)) * 1.00001e-5;
        osc::sinTurnsDouble(D::load_aligned(t)).store_aligned(y);
        for (std::size_t i = 0; i < D::size; ++i)
            largest = std::max(largest, std::fabs(y[i] - std::sin(6.283185307179586 * (t[i] - std::floor(t[i])))));
    }
    EXPECT_LT(largest, std::exp2(-40.0));
}

} // namespace
} // namespace kelto::morva
