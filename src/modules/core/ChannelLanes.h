// The core voice types' channel loops in lanes: inputs read a lane group of channels at a time as
// readChannel reads them, all-lanes tests, and phase accumulators with their reset edges. Audio thread.
#pragma once

#include "dsp/CompilerHints.h"
#include "dsp/LaneHalves.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/SimdLanes.h"
#include "engine/ModuleSlot.h"
#include "engine/PolySignal.h"
#include "modules/ModuleContext.h"
#include "modules/shared/ChannelLoads.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

using fast::anyLane;
using fast::clampLanes;
using fast::loadChannels;
using fast::withinChannels;

// The value of the first lane.
inline float firstLane(float v) noexcept
{
    return v;
}
inline float firstLane(const fast::FloatLanes& v) noexcept
{
    return v.get(0);
}

// |v| by the sign bit.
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
inline bool allLanes(const xsimd::batch_bool<std::int32_t, fast::LaneArch>& mask) noexcept
{
    return xsimd::all(mask);
}

// True when the mask holds in every lane of a channel below n (lanes from n keep an old state and
// may never settle).
inline bool allLanesBelow(bool mask, std::size_t, std::size_t) noexcept
{
    return mask;
}
inline bool allLanesBelow(const fast::Lanes<fast::FloatLanes>::Mask& mask, std::size_t c, std::size_t n) noexcept
{
    if (c + fast::laneCount <= n)
        return xsimd::all(mask);
    return xsimd::all(mask || !fast::channelsBelow(c, n));
}

// A mono signal of +0 V, as every unpatched input reads: each channel reads 0.
inline bool quietSignal(const PolySignal& signal) noexcept
{
    return signal.channelCount < 2 && sameBits(signal.values[0], 0.0f);
}

// Runs run(n, tag) in a plain float for a single channel, else in lanes in a function of their own, so
// that the lane groups' code (more registers held, a frame realigned for eight-lane vectors) does not
// weigh on a single channel's.
template <typename Run>
[[gnu::noinline]] void runInLanes(Run run, std::size_t n) noexcept
{
    run(n, fast::LaneTag<fast::FloatLanes> {});
}
template <typename Run>
inline void byLaneWidth(std::size_t n, Run run) noexcept
{
    if (n == 1)
        run(n, fast::LaneTag<float> {});
    else
        runInLanes(run, n);
}

// body(c, tag) over channels 0..n-1 in the lane type of `tag`: channel 0 alone in a plain float, else
// lane groups from c.
template <typename V, typename Body>
inline void forChannelGroups(std::size_t n, fast::LaneTag<V> tag, Body&& body) noexcept
{
    if constexpr (std::is_same_v<V, float>)
        body(std::size_t { 0 }, tag);
    else
    {
        if (n < 2)
            MORVA_UNREACHABLE(); // byLaneWidth runs lane groups for two channels or more
        for (std::size_t c = 0; c < n; c += fast::laneCount)
            body(c, tag);
    }
}

// The phases [0, 1) of channel c, or of a lane group of channels from c in double lanes, advanced and
// wrapped as osc::advancePhase does; channels from n keep theirs. Returns the new phases.
inline float advancePhases(double* phases, std::size_t c, std::size_t, float step) noexcept
{
    phases[c] = osc::advancePhase(phases[c], static_cast<double>(step));
    return static_cast<float>(phases[c]);
}
inline fast::FloatLanes advancePhases(double* phases, std::size_t c, std::size_t n, const fast::FloatLanes& step) noexcept
{
    using fast::DoubleLanes;
    constexpr std::size_t half = DoubleLanes::size;
    const DoubleLanes lowBefore = DoubleLanes::load_unaligned(phases + c);
    const DoubleLanes highBefore = DoubleLanes::load_unaligned(phases + c + half);
    DoubleLanes low = fast::belowOne(lowBefore + fast::lowDoubles(step));
    DoubleLanes high = fast::belowOne(highBefore + fast::highDoubles(step));
    if (c + fast::laneCount > n)
        fast::keepPastCount(low, high, lowBefore, highBefore, c, n);
    low.store_unaligned(phases + c);
    high.store_unaligned(phases + c + half);
    return fast::floatsOf(low, high);
}

// Zeroes the phases of channels c.. (below n) whose lane of `risen` is not 0. Out of line: an edge
// is rare, and its per-lane tests would spread the channel loop's code.
[[gnu::noinline, gnu::cold]] inline void zeroRisenPhases(const float* risen, double* phases, std::size_t c, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < fast::laneCount && c + i < n; ++i)
        if (risen[i] != 0.0f)
            phases[c + i] = 0.0;
}

// Zeroes the phases of the channels below n whose trigger rises to 1 V this sample, keeping each
// channel's raw trigger in `previous` (a per-channel array): the lane form of risingEdge.
template <typename V>
inline void resetOnRisingEdge(const PolySignal& trigger, float* previous, double* phases, std::size_t c, std::size_t n,
                              fast::LaneTag<V> tag) noexcept
{
    const V before = fast::load(previous + c, tag);
    // A steady 0 V (an unpatched input) never rises; in lanes it only becomes the previous values.
    if (!std::is_same_v<V, float> && quietSignal(trigger))
    {
        fast::store(withinChannels(V(0.0f), before, c, n), previous + c);
        return;
    }
    const V value = loadChannels(trigger, c, tag);
    const auto rising = value >= V(1.0f) && before < V(1.0f);
    fast::store(withinChannels(value, before, c, n), previous + c);
    if (!anyLane(rising))
        return;
    if constexpr (std::is_same_v<V, float>)
        phases[c] = 0.0;
    else
    {
        alignas(32) float risen[fast::laneCount] {};
        fast::store(fast::Lanes<V>::keep(rising, V(1.0f)), risen);
        zeroRisenPhases(risen, phases, c, n);
    }
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
