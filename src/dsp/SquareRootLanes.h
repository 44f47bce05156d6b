// The lane square root with every lane the correctly rounded root, the bits std::sqrt gives, on
// every architecture. Pure, audio thread.
#pragma once

#include "dsp/LaneNamespace.h"
#include "dsp/QuadLanes.h"

#include <xsimd/xsimd.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
{

// std::sqrt lane by lane: the portable form of squareRootLanes.
template <typename Arch>
inline xsimd::batch<float, Arch> squareRootByLane(const xsimd::batch<float, Arch>& v) noexcept
{
    constexpr std::size_t n = xsimd::batch<float, Arch>::size;
    alignas(xsimd::batch<float, Arch>::arch_type::alignment()) std::array<float, n> x {};
    v.store_aligned(x.data());
    for (float& lane : x)
        lane = std::sqrt(lane);
    return xsimd::batch<float, Arch>::load_aligned(x.data());
}

// The correctly rounded square root of every lane. xsimd's NEON root refines a reciprocal-root
// estimate instead, which misses by up to two float steps in about a third of lanes (and gives a
// non-number for +inf); arm64's own root instruction does not.
template <typename Arch>
inline xsimd::batch<float, Arch> squareRootLanes(const xsimd::batch<float, Arch>& v) noexcept
{
    if constexpr (x86Lanes<Arch>)
        return xsimd::sqrt(v);
#if XSIMD_WITH_NEON64
    else if constexpr (std::is_same_v<Arch, xsimd::neon64>)
        return vsqrtq_f32(v);
#endif
    else
        return squareRootByLane(v);
}
inline float squareRootLanes(float v) noexcept
{
    return std::sqrt(v);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
