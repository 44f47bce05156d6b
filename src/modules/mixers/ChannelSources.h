// Inputs read a group of lanes at a time without a test per read: each input becomes an array whose
// channel c holds what readChannel gives for c, so that every group loads straight from it. Audio
// thread.
#pragma once

#include "dsp/SimdLanes.h"
#include "engine/PolySignal.h"
#include "modules/shared/ChannelLoads.h"

#include <cstddef>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// The groups run fast::laneCount channels: these have their own names in each lane width.

// Channels below n of an input as readChannel reads them, in groups of lanes from the returned
// array: a poly input's own values when it holds n channels or more, otherwise `scratch` (16 floats)
// filled with its channel 0 or its last channel. A mono input is always spread: its value was just
// stored alone, and a vector load of it would wait for that store to retire. Lanes past n hold no
// particular value.
[[gnu::noinline]] inline const float* spreadChannels(const PolySignal& signal, std::size_t n, float* scratch) noexcept
{
    for (std::size_t c = 0; c < n; c += fast::laneCount)
        for (std::size_t i = 0; i < fast::laneCount; ++i)
            scratch[c + i] = readChannel(signal, c + i);
    return scratch;
}
inline const float* channelSource(const PolySignal& signal, std::size_t n, float* scratch) noexcept
{
    const std::size_t count = signal.channelCount;
    if (count > 1)
        return count >= n ? signal.values.data() : spreadChannels(signal, n, scratch);
    const fast::FloatLanes value(signal.values[0]);
    for (std::size_t c = 0; c < n; c += fast::laneCount)
        fast::storeLanes(value, scratch + c);
    return scratch;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
