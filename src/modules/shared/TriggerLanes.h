// Triggers and levels of a poly signal's channels, read as readChannel reads them: the steady 0 V of
// an unpatched input, rising edges that reset phases, and channels at or above a level or rising to
// 1 V as bits. Audio thread.
#pragma once

#include "dsp/GateBits.h"
#include "dsp/LaneBits.h"
#include "dsp/SameBits.h"
#include "dsp/SimdLanes.h"
#include "engine/PolySignal.h"
#include "modules/shared/ChannelLoads.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// A mono signal of +0 V, as every unpatched input reads: each channel reads 0.
inline bool quietSignal(const PolySignal& signal) noexcept
{
    return signal.channelCount < 2 && sameBits(signal.values[0], 0.0f);
}

// Zeroes the phases of channels c.. whose lane of `risen` is not 0. Out of line: an edge is rare, and
// its per-lane tests would spread the channel loop's code.
[[gnu::noinline, gnu::cold]] inline void zeroRisenPhases(const float* risen, double* phases, std::size_t c) noexcept
{
    for (std::size_t i = 0; i < fast::laneCount; ++i)
        if (risen[i] != 0.0f)
            phases[c + i] = 0.0;
}

// Zeroes the phases of the group's live channels whose trigger rises to 1 V this sample, keeping each
// channel's raw trigger in `previous` (a per-channel array): the lane form of risingEdge.
template <typename V, typename Group>
inline void resetOnRisingEdge(const PolySignal& trigger, float* previous, double* phases, std::size_t c,
                              const Group& group, fast::LaneTag<V> tag) noexcept
{
    const V before = fast::load(previous + c, tag);
    // A steady 0 V (an unpatched input) never rises; in lanes it only becomes the previous values.
    if (!std::is_same_v<V, float> && quietSignal(trigger))
    {
        fast::store(fast::withinChannels(V(0.0f), before, group), previous + c);
        return;
    }
    const V value = fast::loadChannels(trigger, c, tag, group);
    const auto rising = value >= V(1.0f) && before < V(1.0f);
    fast::store(fast::withinChannels(value, before, group), previous + c);
    if (!fast::anyLive(rising, group))
        return;
    if constexpr (std::is_same_v<V, float>)
        phases[c] = 0.0;
    else
    {
        alignas(32) float risen[fast::laneCount] {};
        fast::store(fast::liveLanes(fast::Lanes<V>::keep(rising, V(1.0f)), group), risen);
        zeroRisenPhases(risen, phases, c);
    }
}

// Channels 0..n-1 of a signal (by the channel rule) at or above `level`, as bits.
inline std::uint32_t highBits(const PolySignal& signal, std::size_t n, float level) noexcept
{
    if (signal.channelCount < 2)
        return signal.values[0] >= level ? channelBits(n) : 0u;
    // A signal of two channels or more runs lanes whatever n is: the bits are limited to n after.
    std::uint32_t bits = 0;
    for (std::size_t c = 0; c < n; c += fast::laneCount)
        bits |= laneBits(fast::loadChannels(signal, c, polyLanes) >= fast::FloatLanes(level)) << c;
    return bits & channelBits(n);
}

// Channels 0..n-1 of a trigger as bits: those at or above 1 V and those of them that rose there.
struct TriggerBits
{
    std::uint32_t high = 0;
    std::uint32_t rising = 0;
};

// The trigger bits of channels 0..n-1 against `below` (bit c: channel c was below 1 V at its last
// sample; all set at the start), which becomes the channels now below 1 V (a value that is not a
// number is neither high nor below); channels from n keep theirs.
inline TriggerBits triggerBits(const PolySignal& trigger, std::uint16_t& below, std::size_t n) noexcept
{
    const std::uint32_t within = channelBits(n);
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    if (trigger.channelCount < 2)
    {
        const float value = trigger.values[0];
        high = value >= 1.0f ? within : 0u;
        low = value < 1.0f ? within : 0u;
    }
    else
        for (std::size_t c = 0; c < n; c += fast::laneCount)
        {
            const fast::FloatLanes value = fast::loadChannels(trigger, c, polyLanes);
            high |= laneBits(value >= fast::FloatLanes(1.0f)) << c;
            low |= laneBits(value < fast::FloatLanes(1.0f)) << c;
        }
    high &= within;
    const std::uint32_t rising = high & below;
    below = static_cast<std::uint16_t>((below & ~within) | (low & within));
    return { high, rising };
}

// Rising edges at 1 V of channels 0..n-1 of a trigger against `below`, as bits (see triggerBits).
inline std::uint32_t risingEdgeBits(const PolySignal& trigger, std::uint16_t& below, std::size_t n) noexcept
{
    return triggerBits(trigger, below, n).rising;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
