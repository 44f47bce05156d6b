// STATIC ECOLOGY's dust chance bound: at or above the exact chance for every density at the usual
// sample rates, and close enough to it that the exact chance is rarely needed.
#include "modules/random/DustChance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelto::morva
{
namespace
{

TEST(DustChance, BoundLiesAboveTheChanceOfEveryDensity)
{
    const float specials[] = { -1.0f, 0.0f, 1.0f, std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), 1e30f,
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN() };
    for (const double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        const auto period = static_cast<float>(1.0 / rate);
        const float bound = dustChanceBound(period);
        float largest = 0.0f;
        for (int i = -1000; i <= 101000; ++i)
        {
            const float chance = dustChanceAt(static_cast<float>(i) * 1e-5f, period);
            ASSERT_LE(chance, bound) << rate << " " << i;
            largest = std::max(largest, chance);
        }
        for (const float d : specials)
        {
            const float chance = dustChanceAt(d, period);
            EXPECT_TRUE(std::isnan(chance) || chance <= bound) << rate << " " << d;
        }
        EXPECT_LT(bound, 100.0 * static_cast<double>(period) * 1.001 + 0x1p-22) << rate;
        EXPECT_GT(largest, 100.0 * static_cast<double>(period) * 0.99) << rate;
    }
}

TEST(DustChance, PeriodsPastHalfAChanceOrNotNumbersAlwaysTakeTheExactChance)
{
    EXPECT_EQ(dustChanceBound(0.01f), 2.0f);
    EXPECT_EQ(dustChanceBound(std::numeric_limits<float>::quiet_NaN()), 2.0f);
    EXPECT_LT(dustChanceBound(0.0f), 1e-6f);
}

} // namespace
} // namespace kelto::morva
