// What the engine does to every value that enters or leaves a signal path: a value that is not finite
// becomes 0, the rest is limited to +-limit.
#pragma once

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

inline float sanitise(float value, float limit) noexcept
{
    if (!std::isfinite(value))
        return 0.0f;
    return std::clamp(value, -limit, limit);
}

} // namespace kelto::morva
