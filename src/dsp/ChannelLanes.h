// Channel loops in lanes: first-lane and all-lanes tests, phase accumulators, and the choice between a
// single channel's plain float and lane groups. Audio thread.
#pragma once

#include "dsp/ChannelCount.h"
#include "dsp/CompilerHints.h"
#include "dsp/LaneHalves.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/SimdLanes.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// The value of the first lane.
inline float firstLane(float v) noexcept
{
    return v;
}
template <typename Arch>
inline float firstLane(const xsimd::batch<float, Arch>& v) noexcept
{
    return v.get(0);
}

// |v| by the sign bit.
inline float absLanes(float v) noexcept
{
    return std::fabs(v);
}
template <typename Arch>
inline xsimd::batch<float, Arch> absLanes(const xsimd::batch<float, Arch>& v) noexcept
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

// Runs run(n, tag) in a plain float for a single channel, else in lanes V in a function of their own
// for each width, so that the lane groups' code (more registers held, a frame realigned for eight-lane
// vectors) does not weigh on a single channel's, nor the eight lanes' on the four lanes': four lanes
// for up to four channels (fast::fewInQuad), else laneCount.
template <typename V, typename Run>
[[gnu::noinline]] void runInLanes(Run run, std::size_t n) noexcept
{
    run(n, fast::LaneTag<V> {});
}
template <typename Run>
inline void byLaneWidth(std::size_t n, Run run) noexcept
{
    if (n == 1)
        run(n, fast::LaneTag<float> {});
    else if (fast::fewInQuad(n))
        runInLanes<fast::QuadLanes>(run, n);
    else
        runInLanes<fast::FloatLanes>(run, n);
}

// body(c, tag, group) over channels 0..n-1 in the lane type of `tag`: channel 0 alone in a plain float,
// else lane groups from c with the lanes that hold channels below n (fast::LaneGroupOf).
template <typename V, typename Body>
inline void forChannelGroups(std::size_t n, fast::LaneTag<V> tag, Body&& body) noexcept
{
    if constexpr (std::is_same_v<V, float>)
        body(std::size_t { 0 }, tag, fast::WholeGroup {});
    else
    {
        if (n < 2)
            MORVA_UNREACHABLE(); // byLaneWidth runs lane groups for two channels or more
        for (std::size_t c = 0; c < n; c += V::size)
            body(c, tag, fast::laneGroup<V>(c, n));
    }
}

// The phases [0, 1) of channel c, or of a lane group of channels from c in double lanes, advanced and
// wrapped as osc::advancePhase does; the group's spare lanes keep theirs (a step of 0 leaves a phase
// in [0, 1) as it is). Returns the new phases.
inline float advancePhases(double* phases, std::size_t c, fast::WholeGroup, float step) noexcept
{
    phases[c] = osc::advancePhase(phases[c], static_cast<double>(step));
    return static_cast<float>(phases[c]);
}
template <typename Arch>
inline xsimd::batch<float, Arch> advancePhases(double* phases, std::size_t c,
                                               const fast::LaneGroupOf<xsimd::batch<float, Arch>>& group,
                                               const xsimd::batch<float, Arch>& step) noexcept
{
    using D = xsimd::batch<double, Arch>;
    constexpr std::size_t half = D::size;
    const D lowBefore = D::load_unaligned(phases + c);
    const D highBefore = D::load_unaligned(phases + c + half);
    const xsimd::batch<float, Arch> moved = fast::liveLanes(step, group);
    const D low = fast::belowOne(lowBefore + fast::lowDoubles(moved));
    const D high = fast::belowOne(highBefore + fast::highDoubles(moved));
    low.store_unaligned(phases + c);
    high.store_unaligned(phases + c + half);
    return fast::floatsOf(low, high);
}

// forChannelLanes in the form a module's channel count picks (single: one channel): the eight-lane
// build's lane form never runs one channel, so it builds no single-channel body.
template <bool single, typename Body>
inline void forPickedLanes(std::size_t n, Body&& body) noexcept
{
#if MORVA_EIGHT_LANES
    if constexpr (!single)
    {
        for (std::size_t c = 0; c < n; c += fast::laneCount)
            body(c, fast::LaneTag<fast::FloatLanes> {});
        return;
    }
#endif
    fast::forChannelLanes(n, body);
}

// A channel count passed on to a channel loop, its range 1..16 known again to the loops that take it.
inline std::size_t passedChannels(std::size_t n) noexcept
{
    if (n < 1 || n > polyChannelCount)
        MORVA_UNREACHABLE();
    return n;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
