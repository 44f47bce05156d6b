// std::sin of a vector of floats at once with its bits. sin x is worked out in double lanes (less the
// nearest multiple of pi, taken away in two exact parts, then a Taylor polynomial of sine: relative
// error below 2^-40) and rounded to float. The library's float sine is off by up to
// 0.561 units in the last place, so its rounding may differ from the correct one where sin x lies within
// 0.061 units of a point halfway between two floats: such a lane (one in eight), and a lane of magnitude
// below 2^-126 or above 4, or not a number, takes std::sin itself. Pure, audio thread.
#pragma once

#include "dsp/ExactExp2Lanes.h"
#include "dsp/LaneBits.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/SimdLanes.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::osc
{

namespace detail
{
inline constexpr double inversePi = 0x1.45f306dc9c883p-2;
// Pi as a part of 33 bits, whose multiples by up to 3 are exact, and the rest.
inline constexpr double piHigh = 0x1.921fb544p+1;
inline constexpr double piLow = 0x1.0b4611a626331p-33;
// Taylor coefficients of sin r / r in powers of r^2, for |r| up to half of pi.
inline constexpr double sinePoly[] = { 1.0,
                                       -1.0 / 6.0,
                                       1.0 / 120.0,
                                       -1.0 / 5040.0,
                                       1.0 / 362880.0,
                                       -1.0 / 39916800.0,
                                       1.0 / 6227020800.0,
                                       -1.0 / 1307674368000.0,
                                       1.0 / 355687428096000.0 };
// The library's rounding is trusted 2^25 of 2^29 units in the last place away from a halfway point.
inline constexpr int sineMarginBits = 25;

// sin x in double lanes for |x| up to 4: (-1)^k sin r for the nearest multiple k of pi and r = x - k pi.
inline fast::DoubleLanes sinDouble(const fast::DoubleLanes& x) noexcept
{
    using D = fast::DoubleLanes;
    const D shifted = x * D(inversePi) + D(integerMagic);
    const D k = shifted - D(integerMagic);
    const D r = (x - k * D(piHigh)) - k * D(piLow);
    const D z = r * r;
    const D z2 = z * z;
    const D z4 = z2 * z2;
    const auto c = [](int n) { return D(sinePoly[n]); };
    const D low = (c(0) + c(1) * z) + z2 * (c(2) + c(3) * z);
    const D high = (c(4) + c(5) * z) + z2 * (c(6) + c(7) * z);
    const D sine = r * ((low + z4 * high) + (z4 * z4) * c(8));
    // k's lowest bit, in shifted's, as the sign.
    using I = xsimd::batch<std::int64_t, fast::LaneArch>;
    return sine ^ xsimd::bitwise_cast<D>(xsimd::bitwise_cast<I>(shifted) << 63);
}

} // namespace detail

// sin(2 pi t) in double lanes for |t| below 2^51: t less its nearest whole number (exact) in radians,
// |x| <= pi, then the sine above (relative error below 2^-40). Phases in turns take it without a
// library call per lane.
inline fast::DoubleLanes sinTurnsDouble(const fast::DoubleLanes& t) noexcept
{
    using D = fast::DoubleLanes;
    const D r = t - ((t + D(detail::integerMagic)) - D(detail::integerMagic));
    return detail::sinDouble(r * D(6.283185307179586));
}

// A single channel takes std::sin itself.
inline float exactSinLanes(float x) noexcept
{
    return std::sin(x);
}
inline fast::FloatLanes exactSinLanes(const fast::FloatLanes& x) noexcept
{
    using V = fast::FloatLanes;
    const fast::DoubleLanes low = detail::sinDouble(fast::lowDoubles(x));
    const fast::DoubleLanes high = detail::sinDouble(fast::highDoubles(x));
    const V y = fast::floatsOf(low, high);
    const V size = xsimd::abs(x);
    const auto inRange = (size >= V(0x1p-126f)) & (size <= V(4.0f));
    const auto rounded = detail::lanesBut(inRange, detail::nearHalfway<detail::sineMarginBits>(low, high));
    if (xsimd::all(rounded)) [[likely]]
        return y;
    return detail::plainLanes(x, y, ~morva::laneBits(rounded), [](float v) { return std::sin(v); });
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::osc
