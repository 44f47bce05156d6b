// The core voice types' channel loops in lanes: inputs read a lane group of channels at a time as
// readChannel reads them, all-lanes tests, and phase accumulators with their reset edges. Audio thread.
#pragma once

#include "dsp/OscillatorLanes.h"
#include "dsp/SimdLanes.h"
#include "engine/ModuleSlot.h"
#include "engine/PolySignal.h"
#include "modules/ModuleContext.h"
#include "modules/shared/ChannelLoads.h"

#include <immintrin.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kelto::morva
{
inline namespace MORVA_LANE_NAMESPACE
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
            __builtin_unreachable(); // byLaneWidth runs lane groups for two channels or more
        for (std::size_t c = 0; c < n; c += fast::laneCount)
            body(c, tag);
    }
}

// Whether n channels (two or more) leave spare lanes in their last lane group.
inline bool hasSpareLanes(std::size_t n) noexcept
{
    return n % fast::laneCount != 0 && n > 1;
}

// clearLanesPast for a channel loop's outputs, called only when n leaves spare lanes in its last lane
// group (rare: out of line).
[[gnu::noinline, gnu::cold]] inline void clearSpareLanesPast(PortSignals& out, std::size_t first, std::size_t count,
                                                             std::size_t n) noexcept
{
    clearLanesPast(out, first, count, n);
}
inline void clearSpareLanes(PortSignals& out, std::size_t first, std::size_t count, std::size_t n) noexcept
{
    if (hasSpareLanes(n)) [[unlikely]]
        clearSpareLanesPast(out, first, count, n);
}

// clearSpareLanes for a loop of few instructions, where a count with spare lanes (three channels, say)
// would make the call cost more than the clearing: the test first, then the clearing inline.
inline void clearSpareLanesInline(PortSignals& out, std::size_t first, std::size_t count, std::size_t n) noexcept
{
    if (hasSpareLanes(n))
        clearLanesPast(out, first, count, n);
}

// The phases [0, 1) of channel c, or of a lane group of channels from c in double lanes, advanced and
// wrapped as osc::advancePhase does; channels from n keep theirs. Returns the new phases.
inline float advancePhases(double* phases, std::size_t c, std::size_t, float step) noexcept
{
    phases[c] = osc::advancePhase(phases[c], static_cast<double>(step));
    return static_cast<float>(phases[c]);
}
#if MORVA_EIGHT_LANES
inline fast::FloatLanes advancePhases(double* phases, std::size_t c, std::size_t n, const fast::FloatLanes& step) noexcept
{
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d low = _mm256_loadu_pd(phases + c);
    __m256d high = _mm256_loadu_pd(phases + c + 4);
    low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm256_castps256_ps128(step)));
    high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm256_extractf128_ps(step, 1)));
    low = _mm256_sub_pd(low, _mm256_and_pd(_mm256_cmp_pd(low, one, _CMP_GE_OQ), one));
    high = _mm256_sub_pd(high, _mm256_and_pd(_mm256_cmp_pd(high, one, _CMP_GE_OQ), one));
    if (c + fast::laneCount <= n)
    {
        _mm256_storeu_pd(phases + c, low);
        _mm256_storeu_pd(phases + c + 4, high);
    }
    else
    {
        alignas(32) double advanced[fast::laneCount];
        _mm256_store_pd(advanced, low);
        _mm256_store_pd(advanced + 4, high);
        for (std::size_t i = 0; c + i < n; ++i)
            phases[c + i] = advanced[i];
    }
    return fast::FloatLanes(_mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low)));
}
#else
inline fast::FloatLanes advancePhases(double* phases, std::size_t c, std::size_t n, const fast::FloatLanes& step) noexcept
{
    const __m128 steps = step;
    const __m128d one = _mm_set1_pd(1.0);
    __m128d low = _mm_loadu_pd(phases + c);
    __m128d high = _mm_loadu_pd(phases + c + 2);
    low = _mm_add_pd(low, _mm_cvtps_pd(steps));
    high = _mm_add_pd(high, _mm_cvtps_pd(_mm_movehl_ps(steps, steps)));
    low = _mm_sub_pd(low, _mm_and_pd(_mm_cmpge_pd(low, one), one));
    high = _mm_sub_pd(high, _mm_and_pd(_mm_cmpge_pd(high, one), one));
    if (c + fast::laneCount <= n)
    {
        _mm_storeu_pd(phases + c, low);
        _mm_storeu_pd(phases + c + 2, high);
        return fast::FloatLanes(_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    }
    _mm_store_sd(phases + c, low);
    if (c + 1 < n)
        _mm_storeh_pd(phases + c + 1, low);
    if (c + 2 < n)
        _mm_store_sd(phases + c + 2, high);
    if (c + 3 < n)
        _mm_storeh_pd(phases + c + 3, high);
    return fast::FloatLanes(_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
}
#endif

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

} // namespace MORVA_LANE_NAMESPACE
} // namespace kelto::morva
