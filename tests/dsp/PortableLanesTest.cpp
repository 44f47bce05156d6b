// The portable forms of the lane operations that x86 builds take from single instructions: on this
// machine both run, and each portable form must give the bits of the form it stands for (an arm64
// build runs the portable ones alone).
#include "dsp/ExactExp2Lanes.h"
#include "dsp/LaneBits.h"
#include "dsp/LaneHalves.h"
#include "dsp/QuadLanes.h"
#include "dsp/TablePoints.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace kelto::morva
{
namespace
{

using fast::FloatLanes;

const float inf = std::numeric_limits<float>::infinity();
// Values where a minimum, a maximum or a conversion could differ: signed zeros, non-numbers, infinities,
// subnormals, ties and values that round when narrowed.
const std::vector<float> edgeValues { std::nanf(""), -std::nanf(""), 0.0f, -0.0f, inf, -inf, 1e-40f, -1e-40f, 1.0f, -1.0f,
                                      3.5f, 3.5f, 0x1.fffffep127f, 16777217.0f, -2.75f, 0.1f };

FloatLanes lanesFrom(std::size_t first)
{
    std::array<float, fast::laneCount> v {};
    for (std::size_t i = 0; i < fast::laneCount; ++i)
        v[i] = edgeValues[(first + i) % edgeValues.size()];
    return fast::loadLanes(v.data());
}

void expectSameBits(const FloatLanes& a, const FloatLanes& b, const char* what, std::size_t at)
{
    EXPECT_TRUE(fast::sameLaneBits(a, b)) << what << " from case " << at;
}

TEST(PortableLanes, MinimumAndMaximumChooseAsTheCompareForms)
{
    for (std::size_t a = 0; a < edgeValues.size(); ++a)
        for (std::size_t b = 0; b < edgeValues.size(); ++b)
        {
            const fast::QuadLanes x(edgeValues[a]), y(edgeValues[b]);
            const float plainMin = edgeValues[a] < edgeValues[b] ? edgeValues[a] : edgeValues[b];
            const float plainMax = edgeValues[a] > edgeValues[b] ? edgeValues[a] : edgeValues[b];
            EXPECT_EQ(std::bit_cast<std::uint32_t>(fast::minLanes(x, y).get(0)), std::bit_cast<std::uint32_t>(plainMin)) << a << " " << b;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(fast::maxLanes(x, y).get(0)), std::bit_cast<std::uint32_t>(plainMax)) << a << " " << b;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(fast::chosenMin(x, y).get(0)), std::bit_cast<std::uint32_t>(plainMin)) << a << " " << b;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(fast::chosenMax(x, y).get(0)), std::bit_cast<std::uint32_t>(plainMax)) << a << " " << b;
        }
}

// The division's bits as a plain float division gives them; a non-number only as a non-number.
void expectQuotientsOfPlainDivision(const fast::QuadLanes& q, const std::array<float, 4>& a, const std::array<float, 4>& b)
{
    for (std::size_t i = 0; i < 4; ++i)
    {
        const float plain = a[i] / b[i];
        if (std::isnan(plain))
            EXPECT_TRUE(std::isnan(q.get(i))) << a[i] << " / " << b[i];
        else
            EXPECT_EQ(std::bit_cast<std::uint32_t>(q.get(i)), std::bit_cast<std::uint32_t>(plain)) << a[i] << " / " << b[i];
    }
}

TEST(PortableLanes, DivisionRoundsAsThePlainDivision)
{
    std::vector<float> values = edgeValues;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 4000; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        values.push_back(std::ldexp(1.0f + static_cast<float>(seed >> 9) / 8388608.0f, static_cast<int>(seed % 64) - 32)
                         * ((seed & 0x100u) != 0 ? -1.0f : 1.0f));
    }
    for (std::size_t i = 0; i + 8 <= values.size(); i += 4)
    {
        const std::array<float, 4> a { values[i], values[i + 1], values[i + 2], values[i + 3] };
        const std::array<float, 4> b { values[i + 4], values[i + 5], values[i + 6], values[i + 7] };
        const auto x = fast::QuadLanes::load_unaligned(a.data()), y = fast::QuadLanes::load_unaligned(b.data());
        expectQuotientsOfPlainDivision(fast::divideLanes(x, y), a, b);
        expectQuotientsOfPlainDivision(fast::divideByLane(x, y), a, b);
    }
}

TEST(PortableLanes, MasksAsBitsAndBackForEveryPattern)
{
    for (std::uint32_t bits = 0; bits < (1u << fast::laneCount); ++bits)
    {
        const auto mask = laneMask(bits, fast::LaneTag<FloatLanes> {});
        EXPECT_EQ(laneBits(mask), bits);
        EXPECT_EQ(summedLaneBits(mask), bits);
        const auto portable = weightedLaneMask<fast::LaneArch>(bits);
        EXPECT_EQ(laneBits(portable), bits);
        // Lanes of all ones or all zeros, as the instruction forms give them.
        expectSameBits(fast::Lanes<FloatLanes>::keep(portable, FloatLanes(-1.5f)),
                       fast::Lanes<FloatLanes>::keep(mask, FloatLanes(-1.5f)), "mask", bits);
    }
}

TEST(PortableLanes, WideningNarrowingAndMaskHalvesKeepTheBits)
{
    for (std::size_t first = 0; first < edgeValues.size(); ++first)
    {
        const FloatLanes x = lanesFrom(first);
        const auto low = fast::widenedHalf(x, 0), high = fast::widenedHalf(x, fast::DoubleLanes::size);
        EXPECT_TRUE(xsimd::all(xsimd::bitwise_cast<xsimd::batch<std::uint64_t, fast::LaneArch>>(low)
                               == xsimd::bitwise_cast<xsimd::batch<std::uint64_t, fast::LaneArch>>(fast::lowDoubles(x))));
        EXPECT_TRUE(xsimd::all(xsimd::bitwise_cast<xsimd::batch<std::uint64_t, fast::LaneArch>>(high)
                               == xsimd::bitwise_cast<xsimd::batch<std::uint64_t, fast::LaneArch>>(fast::highDoubles(x))));
        // Doubles that round on the way back: a third of each value.
        const auto lowThird = low / fast::DoubleLanes(3.0), highThird = high / fast::DoubleLanes(3.0);
        expectSameBits(fast::narrowedHalves(lowThird, highThird), fast::floatsOf(lowThird, highThird), "narrowed", first);

        const auto m = x > FloatLanes(0.0f);
        const auto portable = fast::doubleMasksOf(m);
        const auto chosen = fast::doubleMasks(m);
        for (std::size_t h = 0; h < 2; ++h)
        {
            const fast::DoubleLanes one(1.0), zero(0.0);
            const auto a = xsimd::select(portable[h], one, zero), b = xsimd::select(chosen[h], one, zero);
            EXPECT_TRUE(xsimd::all(a == b)) << "half " << h << " from case " << first;
        }
    }
}

TEST(PortableLanes, NearHalfwayMarksTheSameLanes)
{
    // Doubles from exact float values (never near halfway), halfway points themselves, and points a
    // few units of 2^29 to either side of the margin.
    const double halfway = 1.0 + std::ldexp(1.0, -24);
    const std::vector<double> cases { 1.0, 3.0, halfway, halfway + std::ldexp(1.0, -52 + 21), halfway - std::ldexp(1.0, -52 + 21),
                                      halfway + std::ldexp(1.0, -52 + 23), -halfway, 0.1, 1e30, std::ldexp(halfway, -100) };
    for (std::size_t first = 0; first < cases.size(); ++first)
    {
        std::array<double, 2 * fast::DoubleLanes::size> v {};
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = cases[(first + i) % cases.size()];
        const auto low = fast::DoubleLanes::load_unaligned(v.data());
        const auto high = fast::DoubleLanes::load_unaligned(v.data() + fast::DoubleLanes::size);
        EXPECT_EQ(laneBits(osc::detail::nearHalfwayOf<22>(low, high)), laneBits(osc::detail::nearHalfway(low, high))) << first;
    }
}

TEST(PortableLanes, TablePointsAndPairNarrowingKeepTheBits)
{
    // A table whose steps round in floats, read at its first and last points, on entries, just below
    // and above them and between.
    std::vector<float> table(65);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = std::sin(0.37f * static_cast<float>(i)) * 3.1f;
    const double below = std::nextafter(64.0, 0.0);
    const std::vector<double> cases { 0.0, 0.25, 1.0, std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0), 31.7, 0x1.fffffp5,
                                      63.0, below, 1e-300, 12.5, 47.999 };
    for (std::size_t first = 0; first < cases.size(); ++first)
    {
        const fast::PairLanes x { cases[first], cases[(first + 1) % cases.size()] };
        const auto chosen = fast::tablePoint(table.data(), x);
        const auto portable = fast::tablePointByLane(table.data(), x);
        EXPECT_TRUE(fast::sameLaneBits(chosen.entry, portable.entry)) << "entry from case " << first;
        EXPECT_TRUE(fast::sameLaneBits(chosen.step, portable.step)) << "step from case " << first;
        EXPECT_TRUE(xsimd::all(chosen.fraction == portable.fraction)) << "fraction from case " << first;
        EXPECT_EQ(portable.entry.get(0), table[static_cast<std::size_t>(cases[first])]);
        EXPECT_EQ(portable.entry.get(2), 0.0f) << "a pair fills the low lanes only";

        const fast::PairLanes third = x / fast::PairLanes(3.0);
        EXPECT_TRUE(fast::sameLaneBits(fast::narrowedLanes(third), fast::narrowedHalves(third, fast::PairLanes(0.0))))
            << "narrowed from case " << first;
    }
}

} // namespace
} // namespace kelto::morva
