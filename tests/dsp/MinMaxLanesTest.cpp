// The minimum-and-maximum lane forms give the bits of the forms they stand for (fast::clampLanes,
// fast::sinTurns), in a plain float and in every vector lane, over values that reach every branch and
// its edges.
#include "dsp/MinMaxLanes.h"
#include "dsp/OscillatorLanes.h"

#include "dsp/LaneResults.h"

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

std::uint32_t bitsOf(float x) { return std::bit_cast<std::uint32_t>(x); }

// A grid over lo..hi plus each edge and its float neighbours.
std::vector<float> casesOver(float lo, float hi, std::initializer_list<float> edges)
{
    std::vector<float> cases;
    for (int k = 0; k <= 40000; ++k)
        cases.push_back(lo + (hi - lo) * static_cast<float>(k) / 40000.0f);
    for (float e : edges)
        for (float v : { std::nextafter(e, -2.0f * std::fabs(e) - 1.0f), e, std::nextafter(e, 2.0f * std::fabs(e) + 1.0f) })
            if (v >= lo && v <= hi)
                cases.push_back(v);
    return cases;
}

// f on plain floats and on four lanes against the reference, bit for bit.
template <typename Fast, typename Lanes, typename Reference>
void expectSameBits(const std::vector<float>& cases, Fast plain, Lanes lanes, Reference reference, const char* name)
{
    const std::vector<float> inLanes = test::laneResults(cases, lanes);
    for (std::size_t k = 0; k < cases.size(); ++k)
    {
        const std::uint32_t expected = bitsOf(reference(cases[k]));
        ASSERT_EQ(bitsOf(plain(cases[k])), expected) << name << " of " << cases[k];
        ASSERT_EQ(bitsOf(inLanes[k]), expected) << name << " in a lane of " << cases[k];
    }
}

TEST(MinMaxLanes, PhaseSinesGiveTheBitsOfTheFastSine)
{
    using V = fast::FloatLanes;
    const auto phases = casesOver(0.0f, 1.0f, { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f });
    expectSameBits(phases, [](float t) { return osc::sinPhase(t); }, [](V t) { return osc::sinPhase(t); },
                   [](float t) { return fast::sinTurns(t); }, "sinPhase");
}

// clampLanes is a maximum and a minimum: a non-number gives lo, x outside gives the nearer bound, and a
// zero x at a zero lower bound gives the bound (at a zero upper bound it keeps its sign); in plain floats
// and doubles and in float and double lanes, with lane bounds or float bounds.
TEST(MinMaxLanes, ClampLanesGivesOneRuleInEveryType)
{
    using V = fast::FloatLanes;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto cases = casesOver(-1.0f, 1.0f, { -0.5f, 0.000001f, 0.5f, -0.0f, 0.0f });
    for (float odd : { nan, -nan, inf, -inf, 1e30f, -1e30f })
        cases.push_back(odd);
    struct Bounds { float lo, hi; };
    for (const Bounds b : { Bounds { 0.000001f, 0.5f }, Bounds { -0.5f, 0.25f }, Bounds { 0.0625f, 32.0f }, Bounds { 0.0f, 1.0f },
                            Bounds { -1.0f, 0.0f } })
    {
        const auto rule = [b](auto x) -> decltype(x) {
            using T = decltype(x);
            const T lo = b.lo, hi = b.hi;
            if (x == T(0) && lo == T(0))
                return lo;
            return !(x >= lo) ? lo : (x > hi ? hi : x);
        };
        expectSameBits(cases, [b](float x) { return fast::clampLanes(x, b.lo, b.hi); }, [b](V x) { return fast::clampLanes(x, b.lo, b.hi); },
                       rule, "clampLanes, float bounds");
        expectSameBits(cases, [b](float x) { return fast::clampLanes(x, b.lo, b.hi); },
                       [b](V x) { return fast::clampLanes(x, V(b.lo), V(b.hi)); }, rule, "clampLanes, lane bounds");
        using D = fast::DoubleLanes;
        for (const float c : cases)
        {
            const double x = static_cast<double>(c) / 3.0;
            const auto expected = std::bit_cast<std::uint64_t>(rule(x));
            ASSERT_EQ(std::bit_cast<std::uint64_t>(fast::clampLanes(x, double(b.lo), double(b.hi))), expected) << "double " << x;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(fast::clampLanes(D(x), D(b.lo), D(b.hi)).get(D::size - 1)), expected) << "double lanes " << x;
        }
    }
}

// clampFiniteLanes within +-bound is std::clamp of a finite value, else 0.
TEST(MinMaxLanes, ClampFiniteClampsFiniteValuesAndZeroesTheRest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto cases = casesOver(-30.0f, 30.0f, { -20.0f, -0.0f, 0.0f, 20.0f });
    for (float odd : { nan, -nan, inf, -inf, 1e30f, -1e30f })
        cases.push_back(odd);
    for (const float bound : { 20.0f, 10.0f, 0.5f })
        expectSameBits(cases, [bound](float x) { return fast::clampFiniteLanes(x, bound); },
                       [bound](fast::FloatLanes x) { return fast::clampFiniteLanes(x, bound); },
                       [bound](float x) { return std::isfinite(x) ? std::clamp(x, -bound, bound) : 0.0f; }, "clampFiniteLanes");
}

} // namespace
} // namespace kelto::morva
