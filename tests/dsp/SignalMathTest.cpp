// The rounding helpers give std::lround's nearest integer (halves away from zero) on every float
// near a half, a whole number and the ends of their ranges.
#include "dsp/SignalMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelto::morva
{
namespace
{

TEST(SignalMath, NearestIntMatchesLroundAroundHalvesAndWholes)
{
    for (float base : { 0.0f, 0.5f, 1.0f, 1.5f, 2.5f, 11.5f, 127.5f, 4095.5f, 8388607.0f, 8388608.0f, 1.0e6f, 2.0e9f })
        for (float sign : { 1.0f, -1.0f })
        {
            float v = sign * base;
            for (int step = 0; step < 8; ++step)
                v = std::nextafter(v, -3.0e9f);
            for (int step = 0; step < 16; ++step, v = std::nextafter(v, 3.0e9f))
                EXPECT_EQ(nearestInt(v), std::lround(v)) << v;
        }
}

TEST(SignalMath, RoundClampedLimitsBeforeRounding)
{
    struct Case { float value; int lo, hi, expected; };
    const Case cases[] = { { 2.5f, 0, 10, 3 },  { -2.5f, -5, 5, -3 }, { 0.49999997f, 0, 4, 0 }, { 3.4999998f, 0, 4, 3 },
                           { 99.0f, 0, 4, 4 },  { -1.0f, 0, 4, 0 },   { NAN, 0, 4, 0 },          { INFINITY, 0, 4, 4 } };
    for (const Case& c : cases)
        EXPECT_EQ(roundClamped(c.value, c.lo, c.hi), c.expected) << c.value;
}

} // namespace
} // namespace kelto::morva
