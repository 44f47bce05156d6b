// tanh for the core types' drive stages (CASCADE VCF's input drive, MAIN OUTPUT's soft clip): an odd
// rational x P(x^2) / Q(x^2), degree 9 over 8, fitted for the least largest relative error on
// |x| <= 9, beyond which tanh rounds to 1 in float. No branch and one division, the same bits in a
// plain float and in each lane. Relative error against tanh 3.4e-7 for any finite x (checked in
// tests/dsp/DriveCurveTest.cpp); a non-number gives -1 (as fast::tanh).
#pragma once

#include "dsp/SimdLanes.h"

#include <array>
#include <cstddef>

namespace kelto::morva
{

inline constexpr float driveCurveLimit = 9.0f;

// Coefficients of u^0..u^4, numerator and denominator side by side (a plain float evaluates the two
// polynomials as two lanes of one vector).
alignas(16) inline constexpr std::array<std::array<float, 4>, 5> driveCurveTerms { {
    { 0.99999997964430940958f, 1.0f, 0.0f, 0.0f },
    { 0.13380974332550763116f, 0.46714290000839379609f, 0.0f, 0.0f },
    { 0.003495526105066220852f, 0.02587674886263131234f, 0.0f, 0.0f },
    { 0.000020608034282435936558f, 0.00032855320024900842659f, 0.0f, 0.0f },
    { 1.3353186509193364715e-8f, 7.7759580164239124212e-7f, 0.0f, 0.0f },
} };

// (a0 + a1 u) + ((a2 + a3 u) + a4 u^2) u^2, with term(i) giving the coefficients of u^i.
template <typename V, typename Term>
inline V driveCurveSide(V u, V u2, Term term) noexcept
{
    return (term(0) + term(1) * u) + ((term(2) + term(3) * u) + term(4) * u2) * u2;
}

// x limited to the curve's span; a non-number gives the lower end (the maximum returns its second
// operand then).
template <typename V>
inline V limitDrive(V x) noexcept
{
    using L = fast::Lanes<V>;
    return L::min(L::max(x, V(-driveCurveLimit)), V(driveCurveLimit));
}

template <typename V>
inline V driveCurve(V x) noexcept
{
    x = limitDrive(x);
    const V u = x * x;
    const V u2 = u * u;
    auto side = [&](std::size_t s) {
        return driveCurveSide(u, u2, [s](std::size_t i) { return V(driveCurveTerms[i][s]); });
    };
    return (x * side(0)) / side(1);
}

inline float driveCurve(float x) noexcept
{
    x = limitDrive(x);
    const fast::QuadLanes u(x * x);
    const fast::QuadLanes sides
        = driveCurveSide(u, u * u, [](std::size_t i) { return fast::QuadLanes::load_unaligned(driveCurveTerms[i].data()); });
    return (x * sides.get(0)) / sides.get(1);
}

} // namespace kelto::morva
