// rationalTanh against std::tanh over a sweep of floats from 1e-9 to 12 (and their negatives), its
// oddness, its limits and a non-number, and the same bits in each vector lane as the plain float;
// rationalTanhOver divides by its divisor within rounding.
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

// The error bound is checked on the plain float alone; the lanes need only match its bits, which
// carries the bound over to them.
TEST(RationalTanh, StaysWithinItsRelativeErrorOfStdTanhAndGivesTheSameBitsInLanes)
{
    double worst = 0.0;
    // Bit patterns of positive floats rise in the same order as their values, so adding 31 to the
    // pattern visits every 31st float and samples each octave equally densely, which a fixed step
    // in x would not.
    for (std::uint32_t bits = bitsOf(1e-9f); bits <= bitsOf(12.0f); bits += 31)
    {
        const float x = std::bit_cast<float>(bits);
        alignas(16) const float in[4] = { x, -x, x * 0.5f, -x * 0.25f };
        for (const float v : in)
        {
            const float plain = fast::rationalTanh(v);
            const double exact = std::tanh(static_cast<double>(v));
            // Relative error, so tiny arguments count as much as large ones. The smallest
            // magnitude tried is about 2.5e-10, a quarter of the first x, so the divisor is never
            // zero.
            worst = std::max(worst, std::fabs(plain - exact) / std::fabs(exact));
        }
        alignas(64) float spread[fast::laneCount];
        for (std::size_t lane = 0; lane < fast::laneCount; ++lane)
            spread[lane] = in[lane % 4];
        alignas(64) float got[fast::laneCount];
        fast::storeLanes(fast::rationalTanh(fast::loadLanes(spread)), got);
        for (std::size_t lane = 0; lane < fast::laneCount; ++lane)
            ASSERT_EQ(bitsOf(got[lane]), bitsOf(fast::rationalTanh(spread[lane]))) << spread[lane];
    }
    EXPECT_LT(worst, 3.5e-7);
}

TEST(RationalTanh, IsOddAndHeldAtTheLimitBeyondIt)
{
    EXPECT_EQ(bitsOf(fast::rationalTanh(0.0f)), 0u);
    // -0.0f compares equal to 0.0f, so only the sign bit shows that the zero kept its sign.
    EXPECT_TRUE(std::signbit(fast::rationalTanh(-0.0f)));
    for (const float x : { 0.3f, 2.0f, 7.5f })
        EXPECT_EQ(fast::rationalTanh(-x), -fast::rationalTanh(x));
    // 1 within a float's rounding beyond the limit; a non-number gives -1.
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float x, tanh; };
    for (const Case& c : { Case { 9.0f, 1.0f }, Case { 40.0f, 1.0f }, Case { 1e30f, 1.0f }, Case { -1e30f, -1.0f },
                           Case { infinity, 1.0f }, Case { -infinity, -1.0f }, Case { nan, -1.0f } })
    {
        // The tolerance is just over the gap between 1 and the next float above it, about 1.19e-7.
        EXPECT_NEAR(fast::rationalTanh(c.x), c.tanh, 1.2e-7f) << c.x;
        EXPECT_EQ(bitsOf(fast::rationalTanh(fast::FloatLanes(c.x)).get(0)), bitsOf(fast::rationalTanh(c.x))) << c.x;
    }
    // Exact equality, tighter than the tolerance above: the result no longer changes between 9 and
    // 40, and a non-number lands on the negative end.
    EXPECT_EQ(fast::rationalTanh(40.0f), fast::rationalTanh(9.0f));
    EXPECT_EQ(fast::rationalTanh(nan), fast::rationalTanh(-9.0f));
}

TEST(RationalTanh, OverADivisorDividesWithinRounding)
{
    for (float divisor : { 0.76159416f, 0.9993293f, 1.0f })
        for (int k = -300; k <= 300; ++k)
        {
            // k from -300 to 300 gives x from -9 to 9 in steps of 0.03, zero included.
            const float x = 0.03f * static_cast<float>(k);
            const float quotient = fast::rationalTanh(x) / divisor;
            // The tolerance scales with the quotient; the added 1e-30f keeps it above zero at k =
            // 0, where the quotient is 0.
            EXPECT_NEAR(fast::rationalTanhOver(x, divisor), quotient, 2.5e-7f * std::fabs(quotient) + 1e-30f) << x;
            EXPECT_EQ(bitsOf(fast::rationalTanhOver(fast::FloatLanes(x), fast::FloatLanes(divisor)).get(0)),
                      bitsOf(fast::rationalTanhOver(x, divisor)))
                << x;
        }
    EXPECT_EQ(bitsOf(fast::rationalTanhOver(0.3f, 1.0f)), bitsOf(fast::rationalTanh(0.3f)));
}

} // namespace
} // namespace kelto::morva
