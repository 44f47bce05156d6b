// The drive curve of CASCADE VCF and MAIN OUTPUT against tanh, in each lane as in a plain float.
#include "dsp/DriveCurve.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelto::morva
{
namespace
{

// Every 31st float from 1e-9 to 12 and its negative: the relative error of both forms, and whether the
// lane form ever differs in its bits.
TEST(DriveCurve, FollowsTanhWithinThreePartsInTenMillionInBothForms)
{
    double worst = 0.0;
    int laneMismatches = 0;
    for (float magnitude = 1e-9f; magnitude < 12.0f;
         magnitude = std::bit_cast<float>(std::bit_cast<std::uint32_t>(magnitude) + 31u))
        for (const float x : { magnitude, -magnitude })
        {
            const float plain = driveCurve(x);
            const float lane = driveCurve(fast::FloatLanes(x)).get(0);
            laneMismatches += std::bit_cast<std::uint32_t>(plain) != std::bit_cast<std::uint32_t>(lane);
            const double exact = std::tanh(static_cast<double>(x));
            worst = std::max(worst, std::fabs(plain - exact) / std::fabs(exact));
        }
    EXPECT_LT(worst, 3.5e-7);
    EXPECT_EQ(laneMismatches, 0);
}

TEST(DriveCurve, IsOddAndSaturatesAtOne)
{
    EXPECT_EQ(std::bit_cast<std::uint32_t>(driveCurve(0.0f)), 0u);
    EXPECT_TRUE(std::signbit(driveCurve(-0.0f)));
    for (const float x : { 0.3f, 2.0f, 7.5f })
        EXPECT_EQ(driveCurve(-x), -driveCurve(x));
    for (const float x : { 9.0f, 40.0f, 1e30f, std::numeric_limits<float>::infinity() })
    {
        EXPECT_NEAR(driveCurve(x), 1.0f, 3e-7f) << x;
        EXPECT_NEAR(driveCurve(-x), -1.0f, 3e-7f) << x;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(driveCurve(nan), driveCurve(-9.0f));
    EXPECT_EQ(driveCurve(fast::FloatLanes(nan)).get(0), driveCurve(-9.0f));
}

} // namespace
} // namespace kelto::morva
