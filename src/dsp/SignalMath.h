// Small per-sample helpers on volts shared by many module families: output sanitising, rounding, the
// drive blend, pulse lengths in samples and phase wrapping. Pure, inline, any thread.
#pragma once

#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// Non-finite becomes 0, then limited to -limit..limit.
inline float sanitiseVolts(float value, float limit = 20.0f) noexcept
{
    if (!std::isfinite(value))
        return 0.0f;
    return std::clamp(value, -limit, limit);
}

// Nearest integer of |v| < 2^31, halves away from zero (the std::lround result), without the library
// call: v minus its truncation is exact, so the half test is too.
inline std::int32_t nearestInt(float v) noexcept
{
    const auto whole = static_cast<std::int32_t>(v);
    const float rest = v - static_cast<float>(whole);
    return whole + (rest >= 0.5f ? 1 : 0) - (rest <= -0.5f ? 1 : 0);
}

// Nearest integer, halves away from zero, of a value first limited to lo..hi.
inline int roundClamped(float value, int lo, int hi) noexcept
{
    if (!(value >= static_cast<float>(lo)))
        return lo;
    if (value > static_cast<float>(hi))
        return hi;
    return std::clamp(static_cast<int>(nearestInt(value)), lo, hi);
}

// Drive blend toward tanh(k x) / tanh(k), k = 1 + 4 d.
inline float driveBlend(float x, float d) noexcept
{
    if (!(d > 0.000001f))
        return x;
    const float k = 1.0f + 4.0f * d;
    return x + (fast::tanh(k * x) / fast::tanh(k) - x) * d;
}

// Samples of a pulse of `seconds`: max(round(seconds sr), 1).
inline std::uint32_t pulseSamples(double sampleRate, double seconds) noexcept
{
    const double length = std::round(sampleRate * seconds);
    return length < 1.0 ? 1u : static_cast<std::uint32_t>(length);
}

inline float fractionalPart(double& phase) noexcept
{
    phase -= std::floor(phase);
    return static_cast<float>(phase);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
