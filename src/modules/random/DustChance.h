// STATIC ECOLOGY's dust chance per sample, and a bound above it for every density: a draw at or above
// the bound is no dust event whatever the density, so the exact chance (a power and an exponential)
// is worked out only for the few draws below it.
#pragma once

#include "dsp/LaneNamespace.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// Chance of a dust event per sample at density d: 1 - e^(-rate T) with rate = 0.1 x 1000^min(d, 1)
// events per second, 0.1 when d is negative.
inline float dustChanceAt(float d, float period) noexcept
{
    const float rate = d < 0.0f ? 0.1f : 0.1f * std::pow(1000.0f, std::min(d, 1.0f));
    return 1.0f - std::exp(-rate * period);
}

// Above dustChanceAt(d, period) for every d. The rate is at most 100 Hz (a little more after
// rounding), 1 - e^-x <= x, and the float exponential just below 1 is off by at most one step of
// 2^-24, which the subtraction from 1 keeps exactly. Past a chance of one half, or for a period that
// is not a number, the bound is 2 and every draw takes the exact chance.
inline float dustChanceBound(float period) noexcept
{
    const double bound = 100.02 * static_cast<double>(period) + 0x1p-23;
    return bound < 0.5 ? std::nextafter(static_cast<float>(bound), 1.0f) : 2.0f;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
