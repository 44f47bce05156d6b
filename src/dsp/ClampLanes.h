// The clamp of the lane layer, one template for a plain float and for vector lanes (SimdLanes.h adds
// the vector form with the same limits for every lane), and its forms that choose what a non-number or
// a non-finite value gives. osc::limit and osc::limitLanes (the same clamp, also for doubles) and
// osc::safeLanes (clampFiniteLanes within +-bound) are the oscillator lanes' names of the same family.
// Pure, audio thread.
#pragma once

#include "dsp/FastMath.h"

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

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
