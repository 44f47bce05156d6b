// fast::tanh in a channel loop: a plain float for a single channel, or vector lanes that work out only
// the one of its two forms every lane takes when they all take the same (both where they differ). The
// bits are fast::tanh's either way. Pure, audio thread.
#pragma once

#include "dsp/FastMath.h"
#include "dsp/SimdLanes.h"

namespace kelto::morva::osc
{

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

} // namespace kelto::morva::osc
