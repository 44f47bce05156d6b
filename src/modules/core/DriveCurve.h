// tanh for the core types' drive stages (CASCADE VCF's input drive, MAIN OUTPUT's soft clip): an odd
// rational x P(x^2) / Q(x^2), degree 9 over 8, fitted for the least largest relative error on
// |x| <= 9, beyond which tanh rounds to 1 in float. No branch and one division, the same in a plain
// float and in each lane. Relative error against tanh 3e-7 for any finite x (checked in
// tests/modules/DriveCurveTest.cpp); a non-number gives -1 (as fast::tanh).
#pragma once

#include "modules/shared/SimdLanes.h"

namespace kelto::morva
{

inline constexpr float driveCurveLimit = 9.0f;

template <typename V>
inline V driveCurve(V x) noexcept
{
    using L = fast::Lanes<V>;
    x = L::select(x > V(-driveCurveLimit), L::select(x < V(driveCurveLimit), x, V(driveCurveLimit)), V(-driveCurveLimit));
    const V u = x * x;
    const V u2 = u * u;
    const V p = (V(0.99999997964430940958f) + V(0.13380974332550763116f) * u)
        + ((V(0.003495526105066220852f) + V(0.000020608034282435936558f) * u) + V(1.3353186509193364715e-8f) * u2) * u2;
    const V q = (V(1.0f) + V(0.46714290000839379609f) * u)
        + ((V(0.02587674886263131234f) + V(0.00032855320024900842659f) * u) + V(7.7759580164239124212e-7f) * u2) * u2;
    return (x * p) / q;
}

} // namespace kelto::morva
