// Per-sample helpers of the oscillator, gate, modulation and wave-shaper families: the linear
// interpolation that lands exactly on its end, the two-sample polynomial step correction and the
// trapezoidal state-variable filter step.
// Pure, inline, audio thread.
#pragma once

#include "dsp/ClampLanes.h"
#include "dsp/LaneNamespace.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::osc
{

inline constexpr double middleCDouble = 261.625565; // 0 V of the double-precision oscillators
inline constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
inline constexpr float pi = std::numbers::pi_v<float>;

// a + (b - a) t, exactly b at t = 1.
inline float lerp(float a, float b, float t) noexcept
{
    return t == 1.0f ? b : a + (b - a) * t;
}

// Polynomial band-limited step correction for phase p (0..1) and step d.
inline float polyStep(float p, float d) noexcept
{
    if (p < d)
    {
        const float t = p / d;
        return 2.0f * t - t * t - 1.0f;
    }
    if (p > 1.0f - d)
    {
        const float t = (p - 1.0f) / d;
        return t * t + 2.0f * t + 1.0f;
    }
    return 0.0f;
}

// 0 when not finite (outputs the modules leave unclamped).
inline float finite(float x) noexcept
{
    return std::isfinite(x) ? x : 0.0f;
}

// Trapezoidal state-variable filter with coefficient g = tan(pi fc / sr) and damping k. Updates the
// two integrator states (0 when not finite, limited to +-20) and returns {low, band} of this sample.
struct SvfStep
{
    float low;
    float band;
};
inline SvfStep svfStep(float x, float g, float k, float& lowState, float& bandState) noexcept
{
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    const float a3 = g * a2;
    const float e = x - lowState;
    const float band = a1 * bandState + a2 * e;
    const float low = lowState + a2 * bandState + a3 * e;
    bandState = fast::clampFiniteLanes(2.0f * band - bandState, 20.0f);
    lowState = fast::clampFiniteLanes(2.0f * low - lowState, 20.0f);
    return { low, band };
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::osc
