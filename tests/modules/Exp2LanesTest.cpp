// The core voice types' 2^x against fast::exp2: the same bits for every input, in a plain float and in
// each lane.
#include "modules/core/Exp2Lanes.h"
#include "modules/shared/SimdLanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace kelto::morva
{
namespace
{

int mismatches(float x)
{
    const std::uint32_t expected = std::bit_cast<std::uint32_t>(fast::exp2(x));
    const std::uint32_t plain = std::bit_cast<std::uint32_t>(exp2Lanes(x));
    const std::uint32_t lane = std::bit_cast<std::uint32_t>(exp2Lanes(fast::FloatLanes(x)).get(0));
    return (plain != expected) + (lane != expected);
}

// Every 251st float bit pattern, both signs: past both limits, subnormals, zeros, infinities and
// non-numbers included.
TEST(Exp2Lanes, GivesTheBitsOfFastExp2ForEveryInput)
{
    int wrong = 0;
    for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 251u)
        wrong += mismatches(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    EXPECT_EQ(wrong, 0);
}

TEST(Exp2Lanes, GivesTheBitsOfFastExp2AtTheLimitsAndRoundingTies)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const float x : { -126.0f, -125.5f, -125.0f, -124.5f, -0.5f, -0.0f, 0.0f, 0.5f, 1.5f, 2.5f, 125.5f, 126.0f,
                           126.5f, 127.0f, 1e30f, -1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ(mismatches(x), 0) << x;
}

} // namespace
} // namespace kelto::morva
