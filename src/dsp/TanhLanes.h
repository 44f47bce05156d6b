// The tanh family of the lane layer, each fast form with its error against std::tanh for every float x
// (checked in tests/dsp: FastMathTest, TanhLanesTest, RationalTanhTest):
//   fast::tanh (FastMath.h)            odd series near 0, 1 - 2 / (e^(2|x|) + 1) beyond
//                                      absolute 1e-6 and relative 2e-6
//   osc::tanhLanes                     fast::tanh's bits (so its bound)
//   fast::rationalTanh (RationalTanh.h) odd rational, no branch: relative 3.5e-7
//   fast::leanTanh                     (e - 1) / (e + 1) of one exponential: absolute 3e-7 (it loses
//                                      relative precision near 0)
// The engines' dspkit::SoftSaturate is a saturation curve of its own, not a tanh. Pure, audio thread.
#pragma once

#include "dsp/FastMath.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/SimdLanes.h"

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace osc
{

// fast::tanh in a channel loop: a plain float for a single channel, or vector lanes that work out only
// the one of its two forms every lane takes when they all take the same (both where they differ).
inline float tanhLanes(float x) noexcept
{
    return fast::tanh(x);
}
[[gnu::always_inline]] inline fast::FloatLanes tanhLanes(const fast::FloatLanes& x) noexcept
{
    using V = fast::FloatLanes;
    using L = fast::Lanes<V>;
    const auto negative = x < V(0.0f);
    V a = L::select(negative, V(0.0f) - x, x);
    a = L::select(a > V(10.0f), V(10.0f), a);
    const auto near = a < V(fast::detail::tanhSeriesLimit);
    if (xsimd::all(near))
        return fast::detail::tanhSeries(x);
    const V far = fast::detail::tanhFar(a);
    const V signedFar = L::select(negative, V(0.0f) - far, far);
    return xsimd::any(near) ? L::select(near, fast::detail::tanhSeries(x), signedFar) : signedFar;
}

} // namespace osc

namespace fast
{

// e^(2 x) of x limited to -10..10, past which tanh is +-1 to float precision (a non-number gives e^-20).
template <typename V>
inline V leanTanhExp(V x) noexcept
{
    return fast::exp2(fast::clampLanes(x, -10.0f, 10.0f) * V(2.8853900817779268f));
}

// tanh(x) / divisor as (e - 1) / ((e + 1) divisor), e = e^(2 x): one exponential and one division.
template <typename V>
inline V leanTanhOver(V x, V divisor) noexcept
{
    const V e = leanTanhExp(x);
    return fast::divideLanes(e - V(1.0f), (e + V(1.0f)) * divisor);
}

template <typename V>
inline V leanTanh(V x) noexcept
{
    const V e = leanTanhExp(x);
    return fast::divideLanes(e - V(1.0f), e + V(1.0f));
}

} // namespace fast
} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
