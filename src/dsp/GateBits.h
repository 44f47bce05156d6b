// Gates from comparisons, comparisons as channel bits and back, pulse timers, and the rising edges and
// high levels of channels as bits. Each has a plain float form for a single channel and a lane form.
// Audio thread.
#pragma once

#include "dsp/LaneBits.h"
#include "engine/PolySignal.h"
#include "modules/shared/ChannelLoads.h"

#include <cstddef>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// 10 V where the comparison holds, else 0.
template <typename V, typename M>
inline V gateLanes(M high) noexcept
{
    return fast::Lanes<V>::keep(high, V(10.0f));
}

// A pulse timer in whole samples: 10 V while it runs, counting down one sample.
template <typename V>
inline V pulseOut(V& timer) noexcept
{
    const auto running = timer != V(0.0f);
    timer = fast::Lanes<V>::select(running, timer - V(1.0f), timer);
    return fast::Lanes<V>::keep(running, V(10.0f));
}

// The lane form's tag, for signals of two channels or more.
inline constexpr fast::LaneTag<fast::FloatLanes> polyLanes {};

// The bits of channels 0..n-1.
constexpr std::uint32_t channelBits(std::size_t n) noexcept
{
    return (1u << n) - 1u;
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
