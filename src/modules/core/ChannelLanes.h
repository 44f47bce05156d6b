// The core voice types' channel loops in lanes: inputs read four channels at a time as readChannel
// reads them, all-lanes tests, and the wrap of a phase accumulator. Audio thread.
#pragma once

#include "engine/PolySignal.h"
#include "modules/ModuleContext.h"
#include "modules/shared/SimdLanes.h"

#include <cmath>
#include <cstddef>

namespace kelto::morva
{

// Channel c of a signal, or channels c..c+3 as lanes, each as readChannel reads it.
inline float loadChannels(const PolySignal& signal, std::size_t c, fast::LaneTag<float>) noexcept
{
    return readChannel(signal, c);
}
inline fast::FloatLanes loadChannels(const PolySignal& signal, std::size_t c, fast::LaneTag<fast::FloatLanes>) noexcept
{
    const std::size_t count = signal.channelCount;
    if (count < 2)
        return fast::FloatLanes(signal.values[0]);
    if (c + fast::laneCount <= count)
        return fast::loadLanes(&signal.values[c]);
    alignas(16) float lanes[fast::laneCount];
    for (std::size_t i = 0; i < fast::laneCount; ++i)
        lanes[i] = readChannel(signal, c + i);
    return fast::loadLanes(lanes);
}

// The value of the first lane.
inline float firstLane(float v) noexcept
{
    return v;
}
inline float firstLane(const fast::FloatLanes& v) noexcept
{
    return v.get(0);
}

// v limited to lo..hi, as std::clamp limits it.
template <typename V>
V limitLanes(V v, float lo, float hi) noexcept
{
    using L = fast::Lanes<V>;
    v = L::select(v < V(lo), V(lo), v);
    return L::select(v > V(hi), V(hi), v);
}

// |v| (v not -0, where the sign stays).
inline float absLanes(float v) noexcept
{
    return std::fabs(v);
}
inline fast::FloatLanes absLanes(const fast::FloatLanes& v) noexcept
{
    return xsimd::abs(v);
}

// True when every lane of the mask is set.
inline bool allLanes(bool mask) noexcept
{
    return mask;
}
inline bool allLanes(const fast::Lanes<fast::FloatLanes>::Mask& mask) noexcept
{
    return xsimd::all(mask);
}

// True when any lane of the mask is set.
inline bool anyLane(bool mask) noexcept
{
    return mask;
}
inline bool anyLane(const fast::Lanes<fast::FloatLanes>::Mask& mask) noexcept
{
    return xsimd::any(mask);
}

// `fresh` in the lanes of channels below n, `old` in the others: a state update that stops at the
// channel count.
inline float withinChannels(float fresh, float, std::size_t, std::size_t) noexcept
{
    return fresh;
}
inline fast::FloatLanes withinChannels(const fast::FloatLanes& fresh, const fast::FloatLanes& old, std::size_t c,
                                       std::size_t n) noexcept
{
    if (c + fast::laneCount <= n)
        return fresh;
    alignas(16) static constexpr float laneIndex[fast::laneCount] = { 0.0f, 1.0f, 2.0f, 3.0f };
    const fast::FloatLanes channel = fast::loadLanes(laneIndex) + fast::FloatLanes(static_cast<float>(c));
    return xsimd::select(channel < fast::FloatLanes(static_cast<float>(n)), fresh, old);
}

// A phase in [0, 1) advanced by a step in [0, 1) and wrapped: the subtraction of 1 gives the same bits
// as subtracting floor, without its rounding call. Returns the new phase as a float.
inline float advancePhase(double& phase, float step) noexcept
{
    double p = phase + static_cast<double>(step);
    p = p >= 1.0 ? p - 1.0 : p;
    phase = p;
    return static_cast<float>(p);
}

} // namespace kelto::morva
