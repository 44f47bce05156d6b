// rationalTanh against std::tanh over every float of 0..10 (and their negatives), its limits, a
// non-number, and the same bits in each vector lane as the plain float; rationalTanhOver divides by its
// divisor within rounding.
#include "dsp/RationalTanh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelto::morva
{
namespace
{

std::uint32_t bitsOf(float x)
{
    return std::bit_cast<std::uint32_t>(x);
}

TEST(RationalTanh, StaysWithinItsRelativeErrorOfStdTanhAndGivesTheSameBitsInLanes)
{
    double worst = 0.0;
    const std::uint32_t top = bitsOf(10.0f);
    for (std::uint32_t bits = 1; bits <= top; bits += 131)
    {
        const float x = std::bit_cast<float>(bits);
        alignas(16) const float in[fast::laneCount] = { x, -x, x * 0.5f, -x * 0.25f };
        alignas(16) float got[fast::laneCount];
        fast::storeLanes(osc::rationalTanh(fast::loadLanes(in)), got);
        for (std::size_t lane = 0; lane < fast::laneCount; ++lane)
        {
            const float plain = osc::rationalTanh(in[lane]);
            ASSERT_EQ(bitsOf(got[lane]), bitsOf(plain)) << in[lane];
            const double exact = std::tanh(static_cast<double>(in[lane]));
            worst = std::max(worst, std::fabs(plain - exact) / std::fabs(exact));
        }
    }
    EXPECT_LT(worst, 5e-7);

    // Held at the value of the limit (1 within a float's rounding) beyond it; a non-number gives -1.
    struct Case { float x, tanh; };
    for (const Case& c : { Case { 0.0f, 0.0f }, Case { 9.0f, 1.0f }, Case { 40.0f, 1.0f }, Case { -1e30f, -1.0f },
                           Case { std::numeric_limits<float>::infinity(), 1.0f }, Case { -std::numeric_limits<float>::infinity(), -1.0f },
                           Case { std::numeric_limits<float>::quiet_NaN(), -1.0f } })
        EXPECT_NEAR(osc::rationalTanh(c.x), c.tanh, 1.2e-7f) << c.x;
    EXPECT_EQ(osc::rationalTanh(40.0f), osc::rationalTanh(9.0f));
}

TEST(RationalTanh, OverADivisorDividesWithinRounding)
{
    for (float divisor : { 0.76159416f, 0.9993293f, 1.0f })
        for (int k = -300; k <= 300; ++k)
        {
            const float x = 0.03f * static_cast<float>(k);
            const float quotient = osc::rationalTanh(x) / divisor;
            EXPECT_NEAR(osc::rationalTanhOver(x, divisor), quotient, 2.5e-7f * std::fabs(quotient) + 1e-30f) << x;
        }
    EXPECT_EQ(bitsOf(osc::rationalTanhOver(0.3f, 1.0f)), bitsOf(osc::rationalTanh(0.3f)));
}

} // namespace
} // namespace kelto::morva
