// The filter family's gain forms against the exact trapezoidal gains.
#include "modules/filters/FilterMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelto::morva
{
namespace
{

// One division's gains hold to the tangent's exact ones across every rate, frequency and damping a
// filter of the family uses, in a plain float and in every lane.
TEST(FilterMath, GainsOfHalfTurnStayWithinAMillionthOfTheExactGains)
{
    double worst = 0.0;
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (double f = 10.0; f <= 0.42 * rate; f *= 1.01)
            for (float k : { 0.06f, 0.3f, 1.0f, 2.0f })
            {
                const float hz = static_cast<float>(f);
                const float half = static_cast<float>(0.5 / rate);
                const auto single = filters::svfGainsOfHalfTurn(hz, k, half);
                const auto lanes = filters::svfGainsOfHalfTurn(fast::FloatLanes(hz), fast::FloatLanes(k), half);
                const double g = std::tan(std::numbers::pi * double(hz) / rate);
                const double a1 = 1.0 / (1.0 + g * (g + double(k)));
                const double exact[] { a1, g * a1, g * g * a1 };
                const float got[] { single.a1, single.a2, single.a3 };
                const float inLanes[] { lanes.a1.get(0), lanes.a2.get(0), lanes.a3.get(0) };
                for (std::size_t i = 0; i < 3; ++i)
                {
                    worst = std::max(worst, std::abs(got[i] - exact[i]) / exact[i]);
                    ASSERT_EQ(got[i], inLanes[i]) << "gain " << i + 1 << " at " << f << " Hz";
                }
            }
    EXPECT_LT(worst, 1e-6);
}

} // namespace
} // namespace kelto::morva
