// The filter family's channel loops in lanes: a plain float for one channel or four SSE2 lanes of
// channels (modules/shared/SimdLanes.h), both giving the same bits. Inputs read as readChannel reads
// them, limits and blends as the plain forms compute them, state updates that stop at the channel
// count, and the cache keys that let coefficients be worked out only when their controls change.
// Audio thread; pure and inline.
#pragma once

#include "engine/PolySignal.h"
#include "modules/ModuleContext.h"
#include "modules/shared/SimdLanes.h"
#include "modules/utilities/SignalMath.h"

#include <array>
#include <cstddef>

namespace kelto::morva::filters
{

using fast::clampLanes;
using fast::FloatLanes;
using fast::loadChannels;
using fast::withinChannels;

// How many channels one value of V carries.
template <typename V>
inline constexpr std::size_t lanesOf = 1;
template <>
inline constexpr std::size_t lanesOf<FloatLanes> = fast::laneCount;

// Below lo (or not a number) gives lo; above hi gives hi (the lane form of limitHz).
template <typename V>
inline V limitHzLanes(V f, float lo, float hi) noexcept
{
    using L = fast::Lanes<V>;
    return L::select(f > V(hi), V(hi), L::select(f >= V(lo), f, V(lo)));
}

// 0 when not finite, else limited to -limit..limit (the lane form of sanitiseVolts).
inline float safeLanes(float v, float limit) noexcept
{
    return sanitiseVolts(v, limit);
}
inline FloatLanes safeLanes(const FloatLanes& v, float limit) noexcept
{
    return xsimd::select((v - v) == FloatLanes(0.0f), clampLanes(v, -limit, limit), FloatLanes(0.0f));
}

// |v|.
inline float magnitudeLanes(float v) noexcept
{
    return v < 0.0f ? 0.0f - v : v;
}
inline FloatLanes magnitudeLanes(const FloatLanes& v) noexcept
{
    return xsimd::select(v < FloatLanes(0.0f), FloatLanes(0.0f) - v, v);
}

// exactLerp in lanes: b at t = 1, the two-product form across a sign change, else a + t (b - a)
// held short of b.
inline float lerpLanes(float a, float b, float t) noexcept
{
    return exactLerp(a, b, t);
}
// The two blends from a sign change on: t b + (1 - t) a across it, else a + t (b - a) held short of b.
inline FloatLanes lerpLanesBelowOne(const FloatLanes& a, const FloatLanes& b, const FloatLanes& t,
                                    const FloatLanes& oneMinusT) noexcept
{
    const FloatLanes zero(0.0f);
    const auto crossing = ((a <= zero) && (b >= zero)) || ((a >= zero) && (b <= zero));
    const FloatLanes across = t * b + oneMinusT * a;
    const FloatLanes x = a + t * (b - a);
    const FloatLanes held = xsimd::select(b > a, xsimd::select(x < b, x, b), xsimd::select(b < x, x, b));
    return xsimd::select(crossing, across, held);
}
inline FloatLanes lerpLanes(const FloatLanes& a, const FloatLanes& b, const FloatLanes& t) noexcept
{
    return xsimd::select(t == FloatLanes(1.0f), b, lerpLanesBelowOne(a, b, t, FloatLanes(1.0f) - t));
}
// With one t for every lane.
inline FloatLanes lerpLanes(const FloatLanes& a, const FloatLanes& b, float t) noexcept
{
    return t == 1.0f ? b : lerpLanesBelowOne(a, b, FloatLanes(t), FloatLanes(1.0f - t));
}

// Stores v at p and tells whether p held the same bits (in every lane) before.
inline bool keepBits(float v, float* p) noexcept
{
    const bool same = sameBits(v, *p);
    *p = v;
    return same;
}
inline bool keepBits(const FloatLanes& v, float* p) noexcept
{
    using Int = fast::Lanes<FloatLanes>::Int;
    const FloatLanes old = fast::loadLanes(p);
    const bool same = xsimd::all(xsimd::bitwise_cast<Int>(v) == xsimd::bitwise_cast<Int>(old));
    fast::storeLanes(v, p);
    return same;
}

// The knob values (and sample period) that cached coefficients were worked out from; unprimed until
// the first call, so that a fresh state always works them out.
template <std::size_t Count>
struct KnobKeys
{
    std::array<float, Count> values {};
    bool primed = false;

    // Stores the values and tells whether they are the bits stored before.
    bool keep(const std::array<float, Count>& now) noexcept
    {
        bool same = primed;
        for (std::size_t i = 0; i < Count; ++i)
            same = keepBits(now[i], &values[i]) && same;
        primed = true;
        return same;
    }
};

// The per-channel input bits that cached coefficients were worked out from, one row per input.
template <std::size_t Inputs>
struct ChannelKeys
{
    std::array<std::array<float, polyChannelCount>, Inputs> inputs {};

    // Stores channel c's (or c..c+3's) values and tells whether they are all the bits stored before.
    template <typename V>
    bool keep(const std::array<V, Inputs>& now, std::size_t c) noexcept
    {
        bool same = true;
        for (std::size_t i = 0; i < Inputs; ++i)
            same = keepBits(now[i], &inputs[i][c]) && same;
        return same;
    }
};

} // namespace kelto::morva::filters
