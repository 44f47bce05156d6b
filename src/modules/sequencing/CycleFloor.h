// PULSE ORCHESTRA's lane cycles: the floor of a lane position without the library call.
#pragma once

#include <cmath>
#include <cstdint>

namespace kelto::morva
{

inline constexpr double orchestraCycleCap = 4611686018427387904.0; // 2^62

// std::floor(y), bit for bit. A target with SSE4.1 (the eight-lane build) rounds down in one
// instruction; the baseline truncates below the cycle cap, which is exact, one less for a negative
// value with a fraction, and -0 stays -0; other values (and NaN) take the library call.
inline double cycleFloor(double y) noexcept
{
#ifdef __SSE4_1__
    return std::floor(y);
#else
    if (!(std::fabs(y) < orchestraCycleCap))
        return std::floor(y);
    const double whole = static_cast<double>(static_cast<std::int64_t>(y));
    return std::copysign(whole > y ? whole - 1.0 : whole, y);
#endif
}

} // namespace kelto::morva
