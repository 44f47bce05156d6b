// gatherChannels gives every channel a loop runs exactly as readChannel reads it, whatever the
// signal's channel count against the loop's.
#include "modules/shared/ChannelGather.h"

#include <gtest/gtest.h>

namespace kelto::morva
{
namespace
{

TEST(ChannelGather, EveryRunChannelIsReadByTheChannelRule)
{
    PolySignal signal;
    for (std::size_t c = 0; c < polyChannelCount; ++c)
        signal.values[c] = 1.0f + static_cast<float>(c);
    for (std::uint8_t count : { 0, 1, 2, 3, 5, 8, 15, 16 })
        for (std::size_t n = 1; n <= polyChannelCount; ++n)
        {
            signal.channelCount = count;
            osc::Channels values {};
            gatherChannels(signal, n, values);
            for (std::size_t c = 0; c < osc::lanesEnd(n); ++c)
                EXPECT_EQ(values[c], readChannel(signal, c)) << "count " << int(count) << " n " << n << " channel " << c;
        }
}

} // namespace
} // namespace kelto::morva
