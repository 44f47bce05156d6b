// The shorter sine stays within 1e-6 of sin(2 pi t) over its ranges, gives the same bits in a plain
// float and in every vector lane, and keeps the sine's symmetries where its folds meet.
#include "dsp/ShortSine.h"

#include "dsp/LaneResults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace kelto::morva
{
namespace
{

constexpr double bound = 1e-6;

// A grid of `steps` over lo..hi plus the quarter turns and their float neighbours.
std::vector<float> casesOver(float lo, float hi, int steps)
{
    std::vector<float> cases;
    for (int k = 0; k <= steps; ++k)
        cases.push_back(lo + (hi - lo) * static_cast<float>(k) / static_cast<float>(steps));
    for (float q = std::ceil(lo * 4.0f) / 4.0f; q <= hi; q += 0.25f)
        for (float v : { std::nextafter(q, lo - 1.0f), q, std::nextafter(q, hi + 1.0f) })
            if (v >= lo && v <= hi)
                cases.push_back(v);
    return cases;
}

// The largest error of f against sin(2 pi t) over the cases, each case also run in a vector lane with
// the plain float's bits.
template <typename Plain, typename Lanes>
double largestError(const std::vector<float>& cases, Plain plain, Lanes lanes)
{
    const std::vector<float> inLanes = test::laneResults(cases, lanes);
    double worst = 0.0;
    for (std::size_t k = 0; k < cases.size(); ++k)
    {
        const float y = plain(cases[k]);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(inLanes[k]), std::bit_cast<std::uint32_t>(y)) << cases[k];
        worst = std::max(worst, std::fabs(static_cast<double>(y) - std::sin(2.0 * std::numbers::pi * static_cast<double>(cases[k]))));
    }
    return worst;
}

TEST(ShortSine, StaysWithinItsBoundOfTheSineInPlainFloatsAndLanes)
{
    using V = fast::FloatLanes;
    EXPECT_LT(largestError(casesOver(0.0f, 1.0f, 1 << 20), [](float t) { return osc::shortSinPhase(t); },
                           [](V t) { return osc::shortSinPhase(t); }),
              bound);
    EXPECT_LT(largestError(casesOver(-2.0f, 2.0f, 1 << 20), [](float t) { return osc::shortSinTurns(t); },
                           [](V t) { return osc::shortSinTurns(t); }),
              bound);
    EXPECT_LT(largestError(casesOver(-4096.0f, 4096.0f, 1 << 18), [](float t) { return osc::shortSinTurns(t); },
                           [](V t) { return osc::shortSinTurns(t); }),
              bound);
}

TEST(ShortSine, IsOddAndExactAtTheZeroCrossings)
{
    for (float t : casesOver(0.0f, 1.5f, 30000))
        ASSERT_EQ(osc::shortSinTurns(-t), -osc::shortSinTurns(t)) << t;
    for (float t : { 0.0f, 0.5f, 1.0f })
        EXPECT_EQ(std::fabs(osc::shortSinPhase(t)), 0.0f) << t;
    for (float t : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f })
        EXPECT_EQ(std::fabs(osc::shortSinTurns(t)), 0.0f) << t;
}

} // namespace
} // namespace kelto::morva
