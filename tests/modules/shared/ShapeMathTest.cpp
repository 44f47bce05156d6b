/*
 * Tests three float helpers: a contour over a phase from 0 to 1, three formant frequencies for a
 * pitch and a table position, and the normalising of 16 harmonic weights. Expected values are
 * worked out from formulas in the tests or written by hand. Each group also feeds in NaN or
 * out-of-range values and requires bounded results, so that a bad control value cannot spread.
 */
#include "modules/shared/ShapeMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelto::morva {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(FunctionContour, IsZeroOutsideTheOpenPhaseAndOneAtTheTriangleTop)
{
    // Halves are exact in binary, so the loop reaches 7.0 and visits each whole shape and each
    // midpoint between neighbours.
    for (float shape = 0.0f; shape <= 7.0f; shape += 0.5f) {
        EXPECT_EQ(functionContour(0.0f, shape, 0, 0), 0.0f);
        EXPECT_EQ(functionContour(1.0f, shape, 0, 0), 0.0f);
        EXPECT_EQ(functionContour(-0.5f, shape, 0, 0), 0.0f);
        EXPECT_EQ(functionContour(nan, shape, 0, 0), 0.0f);
    }
    EXPECT_FLOAT_EQ(functionContour(0.5f, 0, 0, 0), 1.0f);
}

TEST(FunctionContour, StepsFamilyWalksItsTableInEighths)
{
    // Sampling at the middle of each eighth keeps rounding from picking the neighbouring step.
    const float expected[] = { 0.0f, 0.35f, 0.7f, 1.0f, 0.55f, 0.85f, 0.25f, 0.0f };
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(functionContour((k + 0.5f) / 8.0f, 4.0f, 0, 0), expected[k]) << k;
}

TEST(FunctionContour, FamilyValuesAndMorphs)
{
    const float pi = 3.1415927f;
    const float u = 0.3f;
    // At u = 0.3 the plateau is 1 - (-0.4)^4 = 0.9744 and the notched curve is about 0.151; shape
    // 6.5 must give their mean, about 0.563. Shape 9 acts as 7.
    const float plateau = 1.0f - std::pow(2 * u - 1, 4.0f);
    const float notched = std::pow(std::sin(pi * u), 2.0f) * (1.0f - 0.85f * std::pow(std::sin(2 * pi * u), 2.0f));
    EXPECT_NEAR(functionContour(u, 7.0f, 0, 0), plateau, 1e-6f);
    EXPECT_NEAR(functionContour(u, 9.0f, 0, 0), plateau, 1e-6f);
    EXPECT_NEAR(functionContour(u, 6.0f, 0, 0), notched, 1e-6f);
    EXPECT_NEAR(functionContour(u, 6.5f, 0, 0), 0.5f * (plateau + notched), 1e-6f);
    EXPECT_NEAR(functionContour(u, 1.0f, 0, 0), std::pow(std::sin(pi * u), 2.0f), 1e-6f);
    EXPECT_NEAR(functionContour(0.1f, 2.0f, 0, 0), 0.1f / 0.15f, 1e-6f);
    EXPECT_NEAR(functionContour(0.5f, 2.0f, 0, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(functionContour(0.85f, 2.0f, 0, 0), 0.5f, 1e-5f);
    EXPECT_NEAR(functionContour(0.125f, 3.0f, 0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(functionContour(0.5f, 5.0f, 0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(functionContour(0.25f, 0.5f, 0, 0), 0.5f * (0.5f + 0.5f), 1e-6f);
}

// Warp acts on the phase before the shape is read, bend on the value after it. At -1 the exponent
// is 1/4, at +1 it is 4, and settings beyond act as those ends. For t = 0.2 the triangle gives
// 0.4, which a bend of 1 lowers to 0.0256; a warp of 1 moves the phase to 0.0016 and gives 0.0032.
TEST(FunctionContour, WarpBendsTimeAndBendShapesTheValue)
{
    const auto triangle = [](float u) { return 1.0f - std::abs(2.0f * u - 1.0f); };
    for (float t : { 0.01f, 0.2f, 0.7f }) {
        EXPECT_NEAR(functionContour(t, 0, -1.0f, 0), triangle(std::pow(t, 0.25f)), 1e-6f) << t;
        EXPECT_NEAR(functionContour(t, 0, -3.0f, 0), triangle(std::pow(t, 0.25f)), 1e-6f) << t;
        EXPECT_NEAR(functionContour(t, 0, 1.0f, 0), triangle(std::pow(t, 4.0f)), 1e-6f) << t;
        EXPECT_NEAR(functionContour(t, 0, 5.0f, 0), triangle(std::pow(t, 4.0f)), 1e-6f) << t;
        EXPECT_NEAR(functionContour(t, 0, 0, 1.0f), std::pow(triangle(t), 4.0f), 1e-6f) << t;
        EXPECT_NEAR(functionContour(t, 0, 0, -1.0f), std::pow(triangle(t), 0.25f), 1e-6f) << t;
        EXPECT_NEAR(functionContour(t, 0, 0, -7.0f), std::pow(triangle(t), 0.25f), 1e-6f) << t;
    }
}

TEST(FunctionContour, StaysInUnitRangeForAnyInput)
{
    const float odd[] = { nan, inf, -inf, -100.0f, 100.0f, 0.0f, 0.5f };
    for (float t = 0.013f; t < 1.0f; t += 0.0377f)
        for (float shape : odd)
            for (float warp : odd)
                for (float bend : odd) {
                    const float v = functionContour(t, shape, warp, bend);
                    // NaN fails both comparisons, so this rejects a NaN result too.
                    ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << t << " " << shape << " " << warp << " " << bend;
                }
}

TEST(FormantFrequencies, RowsAndInterpolationAtTheTablePitch)
{
    // At 110 Hz with a spread of 1 the table values come out unscaled. Position 0.5 is the mean of
    // rows 0 and 1, for example (800 + 400) / 2 = 600.
    const struct { float position; std::array<float, 3> expected; } rows[] = {
        { 0.0f, { 800, 1150, 2900 } }, { 0.5f, { 600, 1425, 2750 } }, { 1.0f, { 400, 1700, 2600 } },
        { 2.0f, { 350, 2000, 2800 } }, { 3.0f, { 450, 800, 2830 } },  { 4.0f, { 325, 700, 2530 } },
    };
    for (const auto& r : rows) {
        const auto f = formantFrequencies(110.0f, r.position, 1.0f, 20000.0f);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(f[k], r.expected[k], r.expected[k] * 1e-6f) << r.position << " F" << k + 1;
    }
}

// Frequencies scale with pitch / 110, and spread raises their ratio to 1 kHz to a power: at 1.45,
// 800 Hz drops to about 724 Hz and 2900 Hz rises to about 4682 Hz.
TEST(FormantFrequencies, PitchScalesAndSpreadBendsAroundOneKilohertz)
{
    const auto doubled = formantFrequencies(220.0f, 0.0f, 1.0f, 20000.0f);
    EXPECT_NEAR(doubled[0], 1600.0f, 0.01f);
    EXPECT_NEAR(doubled[2], 5800.0f, 0.01f);
    const auto limited = formantFrequencies(220.0f, 0.0f, 1.0f, 3000.0f);
    EXPECT_EQ(limited[2], 3000.0f);
    const auto wide = formantFrequencies(110.0f, 0.0f, 1.45f, 20000.0f);
    EXPECT_NEAR(wide[0], 1000.0f * std::pow(0.8f, 1.45f), 0.01f);
    EXPECT_NEAR(wide[2], 1000.0f * std::pow(2.9f, 1.45f), 0.05f);
    EXPECT_EQ(formantFrequencies(0.5f, 0.0f, 1.0f, 20000.0f)[0], 20.0f);
    EXPECT_EQ(formantFrequencies(110.0f, 0.0f, 1.0f, 10.0f)[0], 20.0f); // lower bound wins
}

TEST(FormantFrequencies, NonFiniteInputsGiveFrequenciesInRange)
{
    const float odd[] = { nan, inf, -inf, -1.0f, 9.0f };
    for (float pitch : odd)
        for (float position : odd)
            for (float spread : odd) {
                const auto f = formantFrequencies(pitch, position, spread, 20160.0f);
                for (float v : f)
                    ASSERT_TRUE(v >= 20.0f && v <= 20160.0f) << pitch << " " << position << " " << spread;
            }
}

TEST(HarmonicNormalise, EachMixSumsToOne)
{
    const std::array<float, 16> ones { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    const auto four = harmonicNormalise(ones, 4);
    EXPECT_EQ(four.all, (std::array<float, 16> { 0.25f, 0.25f, 0.25f, 0.25f }));
    // Harmonic 1 sits at index 0, so the odd harmonics are at even indices. Each mix is divided by
    // its own sum, here 2 rather than 4.
    EXPECT_EQ(four.odd, (std::array<float, 16> { 0.5f, 0, 0.5f }));
    EXPECT_EQ(four.even, (std::array<float, 16> { 0, 0.5f, 0, 0.5f }));

    // A single harmonic leaves the even mix with a zero sum, and it must stay zero rather than be
    // divided by it.
    const auto one = harmonicNormalise(ones, 1);
    EXPECT_EQ(one.all[0], 1.0f);
    EXPECT_EQ(one.odd[0], 1.0f);
    EXPECT_EQ(one.even, (std::array<float, 16> {}));

    for (int count : { 0, -3 }) {
        const auto none = harmonicNormalise(ones, count);
        EXPECT_EQ(none.all, (std::array<float, 16> {}));
        EXPECT_EQ(none.odd, (std::array<float, 16> {}));
    }
    const auto all = harmonicNormalise(ones, 99);
    EXPECT_FLOAT_EQ(all.all[15], 1.0f / 16.0f);
}

TEST(HarmonicNormalise, SilentOrNonFiniteWeightsGiveZerosNotNaN)
{
    std::array<float, 16> w {};
    w[0] = nan;
    w[1] = 2.0f;
    // NaN counts as zero, so the three weights are 0, 2, 0: the full and even mixes put everything
    // on index 1, and the odd mix stays zero.
    const auto r = harmonicNormalise(w, 3);
    EXPECT_EQ(r.all[0], 0.0f);
    EXPECT_EQ(r.all[1], 1.0f);
    EXPECT_EQ(r.odd, (std::array<float, 16> {}));
    EXPECT_EQ(r.even[1], 1.0f);
}

} // namespace
} // namespace kelto::morva
