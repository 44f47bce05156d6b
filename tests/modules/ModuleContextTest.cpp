// channelsOf: a module's polyphony from its inputs' channel counts.
#include "modules/ModuleContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

namespace kelto::morva
{
namespace
{

// States the expected rule on its own, the count held between 1 and polyChannelCount, and checks
// channelsOf() against it over every pair of byte values.
std::size_t limited(std::size_t count)
{
    return std::clamp<std::size_t>(count, 1, polyChannelCount);
}

TEST(ModuleContext, ChannelsOfIsTheLargestCountLimitedToOneToSixteenForEveryByte)
{
    PortSignals in {};
    for (std::size_t a = 0; a < 256; ++a)
    {
        in[3].channelCount = static_cast<std::uint8_t>(a);
        // From the second pass on, port 5 still holds 255 here, so this also shows that an
        // unlisted port is not counted.
        ASSERT_EQ(channelsOf(in, 3), limited(a)) << "count " << a;
        for (std::size_t b = 0; b < 256; ++b)
        {
            in[5].channelCount = static_cast<std::uint8_t>(b);
            ASSERT_EQ(channelsOf(in, 3, 5), limited(std::max(a, b))) << "counts " << a << ", " << b;
            // Indexes count from the pointer: 2 and 0 past port 3 are ports 5 and 3.
            ASSERT_EQ(channelsOf(in.data() + 3, 2, 0), limited(std::max(a, b))) << "from a pointer: " << a << ", " << b;
        }
    }
}

TEST(ModuleContext, ChannelsOfReadsOnlyTheListedPorts)
{
    PortSignals in {};
    in[0].channelCount = 16;
    in[2].channelCount = 0;
    in[37].channelCount = 9;
    // The zero on port 2 is lifted to 1, while the larger counts on ports 0 and 37 go unread.
    EXPECT_EQ(channelsOf(in, 1, 2), 1u);
    EXPECT_EQ(channelsOf(in, 1, 2, 37), 9u);
    EXPECT_EQ(channelsOf(in, 37, 0), 16u);
}

} // namespace
} // namespace kelto::morva
