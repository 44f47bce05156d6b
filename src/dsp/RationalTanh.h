// tanh as a rational function of x, without branches: x P(x^2) / Q(x^2) with x limited to +-9, where
// tanh rounds to 1 in float; the polynomials in powers of x^2 and x^4, for a short chain. Relative
// error against std::tanh below 5e-7 for every x; a non-number gives -1. A plain float and each vector
// lane give the same bits. Pure, audio thread.
#pragma once

#include "dsp/FastMath.h"
#include "dsp/SimdLanes.h"

namespace kelto::morva::osc
{

namespace detail
{
// Fitted for the least largest relative error over 0..9.
inline constexpr float tanhP[] = { 0.99999997962471054f, 0.13380981021242033f, 0.0034955343929493573f, 2.0608182803631702e-05f,
                                   1.335341098464383e-08f };
inline constexpr float tanhQ[] = { 1.0f, 0.46714296678646339f, 0.025876779514306263f, 0.00032855461060287908f,
                                   7.7760461646248623e-07f };
inline constexpr float tanhLimit = 9.0f;

// c[0] + c[1] z + c[2] z^2 + c[3] z^3 + c[4] z^4, z2 = z^2.
template <typename V>
inline V quartic(const float (&c)[5], V z, V z2) noexcept
{
    return (V(c[0]) + V(c[1]) * z) + z2 * ((V(c[2]) + V(c[3]) * z) + z2 * V(c[4]));
}

// The coefficients of P and Q and the limits, each in four lanes: the four-lane form reads each with one
// aligned load (or as the operand of its step) instead of putting it together from a float, which
// takes two instructions (eight lanes take a constant with one). Not const, or the compiler folds the
// loads back into such constants.
struct alignas(16) TanhLanes
{
    float p[5][4];
    float q[5][4];
    float low[4];
    float high[4];
};
constexpr TanhLanes tanhLanes() noexcept
{
    TanhLanes t {};
    for (int k = 0; k < 4; ++k)
    {
        for (int i = 0; i < 5; ++i)
        {
            t.p[i][k] = tanhP[i];
            t.q[i][k] = tanhQ[i];
        }
        t.low[k] = -tanhLimit;
        t.high[k] = tanhLimit;
    }
    return t;
}
constinit inline TanhLanes tanhLaneConstants = tanhLanes();

inline fast::QuadLanes quartic(const float (&c)[5][4], fast::QuadLanes z, fast::QuadLanes z2) noexcept
{
    const auto k = [&](int i) { return fast::QuadLanes::load_aligned(c[i]); };
    return (k(0) + k(1) * z) + z2 * ((k(2) + k(3) * z) + z2 * k(4));
}
} // namespace detail

// tanh(x) / divisor, with a single division.
template <typename V>
inline V rationalTanhOver(V x, V divisor) noexcept
{
    using L = fast::Lanes<V>;
    const V y = L::min(L::max(x, V(-detail::tanhLimit)), V(detail::tanhLimit));
    const V z = y * y;
    const V z2 = z * z;
    return y * detail::quartic(detail::tanhP, z, z2) / (detail::quartic(detail::tanhQ, z, z2) * divisor);
}
inline fast::QuadLanes rationalTanhOver(fast::QuadLanes x, fast::QuadLanes divisor) noexcept
{
    using V = fast::QuadLanes;
    using L = fast::Lanes<V>;
    const auto& c = detail::tanhLaneConstants;
    const V y = L::min(L::max(x, V::load_aligned(c.low)), V::load_aligned(c.high));
    const V z = y * y;
    const V z2 = z * z;
    return y * detail::quartic(c.p, z, z2) / (detail::quartic(c.q, z, z2) * divisor);
}

template <typename V>
inline V rationalTanh(V x) noexcept
{
    return rationalTanhOver(x, V(1.0f));
}

} // namespace kelto::morva::osc
