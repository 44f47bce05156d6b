// A poly signal's channels read into lanes as readChannel reads them: a lane group of channels at a
// time, or every channel a lane loop runs into a per-channel array. Audio thread.
#pragma once

#include "dsp/SimdLanes.h"
#include "engine/PolySignal.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{
namespace fast
{

// Channel c of a signal, or channels c..c+3 as lanes, each as readChannel reads it.
inline float loadChannels(const PolySignal& signal, std::size_t c, LaneTag<float>) noexcept
{
    return readChannel(signal, c);
}
// A lane group that runs past a poly signal's count (2..15): loaded whole (a signal holds all sixteen
// channels), the lanes from the count taking the last channel's value.
template <typename V = FloatLanes>
inline V loadPastCount(const PolySignal& signal, std::size_t c) noexcept
{
    const std::size_t count = signal.channelCount;
    return xsimd::select(channelsBelow<V>(c, count), V::load_unaligned(&signal.values[c]), V(signal.values[count - 1]));
}
// Channels c.. as lanes where those below `end` follow the channel rule: read whole where the signal
// holds them all.
template <typename V>
inline V loadChannelsBelow(const PolySignal& signal, std::size_t c, std::size_t end) noexcept
{
    const std::size_t count = signal.channelCount;
    if (count < 2)
        return V(signal.values[0]);
    if (count >= end)
        return V::load_unaligned(&signal.values[c]);
    return loadPastCount<V>(signal, c);
}
template <typename Arch>
inline xsimd::batch<float, Arch> loadChannels(const PolySignal& signal, std::size_t c, LaneTag<xsimd::batch<float, Arch>>) noexcept
{
    using V = xsimd::batch<float, Arch>;
    return loadChannelsBelow<V>(signal, c, c + V::size);
}

// loadChannels for the lane group `group`: only its live lanes follow the channel rule, so a signal
// that holds them all is read whole (the spare lanes read what it holds past its count).
template <typename V>
inline V loadChannels(const PolySignal& signal, std::size_t c, LaneTag<V> tag, WholeGroup) noexcept
{
    return loadChannels(signal, c, tag);
}
template <typename V>
inline V loadChannels(const PolySignal& signal, std::size_t c, LaneTag<V>, const LaneGroupOf<V>& group) noexcept
{
    return loadChannelsBelow<V>(signal, c, group.end);
}

// loadChannels of input `port`.
template <typename V>
inline V loadInput(const PortSignals& in, std::size_t port, std::size_t c, LaneTag<V> tag) noexcept
{
    return loadChannels(in[port], c, tag);
}

} // namespace fast

namespace osc
{

// Per-channel values of one sample, padded to whole groups of vector lanes.
using Channels = std::array<float, polyChannelCount>;

// The end of the lanes a loop over n channels runs: n for a single channel, else n rounded up to
// whole groups of vector lanes. Arrays are filled up to it; the spare lanes' outputs are cleared.
inline std::size_t lanesEnd(std::size_t n) noexcept
{
    return n < 2 ? n : std::min((n + fast::laneCount - 1) / fast::laneCount * fast::laneCount, polyChannelCount);
}

// Channels 0 .. lanesEnd(n) - 1 of an input by the channel rule (spare lanes repeat the last one), in
// one pass: one value for a mono signal or a single channel, copied whole where the signal holds them
// all, else a lane group at a time. Lanes past lanesEnd(n) may be written too.
inline void gather(const PolySignal& signal, std::size_t n, Channels& values) noexcept
{
    const std::size_t count = signal.channelCount;
    if (n == 1)
        values[0] = signal.values[0];
    else if (count < 2)
        values.fill(signal.values[0]);
    else if (count >= lanesEnd(n))
        std::copy(signal.values.begin(), signal.values.end(), values.begin());
    else
        for (std::size_t c = 0, end = lanesEnd(n); c < end; c += fast::laneCount)
            fast::storeLanes(fast::loadPastCount(signal, c), &values[c]);
}

} // namespace osc
} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
