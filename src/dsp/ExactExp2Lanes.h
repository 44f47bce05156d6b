// std::exp2 of a vector of floats at once with its bits, for pitches whose phases must not drift from the
// plain form. 2^x is worked out in double lanes (a degree-7 polynomial of 2^r for the remainder r of x
// after its nearest integer, relative error below 2^-34) and rounded to float. That rounding is the
// correct one unless the double result lies near a point halfway between two floats; such a lane (one
// in about 64), and a lane outside -125..127 or not a number, takes std::exp2 itself. Pure, audio thread.
#pragma once

#include "dsp/LaneBits.h"
#include "dsp/LaneShuffles.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/SimdLanes.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::osc
{

namespace detail
{
// 2^r for r in -0.5..0.5 as c0 + c1 r + ... + c7 r^7, fitted at the Chebyshev points: relative error
// 5.6e-11, below 2^-34, so the double result lies within 2^19 of its units in the last place of 2^x,
// well inside the 2^22 that nearHalfway keeps around each point halfway between two floats.
inline constexpr double exp2Poly[] = { 0.9999999999595618,     0.6931471805568324,     0.24022651213498092,
                                       0.055504109063258665,   0.009618025613318034,   0.0013333478473685416,
                                       0.00015469729214118296, 1.5303700711365693e-05 };

// 1.5 x 2^52: adding it rounds a double of magnitude below 2^51 to an integer held in its low bits.
inline constexpr double integerMagic = 6755399441055744.0;

// 2^k for the integer k held in the low bits of `shifted` (k + integerMagic).
inline fast::DoubleLanes scaleOf(const fast::DoubleLanes& shifted) noexcept
{
    using I = xsimd::batch<std::int64_t, fast::LaneArch>;
    const I k = xsimd::bitwise_cast<I>(shifted) - xsimd::bitwise_cast<I>(fast::DoubleLanes(integerMagic));
    return xsimd::bitwise_cast<fast::DoubleLanes>((k + I(1023)) << 52);
}

// 2^x in double lanes for x in -126..128.
inline fast::DoubleLanes exp2Double(const fast::DoubleLanes& x) noexcept
{
    using D = fast::DoubleLanes;
    const D shifted = x + D(integerMagic);
    const D r = x - (shifted - D(integerMagic)); // -0.5..0.5, exact
    const auto c = [](int n) { return D(exp2Poly[n]); };
    const D r2 = r * r;
    const D low = (c(0) + c(1) * r) + r2 * (c(2) + c(3) * r);
    const D high = (c(4) + c(5) * r) + r2 * (c(6) + c(7) * r);
    const D p = low + (r2 * r2) * high;
    return p * scaleOf(shifted);
}

// Lanes whose doubles (normal, of magnitude below 2^128) lie within 2^marginBits of their 2^29 units in
// the last place of a point halfway between two floats, from the low 32 bits of each: the lanes of `low`
// first, then those of `high`. Here the words are read one by one; nearHalfway below takes them with
// one lane shuffle.
template <int marginBits, typename Arch>
inline xsimd::batch_bool<float, Arch> nearHalfwayOf(const xsimd::batch<double, Arch>& low, const xsimd::batch<double, Arch>& high) noexcept
{
    using Int = xsimd::batch<std::int32_t, Arch>;
    constexpr std::size_t half = xsimd::batch<double, Arch>::size;
    alignas(64) std::uint64_t doubles[2 * half];
    xsimd::bitwise_cast<xsimd::batch<std::uint64_t, Arch>>(low).store_aligned(doubles);
    xsimd::bitwise_cast<xsimd::batch<std::uint64_t, Arch>>(high).store_aligned(doubles + half);
    alignas(64) std::int32_t words[2 * half];
    for (std::size_t i = 0; i < 2 * half; ++i)
        words[i] = static_cast<std::int32_t>(doubles[i] & ((1u << 29) - 1));
    const Int offset = Int::load_aligned(words) - Int((1 << 28) - (1 << marginBits));
    const Int nearBits = xsimd::select(offset > Int(-1) && offset < Int(2 << marginBits), Int(1), Int(0));
    return xsimd::to_float(nearBits) != xsimd::batch<float, Arch>(0.0f);
}

// nearHalfwayOf, the low words of the doubles being the even float lanes of the two (on the
// little-endian CPUs this builds for).
template <int marginBits = 22>
inline fast::Lanes<fast::FloatLanes>::Mask nearHalfway(const fast::DoubleLanes& low, const fast::DoubleLanes& high) noexcept
{
    static_assert(std::endian::native == std::endian::little);
    using Int = xsimd::batch<std::int32_t, fast::LaneArch>;
    const auto floats = [](const fast::DoubleLanes& d) { return xsimd::bitwise_cast<fast::FloatLanes>(d); };
    const Int words = xsimd::bitwise_cast<Int>(fast::everyOtherLane<false>(floats(low), floats(high)));
    const Int offset = (words & Int((1 << 29) - 1)) - Int((1 << 28) - (1 << marginBits)); // 0 .. 2^(marginBits + 1) near halfway
    return xsimd::bool_cast((offset > Int(-1)) & (offset < Int(2 << marginBits)));
}

// The lanes of `keep` not set in `drop`.
template <typename Arch>
inline xsimd::batch_bool<float, Arch> lanesButOf(const xsimd::batch_bool<float, Arch>& keep, const xsimd::batch_bool<float, Arch>& drop) noexcept
{
    return keep & ~drop;
}
inline fast::Lanes<fast::FloatLanes>::Mask lanesBut(const fast::Lanes<fast::FloatLanes>::Mask& keep,
                                                   const fast::Lanes<fast::FloatLanes>::Mask& drop) noexcept
{
    return lanesButOf(keep, drop);
}

// y with the lanes set in `lanes` (a bit each) taken by the library's plain(x); out of line, as such
// lanes are few.
template <typename Plain>
[[gnu::noinline]] fast::FloatLanes plainLanes(fast::FloatLanes x, fast::FloatLanes y, std::uint32_t lanes,
                                              Plain plain) noexcept
{
    alignas(16) float values[fast::laneCount];
    alignas(16) float arguments[fast::laneCount];
    fast::storeLanes(y, values);
    fast::storeLanes(x, arguments);
    for (std::uint32_t rest = lanes & ((1u << fast::laneCount) - 1); rest != 0; rest &= rest - 1)
    {
        const int i = std::countr_zero(rest);
        values[i] = plain(arguments[i]);
    }
    return fast::loadLanes(values);
}

} // namespace detail

// A single channel takes std::exp2 itself.
inline float exactExp2Lanes(float x) noexcept
{
    return std::exp2(x);
}
inline fast::FloatLanes exactExp2Lanes(const fast::FloatLanes& x) noexcept
{
    using V = fast::FloatLanes;
    using D = fast::DoubleLanes;
    const D low = detail::exp2Double(fast::lowDoubles(x));
    const D high = detail::exp2Double(fast::highDoubles(x));
    const V y = fast::floatsOf(low, high);
    const auto inRange = (x >= V(-125.0f)) & (x <= V(127.0f));
    const auto rounded = detail::lanesBut(inRange, detail::nearHalfway(low, high));
    if (xsimd::all(rounded)) [[likely]]
        return y;
    return detail::plainLanes(x, y, ~morva::laneBits(rounded), [](float v) { return std::exp2(v); });
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::osc
