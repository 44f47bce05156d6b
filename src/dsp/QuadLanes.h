// Four float lanes (and two double lanes) on the vector architecture every target of the plug-in has
// (SSE2 on x86-64, NEON on arm64), the lane minimum and maximum with the bits of a < b ? a : b and a > b ? a : b on every
// architecture (a lane where either operand is not a number takes b), and the lane division with the
// bits of a plain float division. Pure, audio thread.
#pragma once

#include "dsp/LaneNamespace.h"

#include <xsimd/xsimd.hpp>

#include <array>
#include <cstddef>
#include <type_traits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
{

#if XSIMD_WITH_NEON64
using QuadArch = xsimd::neon64;
#else
using QuadArch = xsimd::sse2;
#endif
using QuadLanes = xsimd::batch<float, QuadArch>;
using PairLanes = xsimd::batch<double, QuadArch>;

// Whether Arch is an x86 one: its minimum and maximum are the compare-and-choose forms (NEON's give a
// non-number where either operand is one), and it holds a float comparison as float lanes of all ones
// or all zeros.
template <typename Arch>
inline constexpr bool x86Lanes = std::is_base_of_v<xsimd::sse2, Arch> || std::is_base_of_v<xsimd::avx, Arch>;

// a < b ? a : b and a > b ? a : b on any architecture, in float or double lanes.
template <typename T, typename Arch>
inline xsimd::batch<T, Arch> chosenMin(const xsimd::batch<T, Arch>& a, const xsimd::batch<T, Arch>& b) noexcept
{
    return xsimd::select(a < b, a, b);
}
template <typename T, typename Arch>
inline xsimd::batch<T, Arch> chosenMax(const xsimd::batch<T, Arch>& a, const xsimd::batch<T, Arch>& b) noexcept
{
    return xsimd::select(a > b, a, b);
}

// The same, one instruction each where the architecture's minimum and maximum are those forms.
template <typename T, typename Arch>
inline xsimd::batch<T, Arch> minLanes(const xsimd::batch<T, Arch>& a, const xsimd::batch<T, Arch>& b) noexcept
{
    if constexpr (x86Lanes<Arch>)
        return xsimd::min(a, b);
    else
        return chosenMin(a, b);
}
template <typename T, typename Arch>
inline xsimd::batch<T, Arch> maxLanes(const xsimd::batch<T, Arch>& a, const xsimd::batch<T, Arch>& b) noexcept
{
    if constexpr (x86Lanes<Arch>)
        return xsimd::max(a, b);
    else
        return chosenMax(a, b);
}

// a / b divided lane by lane as plain floats: the portable form of divideLanes.
template <typename Arch>
inline xsimd::batch<float, Arch> divideByLane(const xsimd::batch<float, Arch>& a, const xsimd::batch<float, Arch>& b) noexcept
{
    constexpr std::size_t n = xsimd::batch<float, Arch>::size;
    alignas(xsimd::batch<float, Arch>::arch_type::alignment()) std::array<float, n> x {}, y {};
    a.store_aligned(x.data());
    b.store_aligned(y.data());
    for (std::size_t i = 0; i < n; ++i)
        x[i] = x[i] / y[i];
    return xsimd::batch<float, Arch>::load_aligned(x.data());
}

// a / b with every lane the correctly rounded quotient, as a plain float division gives it. xsimd's
// NEON division multiplies by a refined reciprocal estimate instead, which misses by one bit in about
// 40 % of lanes; arm64's own division instruction does not.
template <typename Arch>
inline xsimd::batch<float, Arch> divideLanes(const xsimd::batch<float, Arch>& a, const xsimd::batch<float, Arch>& b) noexcept
{
    if constexpr (x86Lanes<Arch>)
        return a / b;
#if XSIMD_WITH_NEON64
    else if constexpr (std::is_same_v<Arch, xsimd::neon64>)
        return vdivq_f32(a, b);
#endif
    else
        return divideByLane(a, b);
}
inline float divideLanes(float a, float b) noexcept
{
    return a / b;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
