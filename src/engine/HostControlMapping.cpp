/*
 * Converts both ways between a parameter's range and 0..1, computing in double and returning
 * float. Both directions choose the logarithmic curve only for a positive minimum, so they undo
 * each other up to rounding.
 */
#include "engine/HostControlMapping.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

float hostControlToRaw(const ParameterSpec& spec, float value) noexcept
{
    const float lo = spec.minimum;
    const float hi = spec.maximum;
    // std::clamp is undefined when the upper bound is below the lower, so such a range yields lo.
    const auto clampRaw = [&](float x) { return hi >= lo ? std::clamp(x, lo, hi) : lo; };
    if (!std::isfinite(value) || value < 0.0f || std::min(value, 1.0f) == 0.0f)
        return clampRaw(lo);
    // Returns the exact maximum, free of rounding in pow.
    if (std::min(value, 1.0f) == 1.0f)
        return clampRaw(hi);
    double raw = 0.0;
    // With a range of 20 to 20000, a value of 0.5 gives 20 * 1000^0.5, about 632.5.
    if (spec.logarithmic != 0 && lo > 0.0f && hi > lo)
        raw = static_cast<double>(lo) * std::pow(static_cast<double>(hi) / static_cast<double>(lo), static_cast<double>(value));
    else
        raw = static_cast<double>(lo) + static_cast<double>(hi - lo) * static_cast<double>(value);
    return clampRaw(static_cast<float>(raw));
}

float rawToHostControl(const ParameterSpec& spec, float raw) noexcept
{
    const float lo = spec.minimum;
    const float hi = spec.maximum;
    // An empty or inverted range would divide by zero or clamp wrongly below.
    if (!(hi > lo))
        return 0.0f;
    float x = std::isfinite(raw) ? raw : spec.defaultValue;
    x = std::clamp(x, lo, hi);
    double position = 0.0;
    if (lo > 0.0f && spec.logarithmic != 0)
        position = std::log(static_cast<double>(x) / lo) / std::log(static_cast<double>(hi) / lo);
    else
        position = (static_cast<double>(x) - lo) / (static_cast<double>(hi) - lo);
    const float result = static_cast<float>(position);
    if (!std::isfinite(result) || result < 0.0f)
        return 0.0f;
    return std::min(result, 1.0f);
}

} // namespace kelto::morva
