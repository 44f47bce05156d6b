// polyStepBy against polyStep's two divisions over steps across their range and phases across both
// edges and between them, and the same bits in each vector lane as the plain float.
#include "dsp/OscillatorMath.h"
#include "dsp/ReciprocalStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace kelto::morva
{
namespace
{

TEST(ReciprocalStep, StaysWithinItsBoundOfTheDividingFormAndGivesTheSameBitsInLanes)
{
    float worst = 0.0f;
    int corrected = 0;
    for (float d = 0.000001f; d <= 0.49f; d *= 1.0137f)
    {
        const float inverse = 1.0f / d;
        for (int k = 0; k <= 600; ++k)
        {
            // Phases across the rising edge, the falling edge and the whole cycle.
            const float u = static_cast<float>(k) / 600.0f;
            alignas(16) const float p[fast::laneCount] = { u * d, 1.0f - u * d, std::nextafter(1.0f - d, 2.0f * u), u };
            alignas(16) float lanes[fast::laneCount];
            fast::storeLanes(osc::polyStepBy(fast::loadLanes(p), fast::FloatLanes(d), fast::FloatLanes(inverse)), lanes);
            for (std::size_t lane = 0; lane < fast::laneCount; ++lane)
            {
                const float plain = osc::polyStepBy(p[lane], d, inverse);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(lanes[lane]), std::bit_cast<std::uint32_t>(plain)) << p[lane] << " " << d;
                const float exact = osc::polyStep(p[lane], d);
                corrected += exact != 0.0f ? 1 : 0;
                worst = std::max(worst, std::fabs(plain - exact));
            }
        }
    }
    EXPECT_LT(worst, 5e-7f);
    EXPECT_GT(corrected, 1000000);
}

} // namespace
} // namespace kelto::morva
