// PULSE ORCHESTRA's lane cycles: the floor of a lane position without the library call.
#pragma once

#include "dsp/LaneNamespace.h"

#include <cmath>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

inline constexpr double orchestraCycleCap = 4611686018427387904.0; // 2^62

// std::floor(y), bit for bit: below the cycle cap truncation to an integer is exact, one less for a
// negative value with a fraction, and -0 stays -0; other values (and NaN) take the library call.
inline double cycleFloor(double y) noexcept
{
    if (!(std::fabs(y) < orchestraCycleCap))
        return std::floor(y);
    const double whole = static_cast<double>(static_cast<std::int64_t>(y));
    return std::copysign(whole > y ? whole - 1.0 : whole, y);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
