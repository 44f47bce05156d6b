// Sines of phases in 0..1 built on the vector minimum and maximum (each a single instruction where a
// choice takes three or four), with the bits of fast::sinTurns without its rounding to the nearest
// turn. A plain float and each vector lane give the same bits. Pure, audio thread.
#pragma once

#include "dsp/FastMath.h"
#include "dsp/SimdLanes.h"

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::osc
{

// sin(2 pi t) for a phase t in 0..1 with the bits of fast::sinTurns, without the rounding: t up to a
// quarter turn, 0.5 - t up to three quarters, t - 1 beyond.
template <typename V>
inline V sinPhase(V t) noexcept
{
    using L = fast::Lanes<V>;
    return fast::detail::sinQuarter(L::max(t - V(1.0f), L::min(t, V(0.5f) - t)));
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::osc
