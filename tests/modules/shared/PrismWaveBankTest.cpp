#include "modules/shared/PrismWaveLookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace kelto::morva {
namespace {

class PrismWaveBankTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bank = prismWaveBank(); }
    static std::shared_ptr<const PrismWaveBank> bank;
};
std::shared_ptr<const PrismWaveBank> PrismWaveBankTest::bank;

float peakOf(const std::array<float, prismTableSize>& table)
{
    float peak = 0.0f;
    for (float s : table)
        peak = std::max(peak, std::abs(s));
    return peak;
}

TEST_F(PrismWaveBankTest, SecondCallReturnsTheSameBank)
{
    EXPECT_EQ(prismWaveBank().get(), bank.get());
}

TEST_F(PrismWaveBankTest, SineFamilyHoldsTheSameSineAtEveryLevel)
{
    for (std::size_t level = 1; level < prismLevelCount; ++level)
        EXPECT_EQ((*bank)[0][level], (*bank)[0][0]) << "level " << level;
    EXPECT_FLOAT_EQ((*bank)[0][0][512], 1.0f);
    EXPECT_NEAR((*bank)[0][0][1024], 0.0f, 1e-6f);
}

TEST_F(PrismWaveBankTest, LevelZeroOfEveryFamilyIsAScaledSine)
{
    for (std::size_t f = 0; f < prismFamilyCount; ++f) {
        const auto& table = (*bank)[f][0];
        const double phi = f == 3 ? 0.173 : 0.0;
        // Fit the family's scale at the quarter point and compare the whole cycle.
        const double k = table[512] / std::sin(6.2831854820251465 * 0.25 + phi);
        EXPECT_GT(k, 0.0);
        EXPECT_LE(k, 1.0 + 1e-6);
        for (std::size_t i = 0; i < prismTableSize; i += 7)
            EXPECT_NEAR(table[i], k * std::sin(6.2831854820251465 * double(i) / 2048.0 + phi), 2e-6)
                << "family " << f << " sample " << i;
    }
}

TEST_F(PrismWaveBankTest, EachFamilyPeaksAtOneOverAllItsLevels)
{
    for (std::size_t f = 0; f < prismFamilyCount; ++f) {
        float peak = 0.0f;
        for (const auto& table : (*bank)[f])
            peak = std::max(peak, peakOf(table));
        EXPECT_NEAR(peak, 1.0f, 1e-6f) << "family " << f;
    }
}

TEST_F(PrismWaveBankTest, HigherLevelsAddPartials)
{
    // The saw at level 6 differs from level 5 and is steeper at its discontinuity.
    const auto& saw5 = (*bank)[1][5];
    const auto& saw6 = (*bank)[1][6];
    EXPECT_NE(saw5, saw6);
    // Square levels 1 (partials 1, 2) and 0 are the same shape: partial 2 of a square is 0.
    EXPECT_EQ((*bank)[2][0], (*bank)[2][1]);
}

TEST_F(PrismWaveBankTest, PlainShapeAtQuarterPhaseIsTheSinePeak)
{
    EXPECT_FLOAT_EQ(prismWave(*bank, PrismShape {}, 0.25), 1.0f);
    EXPECT_NEAR(prismWave(*bank, PrismShape {}, 0.75), -1.0f, 1e-6f);
}

TEST_F(PrismWaveBankTest, PhasesOutsideTheCycleWrap)
{
    PrismShape shape { 0.3f, 0.6f, 0.4f, 0.2f, 2, 3, 0.5f };
    for (double p : { 0.1, 0.25, 0.6, 0.93 }) {
        EXPECT_FLOAT_EQ(prismWave(*bank, shape, p + 1.0), prismWave(*bank, shape, p)) << p;
        EXPECT_FLOAT_EQ(prismWave(*bank, shape, p - 3.0), prismWave(*bank, shape, p)) << p;
    }
}

TEST_F(PrismWaveBankTest, FullEdgeFoldsTheMorphedValueBySin2PiV)
{
    PrismShape plain { 0.7f, 0.4f, 0.0f, 0.0f, 3, 4, 0.25f };
    PrismShape folded = plain;
    folded.edge = 1.0f;
    for (double p = 0.0; p < 1.0; p += 0.0371) {
        const float v = prismWave(*bank, plain, p);
        EXPECT_NEAR(prismWave(*bank, folded, p), std::sin(v * 3.1415927f * 2.0f), 1e-5f) << p;
    }
}

TEST_F(PrismWaveBankTest, MorphCornersSelectSingleFamilies)
{
    // x = 1, y = 0 reads the saw; x = 0, y = 1 the square; x = y = 1 the sparse family.
    const struct { float x, y; std::size_t family; } corners[] = { { 1, 0, 1 }, { 0, 1, 2 }, { 1, 1, 3 } };
    for (const auto& c : corners) {
        PrismShape shape { c.x, c.y, 0.0f, 0.0f, 4, 4, 0.0f };
        for (std::size_t i = 0; i < prismTableSize; i += 61)
            EXPECT_FLOAT_EQ(prismWave(*bank, shape, double(i) / 2048.0), (*bank)[c.family][4][i])
                << "family " << c.family << " sample " << i;
    }
}

TEST_F(PrismWaveBankTest, LevelMixBlendsTheTwoBandLimits)
{
    PrismShape low { 1.0f, 0.0f, 0.0f, 0.0f, 2, 3, 0.0f };
    PrismShape high = low;
    high.levelMix = 1.0f;
    PrismShape half = low;
    half.levelMix = 0.5f;
    const double p = 100.0 / 2048.0;
    EXPECT_FLOAT_EQ(prismWave(*bank, low, p), (*bank)[1][2][100]);
    EXPECT_FLOAT_EQ(prismWave(*bank, high, p), (*bank)[1][3][100]);
    EXPECT_NEAR(prismWave(*bank, half, p), 0.5f * ((*bank)[1][2][100] + (*bank)[1][3][100]), 1e-6f);
}

// The lookup as the plain reading gives it: the library sine for the warp (2 pi as the bank's
// single-precision constant) and the fold, std::lerp at every step.
float exactLookup(const PrismWaveBank& bank, const PrismShape& s, double phase)
{
    const double twoPi = 6.2831854820251465;
    const double p = phase - std::floor(phase);
    double w = p + std::sin(twoPi * p) * double(s.warp) / twoPi;
    w -= std::floor(w);
    w -= std::floor(w);
    const float position = float(w) * float(prismTableSize);
    const auto i0 = std::size_t(position) % prismTableSize;
    const std::size_t i1 = (i0 + 1) % prismTableSize;
    const float t = position - std::floor(position);
    std::array<float, prismFamilyCount> family {};
    for (std::size_t f = 0; f < prismFamilyCount; ++f)
        family[f] = std::lerp(std::lerp(bank[f][s.levelA][i0], bank[f][s.levelA][i1], t),
                              std::lerp(bank[f][s.levelB][i0], bank[f][s.levelB][i1], t), s.levelMix);
    const float v = std::lerp(std::lerp(family[0], family[1], s.x), std::lerp(family[2], family[3], s.x), s.y);
    return std::lerp(v, float(std::sin(double(v) * 3.1415927 * (0.5 + 1.5 * double(s.edge)))), s.edge);
}

TEST_F(PrismWaveBankTest, WarpedPhaseStaysWithinTheBoundOfTheLibrarySineOverTheCycle)
{
    // Every 2^-21 of a turn and the points next to the quarter turns, where the sine's reflections meet.
    const double twoPi = 6.2831854820251465;
    std::vector<double> phases;
    for (int i = 0; i < (1 << 21); ++i)
        phases.push_back(std::ldexp(double(i), -21));
    for (double q : { 0.0, 0.25, 0.5, 0.75, 1.0 })
        for (double p : { std::nextafter(q, -1.0), q, std::nextafter(q, 2.0) })
            if (p >= 0.0 && p < 1.0)
                phases.push_back(p);
    double worst = 0.0;
    for (float warp : { -0.9f, -0.37f, 0.05f, 0.9f })
        for (double p : phases) {
            double exact = p + std::sin(twoPi * p) * double(warp) / twoPi;
            exact -= std::floor(exact);
            const double w = prismWarpedPhase(p, warp);
            ASSERT_GE(w, 0.0);
            ASSERT_LT(w, 1.0);
            const double d = std::abs(w - exact);
            const double error = std::min(d, 1.0 - d); // 0 and 1 are the same point
            ASSERT_LE(error, 1e-14) << p << " " << warp;
            worst = std::max(worst, error);
        }
    EXPECT_GT(worst, 0.0);
}

TEST_F(PrismWaveBankTest, LookupStaysWithinAMillionthOfThePlainReading)
{
    // 1e-6 of full scale is -120 dB; the fold's fast sine alone may be off by 1e-6 at full edge.
    // Spread phases and the last point of the table, read towards point 0.
    std::vector<double> phases;
    for (double p = 0.0; p < 1.0; p += 0.00731)
        phases.push_back(p);
    for (double p : { 2047.25 / 2048.0, 2047.75 / 2048.0, 1.0 - 1e-9 })
        phases.push_back(p);
    float worst = 0.0f;
    for (int k = 0; k < 400; ++k) {
        const float u = float(k) / 400.0f;
        const auto level = std::size_t(k % 7);
        const float warp = k % 3 == 0 ? 0.0f : 1.8f * std::fmod(u * 5.3f, 1.0f) - 0.9f;
        const PrismShape shape { std::fmod(u * 7.3f, 1.0f), std::fmod(u * 3.1f, 1.0f), warp, k % 5 == 0 ? 1.0f : u,
                                 level, std::min<std::size_t>(level + 1, 6), k % 9 == 0 ? 0.0f : std::fmod(u * 11.7f, 1.0f) };
        for (double p : phases) {
            const float error = std::abs(prismWave(*bank, shape, p) - exactLookup(*bank, shape, p));
            ASSERT_LE(error, shape.edge * 1e-6f + 1e-6f) << k << " " << p;
            worst = std::max(worst, error);
        }
    }
    EXPECT_GT(worst, 0.0f); // the shapes reach the interpolation's rounding
}

TEST_F(PrismWaveBankTest, NonFiniteAndOutOfRangeInputsStayFiniteAndBounded)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PrismShape wild { nan, inf, -inf, nan, 99, 1000, nan };
    for (double p : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                      -1e300, -1e-30, 0.999999999999, 1e12 }) {
        const float v = prismWave(*bank, wild, p);
        EXPECT_TRUE(std::isfinite(v)) << p;
        EXPECT_LE(std::abs(v), 1.0001f) << p;
        const float w = prismWave(*bank, PrismShape { 1, 1, 0.9f, 1, 6, 6, 1 }, p);
        EXPECT_TRUE(std::isfinite(w)) << p;
    }
}

TEST_F(PrismWaveBankTest, PairGivesTheBitsOfTheTwoCalls)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const PrismShape shapes[] = {
        {}, { 0.3f, 0.6f, 0.4f, 0.2f, 2, 3, 0.5f }, { 1, 1, -0.9f, 1, 6, 6, 1 }, { 0.7f, 0.1f, 0.0f, 0.0f, 0, 1, 0.9f },
        { nan, 2.0f, 5.0f, -1.0f, 40, 7, nan },
    };
    for (const PrismShape& shape : shapes)
        for (double p = -2.0; p < 2.0; p += 0.0137)
        {
            const auto pair = prismWavePair(*bank, shape, p);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(pair[0]), std::bit_cast<std::uint32_t>(prismWave(*bank, shape, p)))
                << p;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(pair[1]),
                      std::bit_cast<std::uint32_t>(prismWave(*bank, shape, p + 0.25)))
                << p;
        }
}

// Voices of every shape above, at spread phases (a non-finite and a far phase among them).
PrismVoices spreadVoices(float edge)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PrismVoices voices;
    voices.edge = edge;
    for (std::size_t v = 0; v < prismVoiceCount; ++v) {
        const float f = float(v) / float(prismVoiceCount);
        voices.phase[v] = v == 3 ? std::numeric_limits<double>::infinity() : v == 7 ? -1234.56 : 0.37 * double(v);
        voices.x[v] = v == 5 ? nan : 1.2f * f - 0.1f;
        voices.y[v] = v == 9 ? -nan : 1.0f - f;
        voices.warp[v] = v == 11 ? 3.0f : (v % 3 == 0 ? 0.0f : 1.9f * f - 0.9f);
        voices.levelA[v] = v % 8;
        voices.levelB[v] = std::min<std::size_t>(v % 8 + 1, 6);
        voices.levelMix[v] = v % 4 == 0 ? 0.0f : (v == 13 ? nan : 0.1f + 0.8f * f); // also on equal levels
    }
    return voices;
}

// The first n voices of a lookup, each with the bits of the pair lookup of its own shape and phase (limited
// voices: the upper level the one above levelA, at most the top).
void expectVoicesGiveTheirPairs(const PrismWaveBank& bank, const PrismVoices& voices, std::size_t n, float edge)
{
    PrismVoiceArray main {}, quadrature {};
    prismWaveVoices(bank, voices, n, main, quadrature);
    for (std::size_t v = 0; v < n; ++v) {
        const std::size_t upper =
            voices.limited ? std::min<std::size_t>(voices.levelA[v] + 1, prismLevelCount - 1) : voices.levelB[v];
        const PrismShape shape { voices.x[v], voices.y[v], voices.warp[v], edge, voices.levelA[v], upper,
                                 voices.levelMix[v] };
        const auto pair = prismWavePair(bank, shape, voices.phase[v]);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(main[v]), std::bit_cast<std::uint32_t>(pair[0]))
            << "edge " << edge << ", " << n << " voices, voice " << v;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(quadrature[v]), std::bit_cast<std::uint32_t>(pair[1]))
            << "edge " << edge << ", " << n << " voices, voice " << v;
    }
}

TEST_F(PrismWaveBankTest, VoicesGiveTheBitsOfThePairForEveryCount)
{
    // Each edge at a few phase shifts, so that every shape reads several points; the spread phases, and
    // phases 0.125 v apart, whose groups lie within 0..2 or straddle 1.75.
    for (float edge : { 0.0f, 0.35f, 1.0f, std::numeric_limits<float>::quiet_NaN() })
    for (bool spread : { true, false })
    for (double shift : { 0.0, 0.0113, 0.2917, 0.6031 }) {
        PrismVoices voices = spreadVoices(edge);
        for (std::size_t v = 0; v < prismVoiceCount; ++v)
            voices.phase[v] = (spread ? voices.phase[v] : 0.125 * double(v)) + shift;
        for (std::size_t n : { std::size_t { 1 }, std::size_t { 3 }, std::size_t { 5 }, prismVoiceCount }) {
            expectVoicesGiveTheirPairs(*bank, voices, n, edge);
        }
    }
}

// Voices within their ranges as a caller that limits them hands them over: phases in 0..1 (some a quarter
// cycle or less from the end), the shape fields at and between their ends; levelB, which such a lookup does
// not read, set below levelA.
PrismVoices limitedVoices(float edge, double shift)
{
    PrismVoices voices;
    voices.edge = edge;
    voices.limited = true;
    constexpr std::array<double, 6> phases { 0.0, 0.75, 0.999999999, 0.5, 0.7500000001, 0.2499 };
    constexpr std::array<float, 5> warps { -0.9f, 0.0f, 0.9f, 0.31f, -0.47f };
    for (std::size_t v = 0; v < prismVoiceCount; ++v) {
        const float f = float(v) / float(prismVoiceCount - 1);
        voices.phase[v] = std::fmod(phases[v % phases.size()] + shift * double(v), 1.0);
        voices.x[v] = f;
        voices.y[v] = 1.0f - f * f;
        voices.warp[v] = warps[v % warps.size()];
        voices.levelA[v] = v % prismLevelCount;
        voices.levelB[v] = voices.levelA[v] == 0 ? 0 : voices.levelA[v] - 1;
        voices.levelMix[v] = voices.levelA[v] == prismLevelCount - 1 || v % 5 == 0 ? 0.0f : 0.93f * f;
    }
    return voices;
}

TEST_F(PrismWaveBankTest, LimitedVoicesGiveTheBitsOfThePairForEveryCount)
{
    for (float edge : { 0.0f, 0.35f, 1.0f })
    for (double shift : { 0.0, 0.0113, 0.2917 }) {
        const PrismVoices voices = limitedVoices(edge, shift);
        for (std::size_t n : { std::size_t { 2 }, std::size_t { 3 }, std::size_t { 8 }, prismVoiceCount }) {
            expectVoicesGiveTheirPairs(*bank, voices, n, edge);
        }
    }
}

TEST_F(PrismWaveBankTest, ACopyOfTheBankReadsTheSame)
{
    const auto copy = std::make_unique<PrismWaveBank>(*bank);
    for (const PrismVoices& voices : { spreadVoices(0.35f), limitedVoices(0.35f, 0.0113) }) {
        PrismVoiceArray main {}, quadrature {}, copyMain {}, copyQuadrature {};
        prismWaveVoices(*bank, voices, prismVoiceCount, main, quadrature);
        prismWaveVoices(*copy, voices, prismVoiceCount, copyMain, copyQuadrature);
        for (std::size_t v = 0; v < prismVoiceCount; ++v) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(copyMain[v]), std::bit_cast<std::uint32_t>(main[v]))
                << voices.limited << " " << v;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(copyQuadrature[v]), std::bit_cast<std::uint32_t>(quadrature[v]))
                << voices.limited << " " << v;
        }
    }
}

} // namespace
} // namespace kelto::morva
