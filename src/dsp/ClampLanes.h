// The clamp of the lane layer, one rule for plain floats and doubles and for float and double lanes
// (bounds given per lane or, for lanes, one pair of float bounds for every lane), and its forms that
// choose what a non-number or a non-finite value gives. Pure, audio thread.
#pragma once

#include "dsp/FastMath.h"
#include "dsp/QuadLanes.h"

#include <xsimd/xsimd.hpp>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
{

// v limited to lo..hi in each lane: v when lo < v, else lo (a NaN lane too); then hi when hi < v. So a
// zero at a +0 lower bound becomes +0 and keeps its own sign at a +0 upper bound: the bits of a maximum
// and minimum instruction too, which a build may choose for these forms (a bound of -0 has no such rule).
template <typename V>
inline V clampLanes(V v, V lo, V hi) noexcept
{
    using L = Lanes<V>;
    return L::min(hi, L::max(v, lo));
}
inline float clampLanes(float v, float lo, float hi) noexcept
{
    return clampLanes<float>(v, lo, hi);
}
inline double clampLanes(double v, double lo, double hi) noexcept
{
    const double above = v > lo ? v : lo;
    return hi < above ? hi : above;
}
template <typename Arch>
inline xsimd::batch<double, Arch> clampLanes(xsimd::batch<double, Arch> v, xsimd::batch<double, Arch> lo, xsimd::batch<double, Arch> hi) noexcept
{
    return minLanes(hi, maxLanes(v, lo));
}

// clampLanes with the same limits for every lane.
template <typename T, typename Arch>
inline xsimd::batch<T, Arch> clampLanes(xsimd::batch<T, Arch> v, float lo, float hi) noexcept
{
    using V = xsimd::batch<T, Arch>;
    return clampLanes(v, V(lo), V(hi));
}

// clampLanes, with a NaN lane (a knob plus a CV that is not a number) taking `fallback` limited to lo..hi.
template <typename V>
inline V clampOrLanes(V v, float lo, float hi, float fallback) noexcept
{
    const float limitedFallback = clampLanes(fallback, lo, hi);
    return Lanes<V>::select(v == v, clampLanes(v, V(lo), V(hi)), V(limitedFallback));
}

// clampLanes of v with a non-finite lane read as 0 first (a lane of bounds that do not hold 0 gives its
// nearer bound then).
template <typename V>
inline V clampFiniteLanes(V v, V lo, V hi) noexcept
{
    return clampLanes(Lanes<V>::keep((v - v) == V(0.0f), v), lo, hi);
}
// The same within -bound..bound (bound above 0) in every lane.
template <typename V>
inline V clampFiniteLanes(V v, float bound) noexcept
{
    return clampFiniteLanes(v, V(-bound), V(bound));
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
