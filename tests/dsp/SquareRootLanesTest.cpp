// The lane square root gives std::sqrt's bits in every lane: in four lanes, in the build's lanes and
// in its portable form, over a dense run of the octaves where refined estimates miss, a sweep of every
// octave and the edges.
#include "dsp/SimdLanes.h"
#include "dsp/SquareRootLanes.h"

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

// Each lane's root as std::sqrt gives it; a non-number only as a non-number (its sign and payload
// are the CPU's own).
template <typename V>
int lanesOffTheRoot(const V& roots, const std::array<float, V::size>& values)
{
    int off = 0;
    for (std::size_t i = 0; i < V::size; ++i)
    {
        const float plain = std::sqrt(values[i]);
        const bool same = std::isnan(plain) ? std::isnan(roots.get(i))
                                            : std::bit_cast<std::uint32_t>(roots.get(i)) == std::bit_cast<std::uint32_t>(plain);
        if (!same)
        {
            ++off;
            ADD_FAILURE() << "sqrt(" << values[i] << ") = " << plain << ", lanes give " << roots.get(i);
        }
    }
    return off;
}

// The roots of all values through every form, V::size at a time; stops at the first group off.
template <typename V>
void expectPlainRoots(const std::vector<float>& values, const char* what)
{
    for (std::size_t first = 0; first < values.size(); first += V::size)
    {
        std::array<float, V::size> v {};
        for (std::size_t k = 0; k < V::size; ++k)
            v[k] = values[(first + k) % values.size()];
        const V x = V::load_unaligned(v.data());
        const int off = lanesOffTheRoot(fast::squareRootLanes(x), v) + lanesOffTheRoot(fast::squareRootByLane(x), v);
        ASSERT_EQ(off, 0) << what << " from value " << first;
    }
}

template <typename V>
void expectPlainRootsEverywhere(const char* what)
{
    // [1/4, 4): every eleventh float.
    std::vector<float> dense;
    for (std::uint32_t bits = std::bit_cast<std::uint32_t>(0.25f); bits < std::bit_cast<std::uint32_t>(4.0f); bits += 11)
        dense.push_back(std::bit_cast<float>(bits));
    expectPlainRoots<V>(dense, what);

    // Every octave, subnormals to the largest float.
    std::vector<float> octaves;
    for (std::uint32_t bits = 1; bits < std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity()); bits += 0x1003)
        octaves.push_back(std::bit_cast<float>(bits));
    expectPlainRoots<V>(octaves, what);

    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> edges { 0.0f,
                                     -0.0f,
                                     std::numeric_limits<float>::denorm_min(),
                                     std::nextafter(std::numeric_limits<float>::min(), 0.0f),
                                     std::numeric_limits<float>::min(),
                                     std::numeric_limits<float>::max(),
                                     inf,
                                     std::nextafter(1.0f, 0.0f),
                                     1.0f,
                                     2.0f,
                                     0.25f,
                                     std::nextafter(4.0f, 0.0f),
                                     16777216.0f,
                                     0.5f,
                                     -1.0f,
                                     -inf,
                                     -1e-40f,
                                     std::nanf("") };
    expectPlainRoots<V>(edges, what);
}

TEST(SquareRootLanes, EveryLaneIsTheCorrectlyRoundedRoot)
{
    expectPlainRootsEverywhere<fast::QuadLanes>("four lanes");
    expectPlainRootsEverywhere<fast::FloatLanes>("the build's lanes");
    EXPECT_EQ(fast::squareRootLanes(2.0f), std::sqrt(2.0f));
}

} // namespace
} // namespace kelto::morva
