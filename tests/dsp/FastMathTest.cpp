// The fast approximations against std:: (in double) over their whole stated input ranges.
#include "dsp/FastMath.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/SimdLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace kelto::morva
{
namespace
{

constexpr int sweepSteps = 400000;

// Largest error over an even sweep of [lo, hi]; `relative` divides by |exact| (at least `floor`).
double worstError(double lo, double hi, const std::function<double(float)>& fastFn,
                  const std::function<double(double)>& exactFn, bool relative, double floor = 0.0)
{
    double worst = 0.0;
    for (int i = 0; i <= sweepSteps; ++i)
    {
        const auto x = static_cast<float>(lo + (hi - lo) * i / sweepSteps);
        const double exact = exactFn(static_cast<double>(x));
        double error = std::fabs(fastFn(x) - exact);
        if (relative)
            error /= std::max(std::fabs(exact), floor);
        worst = std::max(worst, error);
    }
    return worst;
}

TEST(FastMath, Exp2WithinOnePartPerMillionOverItsRange)
{
    EXPECT_LT(worstError(-125.0, 126.0, [](float x) { return fast::exp2(x); },
                         [](double x) { return std::exp2(x); }, true),
              1e-6);
    // Around 0 V and the audible octaves, where pitch is judged.
    EXPECT_LT(worstError(-10.0, 10.0, [](float x) { return fast::exp2(x); },
                         [](double x) { return std::exp2(x); }, true),
              1e-6);
    for (float n : { -125.0f, -3.0f, 0.0f, 1.0f, 7.0f, 126.0f })
        EXPECT_EQ(fast::exp2(n), std::exp2(n)) << "integer powers are exact: " << n;
    EXPECT_EQ(fast::exp2(500.0f), std::exp2(126.0f));
    EXPECT_EQ(fast::exp2(std::nanf("")), std::exp2(-125.0f));
}

// exp2Times(x, s) gives the bits of s * exp2(x) wherever s * 2^n stays normal: scales from the
// smallest normal's neighbourhood to near the largest float, over x from -125 to 126.
TEST(FastMath, Exp2TimesGivesTheBitsOfTheScaledPower)
{
    const float scales[] = { 1.0f, 0.75f, 20.0f, 1800.0f, 19999.9f, -3.3f, 1e-20f, 1e20f };
    for (float scale : scales)
        for (int i = 0; i <= sweepSteps; ++i)
        {
            const auto x = static_cast<float>(-125.0 + 251.0 * i / sweepSteps);
            const float power = std::exp2(std::nearbyint(x));
            if (!std::isnormal(scale * power))
                continue;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(fast::exp2Times(x, scale)), std::bit_cast<std::uint32_t>(scale * fast::exp2(x)))
                << scale << " x 2^" << x;
        }
}

TEST(FastMath, Log2AndPowWithinOnePartPerMillion)
{
    EXPECT_LT(worstError(1e-30, 1e30, [](float x) { return fast::log2(x); },
                         [](double x) { return std::log2(x); }, true, 1.0),
              1e-6);
    EXPECT_LT(worstError(1e-6, 4.0, [](float x) { return fast::log2(x); },
                         [](double x) { return std::log2(x); }, false),
              1e-6);
    for (float y : { 0.25f, 1.0f, 1.002f, 1.5f, 2.0f, 3.0f, 4.0f })
        EXPECT_LT(worstError(0.0, 1.0, [y](float x) { return fast::pow(x, y); },
                             [y](double x) { return std::pow(x, static_cast<double>(y)); }, false),
                  1e-6)
            << "exponent " << y;
    EXPECT_EQ(fast::pow(1.0f, 2.6f), 1.0f);
    EXPECT_EQ(fast::pow(0.0f, 2.6f), 0.0f);
}

TEST(FastMath, SinTurnsWithinOneMillionthOverManyTurns)
{
    EXPECT_LT(worstError(-1.0, 2.0, [](float t) { return fast::sinTurns(t); },
                         [](double t) { return std::sin(2.0 * std::numbers::pi * t); }, false),
              1e-6);
    EXPECT_LT(worstError(-1000.0, 1000.0, [](float t) { return fast::sinTurns(t); },
                         [](double t) { return std::sin(2.0 * std::numbers::pi * t); }, false),
              1e-6);
    EXPECT_EQ(fast::sinTurns(0.0f), 0.0f);
    EXPECT_EQ(fast::sinTurns(0.5f), 0.0f);
}

TEST(FastMath, SinOfRadiansWithinItsBound)
{
    EXPECT_LT(worstError(-4.0, 4.0, [](float x) { return fast::sin(x); }, [](double x) { return std::sin(x); }, false),
              1e-6 + 4e-7);
    EXPECT_LT(worstError(-100.0, 100.0, [](float x) { return fast::sin(x); }, [](double x) { return std::sin(x); }, false),
              1e-6 + 1e-5);
}

TEST(FastMath, TanPiWithinTwoPartsPerMillionUpToTheCutoffLimit)
{
    EXPECT_LT(worstError(0.0, 0.49, [](float u) { return fast::tanPi(u); },
                         [](double u) { return std::tan(std::numbers::pi * u); }, true, 1e-12),
              2e-6);
}

TEST(FastMath, TanhWithinOneMillionthEverywhere)
{
    const auto fastTanh = [](float x) { return fast::tanh(x); };
    const auto exactTanh = [](double x) { return std::tanh(x); };
    EXPECT_LT(worstError(-40.0, 40.0, fastTanh, exactTanh, false), 1e-6);
    EXPECT_LT(worstError(-2.0, 2.0, fastTanh, exactTanh, true, 1e-30), 2e-6);
    EXPECT_LT(worstError(-1e-3, 1e-3, fastTanh, exactTanh, true, 1e-30), 2e-6) << "small signals keep their digits";
    EXPECT_EQ(fast::tanh(0.0f), 0.0f);
    EXPECT_EQ(fast::tanh(1e6f), 1.0f);
    EXPECT_EQ(fast::tanh(-1e6f), -1.0f);
}

// The soft clip x + (tanh(k x) / tanh(k) - x) d with the fast tanh stays within 1e-4 of the exact one.
TEST(FastMath, SoftClipWithinOneTenThousandth)
{
    for (float amount : { 0.01f, 0.2f, 0.5f, 1.0f })
    {
        const float k = 1.0f + 4.0f * amount;
        const auto clip = [k, amount](float x) {
            return static_cast<double>(x + (fast::tanh(x * k) / fast::tanh(k) - x) * amount);
        };
        const auto exact = [k, amount](double x) {
            return x + (std::tanh(x * k) / std::tanh(static_cast<double>(k)) - x) * amount;
        };
        EXPECT_LT(worstError(-8.0, 8.0, clip, exact, false), 1e-4) << "amount " << amount;
    }
}

// Each vector lane gives the plain float path's bits, so a voice sounds the same in either path.
TEST(FastMath, VectorLanesGiveTheScalarBits)
{
    using fast::FloatLanes;
    const auto sameAsScalar = [](const char* name, auto scalarFn, auto vectorFn, float lo, float hi) {
        constexpr int steps = 20000;
        for (int i = 0; i < steps; i += static_cast<int>(fast::laneCount))
        {
            std::array<float, fast::laneCount> x {};
            for (std::size_t k = 0; k < x.size(); ++k)
                x[k] = lo + (hi - lo) * static_cast<float>(i + static_cast<int>(k)) / steps;
            std::array<float, fast::laneCount> y {};
            fast::storeLanes(vectorFn(fast::loadLanes(x.data())), y.data());
            for (std::size_t k = 0; k < x.size(); ++k)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(y[k]), std::bit_cast<std::uint32_t>(scalarFn(x[k])))
                    << name << " at " << x[k];
        }
    };
    sameAsScalar("exp2", [](float x) { return fast::exp2(x); }, [](FloatLanes x) { return fast::exp2(x); }, -130.0f, 130.0f);
    sameAsScalar("exp2Times", [](float x) { return fast::exp2Times(x, 1800.0f); },
                 [](FloatLanes x) { return fast::exp2Times(x, FloatLanes(1800.0f)); }, -20.0f, 20.0f);
    sameAsScalar("log2", [](float x) { return fast::log2(x); }, [](FloatLanes x) { return fast::log2(x); }, 1e-6f, 100.0f);
    sameAsScalar("pow", [](float x) { return fast::pow(x, 2.2f); },
                 [](FloatLanes x) { return fast::pow(x, FloatLanes(2.2f)); }, -0.5f, 1.0f);
    sameAsScalar("sinTurns", [](float x) { return fast::sinTurns(x); }, [](FloatLanes x) { return fast::sinTurns(x); },
                 -3.0f, 3.0f);
    sameAsScalar("sin", [](float x) { return fast::sin(x); }, [](FloatLanes x) { return fast::sin(x); }, -20.0f, 20.0f);
    sameAsScalar("tanPi", [](float x) { return fast::tanPi(x); }, [](FloatLanes x) { return fast::tanPi(x); }, 0.0f, 0.49f);
    sameAsScalar("tanh", [](float x) { return fast::tanh(x); }, [](FloatLanes x) { return fast::tanh(x); }, -30.0f, 30.0f);
}

// The lane lerp gives std::lerp's bits: both sides of zero, shared signs, zeros of either sign, the ends
// of t and a t just below 1 (where a + t (b - a) can pass b).
TEST(FastMath, LaneLerpGivesStdLerpBits)
{
    const float values[] = { -2.5f, -1.0f, -1e-30f, -0.0f, 0.0f, 1e-30f, 0.3f, 0.30000001f, 1.0f, 7.0f };
    const float ts[] = { 0.0f, 1e-7f, 0.25f, 0.5f, 0.7f, 0.99999994f, 1.0f };
    for (float a : values)
        for (float b : values)
            for (float t : ts)
            {
                std::array<float, fast::laneCount> out {};
                fast::storeLanes(fast::exactLerp(fast::FloatLanes(a), fast::FloatLanes(b), fast::FloatLanes(t)),
                                 out.data());
                for (float v : out)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(std::lerp(a, b, t)))
                        << a << " " << b << " " << t;
            }
}

// The lane clamps give std::clamp's bits per lane, except that a NaN lane takes the lower bound (and
// clampOrLanes' fallback) and a zero at a zero lower bound takes the bound's sign; a zero at a zero upper
// bound keeps its own. Plain floats give the same bits.
TEST(FastMath, LaneClampsLimitEachLane)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    struct Case
    {
        float lo, hi;
        std::array<float, 4> x, expected;
    };
    const Case cases[] = {
        { 0.0f, 1.0f, { -3.0f, -0.0f, 0.4f, 9.0f }, { 0.0f, 0.0f, 0.4f, 1.0f } },
        { 0.0f, 1.0f, { nan, -nan, 0.0f, 1.0f }, { 0.0f, 0.0f, 0.0f, 1.0f } },
        { -1.0f, 0.0f, { -0.0f, 0.0f, 0.5f, -2.0f }, { -0.0f, 0.0f, 0.0f, -1.0f } },
        { -1.0f, 1.0f, { -0.0f, nan, 0.25f, -0.5f }, { -0.0f, -1.0f, 0.25f, -0.5f } },
    };
    for (const Case& c : cases)
        for (std::size_t k = 0; k < c.x.size(); ++k)
        {
            std::array<float, fast::laneCount> out {};
            fast::storeLanes(fast::clampLanes(fast::FloatLanes(c.x[k]), c.lo, c.hi), out.data());
            for (float v : out)
                EXPECT_EQ(bits(v), bits(c.expected[k])) << c.x[k] << " in " << c.lo << ".." << c.hi;
            EXPECT_EQ(bits(fast::clampLanes(c.x[k], c.lo, c.hi)), bits(c.expected[k])) << c.x[k];
        }
    std::array<float, fast::laneCount> out {};
    const std::array<float, fast::laneCount> y { nan, 0.5f, -nan, 2.0f };
    fast::storeLanes(fast::clampOrLanes(fast::loadLanes(y.data()), 0.0f, 1.0f, 0.25f), out.data());
    EXPECT_EQ(out, (std::array<float, fast::laneCount> { 0.25f, 0.5f, 0.25f, 1.0f }));
    EXPECT_EQ(fast::clampOrLanes(nan, 0.0f, 1.0f, 0.25f), 0.25f);
    EXPECT_EQ(fast::clampOrLanes(nan, 0.0f, 1.0f, 3.0f), 1.0f) << "the fallback is limited too";
}

// The double-lane fraction gives x - floor(x) bit for bit, also where the difference rounds to 1 and
// for magnitudes past 2^52, infinities and NaN.
TEST(FastMath, DoubleLaneFractionIsXMinusFloorX)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = { 0.0, 0.3, 0.999999999999, 1.0, 1.5, 7.25, -0.25, -3.0, -1e-30, 123456789.75,
                              4503599627370495.5, 9007199254740992.0, -1e300, inf, -inf, std::nan("") };
    for (double x : values)
    {
        std::array<double, fast::DoubleLanes::size> out {};
        fast::fractionLanes(fast::DoubleLanes(x)).store_unaligned(out.data());
        for (double v : out)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(x - std::floor(x))) << x;
    }
}

} // namespace
} // namespace kelto::morva
