// tanh as an odd rational function, without branches: x P(x^2) / Q(x^2), degree 9 over 8, fitted for
// the least largest relative error on |x| <= 9, beyond which tanh rounds to 1 in float (x is limited
// to +-9). One division, and the same bits in a plain float and in each vector lane. Relative error
// against std::tanh below 3.5e-7 for any finite x; a non-number gives -1 (as fast::tanh). Pure, audio
// thread.
#pragma once

#include "dsp/OscillatorLanes.h"
#include "dsp/SimdLanes.h"

#include <array>
#include <cstddef>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
{

namespace detail
{
inline constexpr float rationalTanhLimit = 9.0f;

// Coefficients of u^0..u^4 (u = x^2), numerator and denominator side by side: a plain float evaluates
// the two polynomials as two lanes of one vector.
alignas(16) inline constexpr std::array<std::array<float, 4>, 5> rationalTanhTerms { {
    { 0.99999997964430940958f, 1.0f, 0.0f, 0.0f },
    { 0.13380974332550763116f, 0.46714290000839379609f, 0.0f, 0.0f },
    { 0.003495526105066220852f, 0.02587674886263131234f, 0.0f, 0.0f },
    { 0.000020608034282435936558f, 0.00032855320024900842659f, 0.0f, 0.0f },
    { 1.3353186509193364715e-8f, 7.7759580164239124212e-7f, 0.0f, 0.0f },
} };

// (a0 + a1 u) + ((a2 + a3 u) + a4 u^2) u^2, with term(i) giving the coefficient of u^i: a short chain.
template <typename V, typename Term>
inline V rationalTanhSide(V u, V u2, Term term) noexcept
{
    return (term(0) + term(1) * u) + ((term(2) + term(3) * u) + term(4) * u2) * u2;
}

// x limited to +-9; a non-number gives -9.
template <typename V>
inline V rationalTanhInput(V x) noexcept
{
    return fast::clampLanes(x, -rationalTanhLimit, rationalTanhLimit);
}
} // namespace detail

// tanh(x) / divisor, with a single division.
template <typename V>
inline V rationalTanhOver(V x, V divisor) noexcept
{
    x = detail::rationalTanhInput(x);
    const V u = x * x;
    const V u2 = u * u;
    const auto side = [&](std::size_t s) {
        return detail::rationalTanhSide(u, u2, [s](std::size_t i) { return V(detail::rationalTanhTerms[i][s]); });
    };
    return fast::divideLanes(x * side(0), side(1) * divisor);
}
inline float rationalTanhOver(float x, float divisor) noexcept
{
    x = detail::rationalTanhInput(x);
    const QuadLanes u(x * x);
    const QuadLanes sides = detail::rationalTanhSide(
        u, u * u, [](std::size_t i) { return QuadLanes::load_aligned(detail::rationalTanhTerms[i].data()); });
    return (x * sides.get(0)) / (sides.get(1) * divisor);
}

template <typename V>
inline V rationalTanh(V x) noexcept
{
    return rationalTanhOver(x, V(1.0f));
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
