// The oscillator helpers of OscillatorMath.h in lane form, for channel loops that run one plain float
// (a single channel) or a vector of channels (fast::FloatLanes, four or eight): each lane gives the same
// bits as the plain float form. Plus the moves between float and double lanes. Pure, audio thread.
#pragma once

#include "dsp/LaneHalves.h"
#include "dsp/OscillatorMath.h"
#include "dsp/SimdLanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::osc
{

// a + (b - a) t, exactly b at t = 1 (as lerp).
template <typename V>
inline V lerpLanes(V a, V b, V t) noexcept
{
    return fast::Lanes<V>::select(t == V(1.0f), b, a + (b - a) * t);
}

// 0 when not finite (as finite).
template <typename V>
inline V finiteLanes(V x) noexcept
{
    return fast::Lanes<V>::keep((x - x) == V(0.0f), x);
}

// |x|.
template <typename V>
inline V magnitudeLanes(V x) noexcept
{
    return fast::Lanes<V>::select(x < V(0.0f), V(0.0f) - x, x);
}

// Largest whole number not above x.
inline float floorLanes(float x) noexcept
{
    return std::floor(x);
}
template <typename Arch>
inline xsimd::batch<float, Arch> floorLanes(const xsimd::batch<float, Arch>& x) noexcept
{
    return xsimd::copysign(xsimd::floor(x), x); // the floor keeps x's sign: -0 gives -0
}

// The polynomial step correction (as polyStep, the same bits); a single channel takes the branching
// form. Most samples have no lane within a step of an edge and return at once.
inline float polyStepLanes(float p, float d, fast::WholeGroup = {}) noexcept
{
    return polyStep(p, d);
}
// In lane groups, only the live lanes' steps are looked for (a spare lane's correction is never read).
template <typename V, typename Group = fast::WholeGroup>
inline V polyStepLanes(V p, V d, const Group& group = {}) noexcept
{
    using L = fast::Lanes<V>;
    const auto nearRise = p < d;
    const auto nearFall = p > V(1.0f) - d;
    if (!fast::anyLive(nearRise | nearFall, group))
        return V(0.0f);
    // One division: p / d near the rise, (p - 1) / d near the fall (only one applies to a lane).
    const V a = fast::divideLanes(L::select(nearRise, p, p - V(1.0f)), d);
    const V rising = V(2.0f) * a - a * a - V(1.0f);
    const V falling = a * a + V(2.0f) * a + V(1.0f);
    return L::select(nearRise, rising, L::keep(nearFall, falling));
}

// The gains of the trapezoidal state-variable filter step for coefficient g and damping k (as in
// svfStep), which change only with g and k.
struct SvfGains
{
    float a1;
    float a2;
    float a3;
};
inline SvfGains svfGains(float g, float k) noexcept
{
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    return { a1, a2, g * a2 };
}

// The state-variable filter step of svfStep in lanes, from its gains: updates the two integrator
// states and returns the band-pass output of this sample.
template <typename V>
inline V svfBandLanes(V x, V a1, V a2, V a3, V& lowState, V& bandState) noexcept
{
    const V e = x - lowState;
    const V band = a1 * bandState + a2 * e;
    const V low = lowState + a2 * bandState + a3 * e;
    bandState = fast::clampFiniteLanes(V(2.0f) * band - bandState, 20.0f);
    lowState = fast::clampFiniteLanes(V(2.0f) * low - lowState, 20.0f);
    return band;
}

// A phase in 0..1 advanced by a step of 0..1 and wrapped back to 0..1 (the same value as
// subtracting the floor, without the rounding call).
inline double advancePhase(double phase, double step) noexcept
{
    const double p = phase + step;
    return p >= 1.0 ? p - 1.0 : p;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::osc
