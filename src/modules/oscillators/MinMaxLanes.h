// Lane forms built on the vector minimum and maximum (each a single instruction where a choice takes
// three or four), with the bits of the compare-and-choose forms they stand for: limits between two
// non-zero bounds, and sines of phases in turns whose quarter-turn fold is a minimum and a maximum
// (every fold there is exact, so each value reaches the same polynomial input as in fast::sinTurns). A
// plain float and each vector lane give the same bits. Pure, audio thread.
#pragma once

#include "modules/shared/FastMath.h"
#include "modules/shared/SimdLanes.h"

namespace kelto::morva::osc
{

// a < b ? a : b and a > b ? a : b, lane by lane (the vector minimum and maximum).
inline float minOf(float a, float b) noexcept
{
    return a < b ? a : b;
}
inline fast::FloatLanes minOf(const fast::FloatLanes& a, const fast::FloatLanes& b) noexcept
{
    return _mm_min_ps(a, b);
}
inline float maxOf(float a, float b) noexcept
{
    return a > b ? a : b;
}
inline fast::FloatLanes maxOf(const fast::FloatLanes& a, const fast::FloatLanes& b) noexcept
{
    return _mm_max_ps(a, b);
}

// x limited to lo..hi, a non-number giving lo: the bits of limitLanes when neither bound is zero (at a
// zero bound limitLanes keeps the sign of a zero x).
template <typename V>
inline V limitBetween(V x, float lo, float hi) noexcept
{
    return minOf(maxOf(x, V(lo)), V(hi));
}

// sin(2 pi t), |t| < 2^20, with the bits of fast::sinTurns: r = t - nearest(t) in -0.5..0.5 folds to
// 0.5 - r above a quarter turn and to -0.5 - r below minus one.
template <typename V>
inline V sinTurnsFolded(V t) noexcept
{
    const V r = t - fast::detail::nearest(t);
    return fast::detail::sinQuarter(maxOf(V(-0.5f) - r, minOf(r, V(0.5f) - r)));
}

// sin(x) for x in radians with the bits of fast::sin.
template <typename V>
inline V sinFolded(V x) noexcept
{
    return sinTurnsFolded(x * V(0.15915494309189535f));
}

// sin(2 pi t) for a phase t in 0..1 with the bits of fast::sinTurns, without the rounding: t up to a
// quarter turn, 0.5 - t up to three quarters, t - 1 beyond.
template <typename V>
inline V sinPhase(V t) noexcept
{
    return fast::detail::sinQuarter(maxOf(t - V(1.0f), minOf(t, V(0.5f) - t)));
}

} // namespace kelto::morva::osc
