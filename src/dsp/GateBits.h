// Gates from comparisons and pulse timers, each with a plain float form for a single channel and a
// lane form; the lane form's tag and the bits of a channel count. Audio thread.
#pragma once

#include "dsp/LaneBits.h"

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

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
