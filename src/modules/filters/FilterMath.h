// Per-sample helpers of the filter family: limiting with non-finite replacement, frequency limits,
// output channel counts and the trapezoidal state-variable filter step. Pure, inline, audio thread.
#pragma once

#include "engine/PolySignal.h"
#include "modules/utilities/SignalMath.h"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace kelto::morva::filters
{

// 0 when not finite, else limited to -limit..limit.
inline float safe(float x, float limit) noexcept
{
    return sanitiseVolts(x, limit);
}

// Below lo (or not a number) gives lo; above hi gives hi.
inline float limitHz(float f, float lo, float hi) noexcept
{
    if (f > hi)
        return hi;
    return f >= lo ? f : lo;
}

struct SvfOutput
{
    float low;
    float band;
    float high;
};

// One trapezoidal state-variable filter step at frequency f (Hz) with damping k on input u;
// ic1 is the band-pass integrator, ic2 the low-pass one. States are kept finite within +-20.
inline SvfOutput svfStep(float f, float k, float u, float period, float& ic1, float& ic2) noexcept
{
    const float g = std::tan(std::numbers::pi_v<float> * f * period);
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    const float a3 = g * a2;
    const float e = u - ic2;
    const float band = a1 * ic1 + a2 * e;
    const float low = ic2 + a2 * ic1 + a3 * e;
    const float high = u - k * band - low;
    ic1 = safe(2.0f * band - ic1, 20.0f);
    ic2 = safe(2.0f * low - ic2, 20.0f);
    return { low, band, high };
}

} // namespace kelto::morva::filters
