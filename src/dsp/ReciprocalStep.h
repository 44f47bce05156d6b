// The polynomial step correction (polyStep) from the reciprocal of the step instead of two divisions:
// t = p x (1 / d), so the edges of several phases with one step share one division. Within 5e-7 of
// polyStep for every phase in 0..1 and step in 0.000001..0.49; a plain float and each vector lane give
// the same bits. Pure, audio thread.
#pragma once

#include "dsp/SimdLanes.h"

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::osc
{

inline float polyStepBy(float p, float d, float inverse) noexcept
{
    if (p < d)
    {
        const float t = p * inverse;
        return 2.0f * t - t * t - 1.0f;
    }
    if (p > 1.0f - d)
    {
        const float t = (p - 1.0f) * inverse;
        return t * t + 2.0f * t + 1.0f;
    }
    return 0.0f;
}

template <typename Arch>
inline xsimd::batch<float, Arch> polyStepBy(const xsimd::batch<float, Arch>& p, const xsimd::batch<float, Arch>& d,
                                            const xsimd::batch<float, Arch>& inverse) noexcept
{
    using V = xsimd::batch<float, Arch>;
    using L = fast::Lanes<V>;
    const V a = p * inverse;
    const V rising = V(2.0f) * a - a * a - V(1.0f);
    const V b = (p - V(1.0f)) * inverse;
    const V falling = b * b + V(2.0f) * b + V(1.0f);
    return L::select(p < d, rising, L::keep(p > V(1.0f) - d, falling));
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::osc
