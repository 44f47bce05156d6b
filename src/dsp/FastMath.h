// Fast exp2, log2, pow, sin, tan and tanh for the per-sample paths, built from adds, multiplies,
// compares, integer exponent arithmetic and (tan, tanh, log2) one correctly rounded division. With
// -ffp-contract=off every step rounds the same way on every compiler, so a plain float and each lane
// of a vector (dsp/SimdLanes.h) give the same bits. Error bounds, checked against std:: in
// tests/dsp/FastMathTest.cpp over the stated ranges:
//   exp2   x in [-125, 126]             relative 1e-6
//   log2   x in [2^-126, 2^126]         absolute 1e-6 x max(1, |log2 x|)
//   pow    x in [0, 1], y in [0.25, 4]  absolute 1e-6
//   sinTurns = sin(2 pi t), |t| < 2^20  absolute 1e-6
//   sin    x in radians, |x| <= 100     absolute 1e-6 + 1e-7 |x| (the turn conversion rounds)
//   tanPi  = tan(pi u), u in [0, 0.49]  relative 2e-6
//   tanh   any x                        absolute 1e-6 and relative 2e-6
#pragma once

#include "dsp/LaneNamespace.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
{

// The lane operations the approximations need; SimdLanes.h specialises it for vector batches. Calls
// within this file are qualified, so that a batch never finds xsimd's own functions of the same names.
template <typename V>
struct Lanes;

template <>
struct Lanes<float>
{
    using Int = std::int32_t;
    static float select(bool m, float a, float b) noexcept { return m ? a : b; }
    static float keep(bool m, float a) noexcept { return m ? a : 0.0f; }
    static Int bits(float x) noexcept { return std::bit_cast<Int>(x); }
    static float fromBits(Int i) noexcept { return std::bit_cast<float>(i); }
    static float orBits(float a, float b) noexcept { return std::bit_cast<float>(bits(a) | bits(b)); }
    static float toFloat(Int i) noexcept { return static_cast<float>(i); }
    static float min(float a, float b) noexcept { return a < b ? a : b; }
    static float max(float a, float b) noexcept { return a > b ? a : b; }
    static float divide(float a, float b) noexcept { return a / b; }
};

namespace detail
{
inline constexpr float roundingMagic = 12582912.0f; // 1.5 * 2^23: x + it - it rounds x to an integer

// Nearest integer of x (|x| < 2^22), ties to even.
template <typename V>
inline V nearest(V x) noexcept
{
    return (x + V(roundingMagic)) - V(roundingMagic);
}

// sin(2 pi r) for r in [-0.25, 0.25]: odd Taylor polynomial to r^13.
template <typename V>
inline V sinQuarter(V r) noexcept
{
    const V z = r * r;
    const V z2 = z * z;
    const V low = (V(6.283185307179586f) + V(-41.341702240399755f) * z) + (V(81.60524927607504f) + V(-76.70585975306136f) * z) * z2;
    const V high = (V(42.058693944897634f) + V(-15.094642576822984f) * z) + V(3.8199525848482803f) * z2;
    return (low + high * (z2 * z2)) * r;
}

// tanh for |x| below tanhSeriesLimit: odd Taylor polynomial to x^15.
inline constexpr float tanhSeriesLimit = 0.55f;
template <typename V>
inline V tanhSeries(V x) noexcept
{
    const V z = x * x;
    const V z2 = z * z;
    const V low = (V(-1.0f / 3.0f) + V(2.0f / 15.0f) * z) + (V(-17.0f / 315.0f) + V(62.0f / 2835.0f) * z) * z2;
    const V high = (V(-1382.0f / 155925.0f) + V(21844.0f / 6081075.0f) * z) + V(-929569.0f / 638512875.0f) * z2;
    return (low + high * (z2 * z2)) * z * x + x;
}

// tanh for |x| from tanhSeriesLimit, as 1 - 2 / (e^(2a) + 1) of a = |x| (it loses no digits there).
template <typename V>
inline V tanhFar(V a) noexcept;

// The nearest integer of x (|x| < 2^22, ties to even) given t = x + roundingMagic: t - roundingMagic.
// A plain float takes the one rounding instruction where the CPU has it, the same integer in the
// default rounding, one step less on the chain from x.
template <typename V>
inline V nearestOf(V, V t) noexcept
{
    return t - V(roundingMagic);
}
#ifdef __SSE4_1__
inline float nearestOf(float x, float) noexcept
{
    return std::rint(x);
}
#endif

// 2^x as the product of a polynomial and the exact power 2^n of x's nearest integer n.
template <typename V>
struct Exp2Parts
{
    V polynomial;
    V power;
};

template <typename V>
inline Exp2Parts<V> exp2Parts(V x) noexcept
{
    using L = Lanes<V>;
    // The limits as a maximum and a minimum, one step each on the caller's chain; a non-number gives
    // -125 (a lane maximum gives its second operand for one).
    x = L::min(L::max(x, V(-125.0f)), V(126.0f));
    const V t = x + V(detail::roundingMagic);
    const V f = x - detail::nearestOf(x, t); // [-0.5, 0.5]
    // 2^f by its Taylor polynomial to f^7, evaluated in pairs for a short dependency chain.
    const V f2 = f * f;
    const V low = (V(1.0f) + V(0.6931471805599453f) * f) + (V(0.2402265069591007f) + V(0.055504108664821576f) * f) * f2;
    const V high = (V(0.009618129107628477f) + V(0.0013333558146428441f) * f)
        + (V(0.00015403530393381606f) + V(1.5252733804059838e-05f) * f) * f2;
    const V p = low + high * (f2 * f2);
    // The integer part n in [-125, 126] sits in t's low mantissa bits; t + 127 (exact) holds n + 127
    // there, which the shift makes the exponent of 2^n (the bits above it leave the word), with no
    // integer constant on the path. The product of p and the normal float 2^n is exact, and the power as
    // a float keeps a plain float out of the general registers.
    return { p, L::fromBits(L::bits(t + V(127.0f)) << 23) };
}
} // namespace detail

// 2^x. x is limited to [-125, 126]; a non-number gives 2^-125.
template <typename V>
inline V exp2(V x) noexcept
{
    const detail::Exp2Parts<V> e = detail::exp2Parts(x);
    return e.polynomial * e.power;
}

// scale * exp2(x), with its bits wherever scale * 2^n (n the nearest integer of x) is a normal float:
// both round the one product of the polynomial, the scale and the power. The power joins the scale
// beside the polynomial, one multiplication less on the chain that follows x.
template <typename V>
inline V exp2Times(V x, V scale) noexcept
{
    const detail::Exp2Parts<V> e = detail::exp2Parts(x);
    return e.polynomial * (scale * e.power);
}

namespace detail
{
// log2 of a positive normal x from its bits i and its exponent e as a float.
template <typename V, typename I>
inline V log2Parts(V e, const I& i) noexcept
{
    using L = Lanes<V>;
    // [1, 2); the exponent of 1 joined as floats, so that no integer constant is built for it.
    V m = L::orBits(L::fromBits(i & 0x007fffff), V(1.0f));
    const auto high = m > V(1.41421356f);
    m = L::select(high, m * V(0.5f), m);
    e = e + L::keep(high, V(1.0f));
    // log2 m = (2 / ln 2) atanh(s), s = (m - 1) / (m + 1), |s| < 0.172: series to s^9.
    const V s = L::divide(m - V(1.0f), m + V(1.0f));
    const V z = s * s;
    const V p = (V(2.8853900817779268f) + V(0.9617966939259756f) * z) + (V(0.5770780163555853f) + V(0.4121985831111324f) * z) * (z * z)
        + V(0.3205988979753252f) * ((z * z) * (z * z));
    return e + p * s;
}
} // namespace detail

// log2(x) for a positive normal x.
template <typename V>
inline V log2(V x) noexcept
{
    using L = Lanes<V>;
    const auto i = L::bits(x);
    return detail::log2Parts(L::toFloat(((i >> 23) & 0xff) - 127), i);
}

// x^y for x >= 0 and y > 0; 0 below the smallest normal x.
template <typename V>
inline V pow(V x, V y) noexcept
{
    using L = Lanes<V>;
    const auto positive = x >= V(1.17549435e-38f);
    const V safeX = L::select(positive, x, V(1.0f));
    // safeX has no sign bit: its exponent field is its bits shifted, and takes off its bias as a float
    // (exact), which keeps integer constants off the path.
    const auto i = L::bits(safeX);
    const V log2X = detail::log2Parts(L::toFloat(i >> 23) - V(127.0f), i);
    return L::keep(positive, fast::exp2(y * log2X));
}

// sin(2 pi t) for a phase in turns, |t| < 2^20.
template <typename V>
inline V sinTurns(V t) noexcept
{
    using L = Lanes<V>;
    const V r = t - detail::nearest(t); // [-0.5, 0.5]
    // 0.5 - r above a quarter turn, -0.5 - r below minus one; every fold is exact.
    return detail::sinQuarter(L::max(V(-0.5f) - r, L::min(r, V(0.5f) - r)));
}

// sin(x) for x in radians, |x| < 2^20: sinTurns of x / (2 pi).
template <typename V>
inline V sin(V x) noexcept
{
    return fast::sinTurns(x * V(0.15915494309189535f));
}

// tan(pi u) for u in [0, 0.49]: sin over cos of the half-turn angle.
template <typename V>
inline V tanPi(V u) noexcept
{
    const V h = V(0.5f) * u;
    return Lanes<V>::divide(detail::sinQuarter(h), detail::sinQuarter(V(0.25f) - h));
}

// sin(2 pi h) and cos(2 pi h) for h in [0, 0.245]: the parts of tanPi(2 h) before its division (the
// same bits), for callers that fold the division into one of their own.
template <typename V>
struct SineCosine
{
    V sine;
    V cosine;
};
template <typename V>
inline SineCosine<V> sinCosTurns(V h) noexcept
{
    return { detail::sinQuarter(h), detail::sinQuarter(V(0.25f) - h) };
}

template <typename V>
inline V detail::tanhFar(V a) noexcept
{
    const V e = fast::exp2(a * V(2.8853900817779268f));
    return V(1.0f) - Lanes<V>::divide(V(2.0f), e + V(1.0f));
}

// tanh(x); a non-number gives -1 (inputs reach the modules finite).
template <typename V>
inline V tanh(V x) noexcept
{
    using L = Lanes<V>;
    const auto negative = x < V(0.0f);
    V a = L::select(negative, V(0.0f) - x, x);
    a = L::select(a > V(10.0f), V(10.0f), a);
    const V far = detail::tanhFar(a);
    const V signedFar = L::select(negative, V(0.0f) - far, far);
    return L::select(a < V(detail::tanhSeriesLimit), detail::tanhSeries(x), signedFar);
}

// The plain float tanh takes one of the two forms (same bits as a lane).
inline float tanh(float x) noexcept
{
    const float a = x < 0.0f ? 0.0f - x : x;
    if (a < detail::tanhSeriesLimit)
        return detail::tanhSeries(x);
    const float far = detail::tanhFar(a > 10.0f ? 10.0f : a);
    return x < 0.0f ? 0.0f - far : far;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
