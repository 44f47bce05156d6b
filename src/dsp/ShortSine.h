// A shorter sine for the phase-modulation and interval voices: sin(2 pi r) on the quarter turn by an odd
// polynomial of degree 7 (fitted for the least largest error, 5.9e-7 before rounding), with the turn
// folds of fast::sinTurns and osc::sinPhase. Absolute error against std::sin below 1e-6 over the stated
// ranges; a plain float and each vector lane give the same bits. Pure, audio thread.
#pragma once

#include "dsp/FastMath.h"

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::osc
{

namespace detail
{
inline constexpr float shortSine[] = { 6.2831640443088705f, -41.33714237224872f, 81.34076892800923f, -70.99343364182344f };
} // namespace detail

// sin(2 pi r) for r in [-0.25, 0.25].
template <typename V>
inline V shortSinQuarter(V r) noexcept
{
    using detail::shortSine;
    const V z = r * r;
    const V z2 = z * z;
    return ((V(shortSine[0]) + V(shortSine[1]) * z) + (V(shortSine[2]) + V(shortSine[3]) * z) * z2) * r;
}

// sin(2 pi t) for a phase t in 0..1: t up to a quarter turn, 0.5 - t up to three quarters, t - 1 beyond.
template <typename V>
inline V shortSinPhase(V t) noexcept
{
    using L = fast::Lanes<V>;
    return shortSinQuarter(L::max(t - V(1.0f), L::min(t, V(0.5f) - t)));
}

// sin(2 pi t) for t in turns, |t| < 2^21: folded to the quarter turn after rounding t to the nearest turn.
template <typename V>
inline V shortSinTurns(V t) noexcept
{
    using L = fast::Lanes<V>;
    const V r = t - fast::detail::nearest(t); // [-0.5, 0.5]
    return shortSinQuarter(L::max(V(-0.5f) - r, L::min(r, V(0.5f) - r)));
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::osc
