// The portable forms of the lane operations that x86 builds take from single instructions: on this
// machine both run, and each portable form must give the bits of the form it stands for (an arm64
// build runs the portable ones alone). Built for four lanes and, where the machine has AVX2, once
// more for the eight lanes of the AVX2 build.
#include "dsp/ExactExp2Lanes.h"
#include "dsp/LaneBits.h"
#include "dsp/LaneHalves.h"
#include "dsp/LaneShuffles.h"
#include "dsp/QuadLanes.h"
#include "dsp/TablePoints.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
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

// The index wraps, so a start near the end still fills the vector: with four lanes, first = 14
// gives -2.75, 0.1 and then the two non-numbers from the front. Callers that step `first` through
// the whole list put each value in each lane once.
FloatLanes lanesFrom(std::size_t first)
{
    std::array<float, fast::laneCount> v {};
    for (std::size_t i = 0; i < fast::laneCount; ++i)
        v[i] = edgeValues[(first + i) % edgeValues.size()];
    return fast::loadLanes(v.data());
}

// `at` only labels a failure with the starting case. The check is an EXPECT, so the remaining
// cases still run after a mismatch.
void expectSameBits(const FloatLanes& a, const FloatLanes& b, const char* what, std::size_t at)
{
    EXPECT_TRUE(fast::sameLaneBits(a, b)) << what << " from case " << at;
}

// Runs every ordered pair of edge values, both (a, b) and (b, a), because these operations are not
// symmetric for zeros of unlike sign or for non-numbers.
TEST(PortableLanes, MinimumAndMaximumChooseAsTheCompareForms)
{
    for (std::size_t a = 0; a < edgeValues.size(); ++a)
        for (std::size_t b = 0; b < edgeValues.size(); ++b)
        {
            // Each operand is one value spread over four lanes, so reading lane 0 is enough for
            // the comparison.
            const fast::QuadLanes x(edgeValues[a]), y(edgeValues[b]);
            // A false comparison picks the second operand, and it is false for equal values and
            // for a non-number on either side. So the minimum of 0 and -0 is -0, of -0 and 0 is 0,
            // of NaN and 1 is 1, and of 1 and NaN is NaN. Swapping the operands or the comparison
            // would change these bits.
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
        // The sign and payload of a non-number result may differ between forms of division, so
        // only its being a non-number is required.
        if (std::isnan(plain))
            EXPECT_TRUE(std::isnan(q.get(i))) << a[i] << " / " << b[i];
        else
            EXPECT_EQ(std::bit_cast<std::uint32_t>(q.get(i)), std::bit_cast<std::uint32_t>(plain)) << a[i] << " / " << b[i];
    }
}

// Divides each group of four values by the group after it. The edge values come first and bring in
// the special quotients, such as 0 / 1e-40, -inf / -1 and 1 / 0x1.fffffep127, whose result is
// subnormal; the generated values then exercise ordinary rounding.
TEST(PortableLanes, DivisionRoundsAsThePlainDivision)
{
    std::vector<float> values = edgeValues;
    // A fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 4000; ++i)
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator depends on; a signed type
        // would overflow.
        seed = seed * 1664525u + 1013904223u;
        // Separate bits of the seed make each part: the top 23 the fraction (8388608 is 2^23, so
        // the sum is exact in a float), the low six an exponent from -32 to 31, and bit 8 the
        // sign. The first seed, 87628868, gives 171150 / 2^23, exponent 4 - 32 = -28 and a plus
        // sign, about 1.0204 x 2^-28. Magnitudes stay below 2^32, so quotients of two generated
        // values neither overflow nor become subnormal.
        values.push_back(std::ldexp(1.0f + static_cast<float>(seed >> 9) / 8388608.0f, static_cast<int>(seed % 64) - 32)
                         * ((seed & 0x100u) != 0 ? -1.0f : 1.0f));
    }
    // The step is four but eight values are read, so each group after the first serves as divisor
    // and then as dividend. The bound stops before a divisor group would run past the end.
    for (std::size_t i = 0; i + 8 <= values.size(); i += 4)
    {
        const std::array<float, 4> a { values[i], values[i + 1], values[i + 2], values[i + 3] };
        const std::array<float, 4> b { values[i + 4], values[i + 5], values[i + 6], values[i + 7] };
        const auto x = fast::QuadLanes::load_unaligned(a.data()), y = fast::QuadLanes::load_unaligned(b.data());
        expectQuotientsOfPlainDivision(fast::divideLanes(x, y), a, b);
        expectQuotientsOfPlainDivision(fast::divideByLane(x, y), a, b);
    }
}

// Goes through all 2^laneCount patterns, 16 for four lanes and 256 for eight, checking both ways
// of making a mask and both ways of reading one back.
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

// The float lanes of group V from edge case `first` on.
template <typename V>
V edgeLanes(std::size_t first)
{
    // Like lanesFrom, but for a group of any width, so the four-lane forms can also be tested in
    // an eight-lane build. The array has no vector alignment, hence the unaligned load.
    std::array<float, V::size> v {};
    for (std::size_t i = 0; i < V::size; ++i)
        v[i] = edgeValues[(first + i) % edgeValues.size()];
    return V::load_unaligned(v.data());
}

// Compares as integers because == on doubles would call 0 and -0 equal and a non-number unequal to
// itself, and the edge values contain both.
template <typename D>
bool sameDoubleBits(const D& a, const D& b)
{
    using Bits = xsimd::batch<std::uint64_t, typename D::arch_type>;
    return xsimd::all(xsimd::bitwise_cast<Bits>(a) == xsimd::bitwise_cast<Bits>(b));
}

// The instruction forms of widening and narrowing for lane group V against the portable ones.
template <typename V>
void expectWideningAndNarrowingKeepTheBits()
{
    using D = xsimd::batch<double, typename V::arch_type>;
    for (std::size_t first = 0; first < edgeValues.size(); ++first)
    {
        const V x = edgeLanes<V>(first);
        // The second argument is the float lane where the half begins: 0 for the low half, D::size
        // for the high one, which is 2 for a four-lane group and 4 for an eight-lane one.
        const D low = fast::widenedHalf(x, 0), high = fast::widenedHalf(x, D::size);
        EXPECT_TRUE(sameDoubleBits(low, fast::lowDoubles(x))) << "low from case " << first;
        EXPECT_TRUE(sameDoubleBits(high, fast::highDoubles(x))) << "high from case " << first;
        // Doubles that round on the way back: a third of each value.
        const D lowThird = low / D(3.0), highThird = high / D(3.0);
        // The undivided values came from floats and would narrow exactly, leaving rounding
        // untested. 1.0 / 3 needs more than a float's 24 significant bits, and a third of 1e-40
        // rounds among the subnormals.
        EXPECT_TRUE(fast::sameLaneBits(fast::narrowedHalves(lowThird, highThird), fast::floatsOf(lowThird, highThird)))
            << "narrowed from case " << first;
    }
}

TEST(PortableLanes, WideningNarrowingAndMaskHalvesKeepTheBits)
{
    expectWideningAndNarrowingKeepTheBits<FloatLanes>();
    // The eight-lane build runs two to four channels in four lanes, through the four-lane forms.
    if constexpr (!std::is_same_v<FloatLanes, fast::QuadLanes>)
        expectWideningAndNarrowingKeepTheBits<fast::QuadLanes>();

    for (std::size_t first = 0; first < edgeValues.size(); ++first)
    {
        // Zeros of either sign and non-numbers compare false here, so the masks mix set and clear
        // lanes from one start to the next.
        const auto m = lanesFrom(first) > FloatLanes(0.0f);
        const auto portable = fast::doubleMasksOf(m);
        const auto chosen = fast::doubleMasks(m);
        for (std::size_t h = 0; h < 2; ++h)
        {
            // Turning the masks into ones and zeros makes them comparable with a plain ==, since
            // neither a non-number nor a negative zero can appear.
            const fast::DoubleLanes one(1.0), zero(0.0);
            const auto a = xsimd::select(portable[h], one, zero), b = xsimd::select(chosen[h], one, zero);
            EXPECT_TRUE(xsimd::all(a == b)) << "half " << h << " from case " << first;
        }
    }
}

// Requires the two forms to agree on every lane; it does not state which lanes are marked.
TEST(PortableLanes, NearHalfwayMarksTheSameLanes)
{
    // Doubles from exact float values (never near halfway), halfway points themselves, and points a
    // few units of 2^29 to either side of the margin.
    const double halfway = 1.0 + std::ldexp(1.0, -24);
    // Floats just above 1 are 2^-23 apart, so 1 + 2^-24 lies midway between two of them. The
    // offsets are 2^-31 and 2^-29, that is 2^21 and 2^23 units of a double's last place at 1. The
    // negated and the scaled points repeat the halfway pattern with another sign and another
    // exponent.
    const std::vector<double> cases { 1.0, 3.0, halfway, halfway + std::ldexp(1.0, -52 + 21), halfway - std::ldexp(1.0, -52 + 21),
                                      halfway + std::ldexp(1.0, -52 + 23), -halfway, 0.1, 1e30, std::ldexp(halfway, -100) };
    for (std::size_t first = 0; first < cases.size(); ++first)
    {
        // One vector of floats corresponds to two of doubles, so each start needs twice
        // DoubleLanes::size values, taken round the list.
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
    // The largest double below 64 truncates to 63. A position of 64 would truncate to the table's
    // last index, with no entry after it, so the cases stay below that.
    const double below = std::nextafter(64.0, 0.0);
    // The neighbours just under a whole number catch a position that is narrowed too early:
    // nextafter(1.0, 0.0) belongs to entry 0, yet as a float it rounds to 1 and would select entry
    // 1.
    const std::vector<double> cases { 0.0, 0.25, 1.0, std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0), 31.7, 0x1.fffffp5,
                                      63.0, below, 1e-300, 12.5, 47.999 };
    for (std::size_t first = 0; first < cases.size(); ++first)
    {
        // Pairing each case with the next, and the last with the first, puts every position in
        // both lanes.
        const fast::PairLanes x { cases[first], cases[(first + 1) % cases.size()] };
        const auto chosen = fast::tablePoint(table.data(), x);
        const auto portable = fast::tablePointByLane(table.data(), x);
        EXPECT_TRUE(fast::sameLaneBits(chosen.entry, portable.entry)) << "entry from case " << first;
        EXPECT_TRUE(fast::sameLaneBits(chosen.step, portable.step)) << "step from case " << first;
        EXPECT_TRUE(xsimd::all(chosen.fraction == portable.fraction)) << "fraction from case " << first;
        // Ties the portable form to the table itself, where the checks above only show that the
        // two forms agree. The cast truncates, which equals the floor because no case is negative.
        EXPECT_EQ(portable.entry.get(0), table[static_cast<std::size_t>(cases[first])]);
        EXPECT_EQ(portable.entry.get(2), 0.0f) << "a pair fills the low lanes only";

        // Narrowing a pair must also leave zeros in the upper two lanes, as narrowing it beside a
        // pair of zeros does.
        const fast::PairLanes third = x / fast::PairLanes(3.0);
        EXPECT_TRUE(fast::sameLaneBits(fast::narrowedLanes(third), fast::narrowedHalves(third, fast::PairLanes(0.0))))
            << "narrowed from case " << first;
    }
}

// Widening four float lanes to as many double lanes as the build holds (two or four) and back.
template <typename D>
void expectWideningKeepsTheBits(const char* what)
{
    for (std::size_t first = 0; first < edgeValues.size(); ++first)
    {
        std::array<float, 4> v {};
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = edgeValues[(first + i) % edgeValues.size()];
        const auto q = fast::QuadLanes::load_unaligned(v.data());
        // The empty D only selects the width of the result: a pair takes the low two floats, a
        // group of four doubles takes them all.
        const D wide = fast::widenedLanes(q, D {});
        EXPECT_TRUE(sameDoubleBits(wide, fast::widenedOf<D>(q, 0))) << what << " widened from case " << first;
        const D third = wide / D(3.0);
        EXPECT_TRUE(fast::sameLaneBits(fast::narrowedLanes(third), fast::narrowedOf<fast::QuadLanes>(third)))
            << what << " narrowed from case " << first;
        // Checks lane 0 against the language's own conversion, so two forms that were wrong in the
        // same way would still fail.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(fast::narrowedLanes(third).get(0)), std::bit_cast<std::uint32_t>(static_cast<float>(third.get(0))));
    }
}

TEST(PortableLanes, TableWideningAndNarrowingKeepTheBits)
{
    expectWideningKeepsTheBits<fast::PairLanes>("pair");
    expectWideningKeepsTheBits<fast::DoubleLanes>("double lanes");
}

TEST(PortableLanes, MaskWithoutLanesAndPhaseWrapsKeepTheBits)
{
    for (std::uint32_t keep = 0; keep < (1u << fast::laneCount); keep += 3)
        for (std::uint32_t drop = 0; drop < (1u << fast::laneCount); drop += 5)
        {
            // The operands are not interchangeable: keep 6 without drop 10 leaves 4, whereas the
            // reverse would leave 8. The steps of 3 and 5 thin out the pairs while still varying
            // the patterns.
            const auto k = laneMask(keep, fast::LaneTag<FloatLanes> {}), d = laneMask(drop, fast::LaneTag<FloatLanes> {});
            EXPECT_EQ(laneBits(osc::detail::lanesBut(k, d)), keep & ~drop) << keep << " " << drop;
            EXPECT_EQ(laneBits(osc::detail::lanesButOf(k, d)), keep & ~drop) << keep << " " << drop;
        }
    // Phases one step on from +0 to below 2: kept below 1, those at 1 or past it less exactly 1.
    const std::vector<double> phases { 0.0, 1e-300, 0.5, std::nextafter(1.0, 0.0), 1.0, std::nextafter(1.0, 2.0), 1.75,
                                       std::nextafter(2.0, 0.0), 0.1 };
    for (std::size_t first = 0; first < phases.size(); ++first)
    {
        std::array<double, fast::DoubleLanes::size> v {};
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = phases[(first + i) % phases.size()];
        const auto wrapped = fast::belowOne(fast::DoubleLanes::load_unaligned(v.data()));
        // For phases from 1 up to 2 the subtraction is exact: 1 gives +0, the next double gives
        // 2^-52, and the last one below 2 gives the last one below 1. Comparing bits also rejects
        // a -0 in place of +0.
        for (std::size_t i = 0; i < v.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(wrapped.get(i)), std::bit_cast<std::uint64_t>(v[i] >= 1.0 ? v[i] - 1.0 : v[i])) << v[i];
    }
}

TEST(PortableLanes, RowsTurnWithinEachFourLanes)
{
    std::array<FloatLanes, 4> rows;
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        // 100 r + i is different for every row and lane, so a misplaced lane cannot match by
        // chance.
        std::array<float, fast::laneCount> v;
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<float>(100 * r + i);
        rows[r] = fast::loadLanes(v.data());
    }
    // The rows are turned in place, so the expectations need a copy from before the call.
    const auto before = rows;
    fast::transposeFours(rows);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t i = 0; i < fast::laneCount; ++i)
        {
            // `four` is the first lane of the block holding lane i, and j the place within it. In
            // eight lanes, row 1 lane 6 has four = 4 and j = 2, so it must hold row 2's former
            // lane 5, which is 205. Nothing crosses from one block of four to another.
            const std::size_t four = i / 4 * 4, j = i % 4;
            EXPECT_EQ(rows[r].get(i), before[j].get(four + r)) << "row " << r << " lane " << i;
        }
}

// Lanes counted from `first` (distinct bits in every lane), as any lanes.
template <typename V>
V countedLanes(typename V::value_type first)
{
    std::array<typename V::value_type, V::size> v;
    for (std::size_t i = 0; i < V::size; ++i)
        v[i] = first + static_cast<typename V::value_type>(i);
    return V::load_unaligned(v.data());
}
// Reads lane by lane, so the check does not itself rely on a shuffle or a mask. Widening a float
// to double is exact and keeps the sign of zero, so one comparison serves both kinds of lanes.
template <typename V>
bool sameLanes(const V& a, const V& b)
{
    for (std::size_t i = 0; i < V::size; ++i)
        if (std::bit_cast<std::uint64_t>(static_cast<double>(a.get(i))) != std::bit_cast<std::uint64_t>(static_cast<double>(b.get(i))))
            return false;
    return true;
}

template <typename V>
void expectShufflesKeepTheBits(const char* what)
{
    // Values from 1 and from 101 show both the source and the lane. With eight lanes, the even
    // choice within fours is 1, 3, 101, 103, 5, 7, 105, 107, while the odd choice over the whole
    // vector is 2, 4, 6, 8, 102, 104, 106, 108. With four lanes the two groupings coincide.
    const V a = countedLanes<V>(1.0f), b = countedLanes<V>(101.0f);
    EXPECT_TRUE(sameLanes(fast::everyOtherInFours<false>(a, b), fast::everyOtherInFoursByLane<false>(a, b))) << what;
    EXPECT_TRUE(sameLanes(fast::everyOtherInFours<true>(a, b), fast::everyOtherInFoursByLane<true>(a, b))) << what;
    EXPECT_TRUE(sameLanes(fast::everyOtherLane<false>(a, b), fast::everyOtherLaneByLane<false>(a, b))) << what;
    EXPECT_TRUE(sameLanes(fast::everyOtherLane<true>(a, b), fast::everyOtherLaneByLane<true>(a, b))) << what;
    // The forms by lane as their names say: {a0, a2, b0, b2} in each four, {a1, a3, ..., b1, b3, ...}.
    EXPECT_EQ(fast::everyOtherInFoursByLane<false>(a, b).get(2), 101.0f) << what;
    // The last lane taken from a is its final odd one, which counts up to V::size: 4 in lane 1 of
    // four, 8 in lane 3 of eight. The next lane starts b's share with 102.
    EXPECT_EQ(fast::everyOtherLaneByLane<true>(a, b).get(V::size / 2 - 1), static_cast<float>(V::size)) << what;
    EXPECT_EQ(fast::everyOtherLaneByLane<true>(a, b).get(V::size / 2), 102.0f) << what;
}
template <typename D>
void expectPairsCrossAsTheyDoByLane(const char* what)
{
    const D a = countedLanes<D>(1.0), b = countedLanes<D>(-7.5);
    const D crossed = fast::crossedPairs(a, b);
    EXPECT_TRUE(sameLanes(crossed, fast::crossedPairsByLane(a, b))) << what;
    // The first two lanes become b's second and a's first: with a = 1, 2 and b = -7.5, -6.5 that
    // is -6.5, 1.
    EXPECT_EQ(crossed.get(0), -6.5) << what;
    EXPECT_EQ(crossed.get(1), 1.0) << what;
}

TEST(PortableLanes, ShufflesMoveTheLanesTheirFormsByLaneMove)
{
    expectShufflesKeepTheBits<fast::QuadLanes>("four lanes");
    expectShufflesKeepTheBits<FloatLanes>("the build's lanes");
    expectPairsCrossAsTheyDoByLane<fast::PairLanes>("pair");
    expectPairsCrossAsTheyDoByLane<fast::DoubleLanes>("the build's double lanes");
    const fast::QuadLanes low = countedLanes<fast::QuadLanes>(1.0f), high = countedLanes<fast::QuadLanes>(11.0f);
    // Takes the lower pair of each argument and leaves out 3, 4, 13 and 14.
    EXPECT_TRUE(sameLanes(fast::joinedPairs(low, high), fast::QuadLanes { 1.0f, 2.0f, 11.0f, 12.0f }));
#if MORVA_EIGHT_LANES
    EXPECT_TRUE(sameLanes(fast::joinedHalves(low, high), fast::joinedHalvesByLane<FloatLanes>(low, high)));
    EXPECT_TRUE(sameLanes(fast::zeroExtended(low), fast::joinedHalvesByLane<FloatLanes>(low)));
    EXPECT_EQ(fast::zeroExtended(low).get(4), 0.0f);
    // The negative zero shows that extending moves the bits unchanged; sameLanes would tell it
    // from +0.
    const fast::PairLanes pair { -0.0, 3.25 };
    EXPECT_TRUE(sameLanes(fast::zeroExtended(pair), fast::joinedHalvesByLane<fast::DoubleLanes>(pair)));
    const fast::DoubleLanes d = countedLanes<fast::DoubleLanes>(5.0), e = countedLanes<fast::DoubleLanes>(50.0);
    EXPECT_TRUE(sameLanes(fast::lowHalf(d), fast::lowHalfByLane<fast::PairLanes>(d)));
    const auto paired = fast::pairedHalves(d, e), pairedByLane = fast::pairedHalvesByLane(d, e);
    EXPECT_TRUE(sameLanes(paired[0], pairedByLane[0]) && sameLanes(paired[1], pairedByLane[1]));
    // Lane 2 of the second result is lane 2 of e, 50 + 2, so that result is built from the upper
    // halves.
    EXPECT_EQ(pairedByLane[1].get(2), 52.0);
    // Adding 100 to the repeated rows keeps all sixteen values distinct, for example 5 to 8
    // against 105 to 108.
    const std::array<fast::DoubleLanes, 4> rows { d, e, d + 100.0, e + 100.0 };
    const auto turned = fast::transposed(rows), turnedByLane = fast::transposedByLane(rows);
    for (std::size_t j = 0; j < 4; ++j)
    {
        EXPECT_TRUE(sameLanes(turned[j], turnedByLane[j])) << j;
        // Fixes the meaning of the form by lane, and the equality above carries it over to the
        // other form: turned row 2 lane 3 must be row 3 lane 2, which is 152.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(turnedByLane[j].get(i), rows[i].get(j)) << i << " " << j;
    }
#endif
}

TEST(PortableLanes, SharedLanesAndSetBitsAsTheirFormsByLane)
{
    for (std::uint32_t a = 0; a < (1u << fast::laneCount); a += 7)
        for (std::uint32_t b = 0; b < (1u << fast::laneCount); b += 3)
        {
            const auto x = laneMask(a, fast::LaneTag<FloatLanes> {}), y = laneMask(b, fast::LaneTag<FloatLanes> {});
            EXPECT_EQ(fast::anyInBoth(x, y), (a & b) != 0) << a << " " << b;
            EXPECT_EQ(fast::anyInBothByLane(x, y), (a & b) != 0) << a << " " << b;
            const auto qx = fast::QuadLanes(1.0f) == fast::QuadLanes { a & 1 ? 1.0f : 0.0f, a & 2 ? 1.0f : 0.0f, 0.0f, 1.0f };
            const auto qy = fast::QuadLanes(1.0f) == fast::QuadLanes { b & 1 ? 1.0f : 0.0f, 0.0f, b & 4 ? 1.0f : 0.0f, 1.0f };
            EXPECT_EQ(fast::anyInBoth(qx, qy), fast::anyInBothByLane(qx, qy)) << a << " " << b;
        }
    using Words = xsimd::batch<std::uint64_t, fast::LaneArch>;
    // Sets one bit at a time in one word, at both ends of each 32-bit half, so a form that looked
    // only at sign bits or at one half of the word would fail.
    for (std::size_t lane = 0; lane < Words::size; ++lane)
        for (const std::uint64_t bit : { std::uint64_t { 1 }, std::uint64_t { 1 } << 31, std::uint64_t { 1 } << 32, std::uint64_t { 1 } << 63 })
        {
            std::array<std::uint64_t, Words::size> v {};
            v[lane] = bit;
            const Words w = Words::load_unaligned(v.data());
            EXPECT_TRUE(fast::anySetBits(w)) << lane << " " << bit;
            EXPECT_TRUE(fast::anySetBitsByLane(w)) << lane << " " << bit;
        }
    // The all-zero vector is the one input that must give false; without it a form that always
    // answered true would pass.
    EXPECT_FALSE(fast::anySetBits(Words(0)));
    EXPECT_FALSE(fast::anySetBitsByLane(Words(0)));
}

} // namespace
} // namespace kelto::morva
