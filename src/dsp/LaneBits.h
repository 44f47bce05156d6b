// Lane comparisons as bits and back: bit i stands for lane i (a plain float's comparison is its one bit),
// and the bits of the channels a lane loop visits. Pure, audio thread.
#pragma once

#include "dsp/SimdLanes.h"

#if XSIMD_WITH_SSE2
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// Lane i's weight 2^i.
template <typename Arch>
inline xsimd::batch<std::int32_t, Arch> laneWeights() noexcept
{
    using Int = xsimd::batch<std::int32_t, Arch>;
    alignas(64) std::int32_t weights[Int::size];
    for (std::size_t i = 0; i < Int::size; ++i)
        weights[i] = std::int32_t { 1 } << i;
    return Int::load_aligned(weights);
}

// laneBits and laneMask on any architecture: the weights of the set lanes summed, and the lanes whose
// weight is set in `bits`.
template <typename Arch>
inline std::uint32_t summedLaneBits(const xsimd::batch_bool<float, Arch>& m) noexcept
{
    using V = xsimd::batch<float, Arch>;
    using Int = xsimd::batch<std::int32_t, Arch>;
    const V weights = xsimd::bitwise_cast<V>(laneWeights<Arch>());
    return static_cast<std::uint32_t>(xsimd::hadd(xsimd::bitwise_cast<Int>(xsimd::select(m, weights, V(0.0f)))));
}
template <typename Arch>
inline xsimd::batch_bool<float, Arch> weightedLaneMask(std::uint32_t bits) noexcept
{
    using Int = xsimd::batch<std::int32_t, Arch>;
    return xsimd::to_float(Int(static_cast<std::int32_t>(bits)) & laneWeights<Arch>()) != xsimd::batch<float, Arch>(0.0f);
}

// The lanes of a comparison as bits from bit 0 (a plain float's comparison is its one bit).
inline std::uint32_t laneBits(bool m) noexcept
{
    return m ? 1u : 0u;
}
inline std::uint32_t laneBits(const fast::Lanes<fast::FloatLanes>::Mask& m) noexcept
{
#if MORVA_EIGHT_LANES
    return static_cast<std::uint32_t>(_mm256_movemask_ps(m));
#elif XSIMD_WITH_SSE2
    return static_cast<std::uint32_t>(_mm_movemask_ps(m));
#else
    return summedLaneBits(m);
#endif
}

// The channels a lane loop over n channels visits, as bits: channel 0 alone, or whole lane groups.
constexpr std::uint32_t laneGroupBits(std::size_t n) noexcept
{
    return n == 1 ? 1u : (1u << ((n + fast::laneCount - 1) / fast::laneCount * fast::laneCount)) - 1u;
}

// The lanes whose bit is set in `bits` (bit 0 the first lane) as a comparison.
inline bool laneMask(std::uint32_t bits, fast::LaneTag<float>) noexcept
{
    return (bits & 1u) != 0;
}
#if MORVA_EIGHT_LANES
inline fast::Lanes<fast::FloatLanes>::Mask laneMask(std::uint32_t bits, fast::LaneTag<fast::FloatLanes>) noexcept
{
    const __m256i laneBit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256i set = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(bits)), laneBit);
    return fast::Lanes<fast::FloatLanes>::Mask(_mm256_castsi256_ps(_mm256_cmpeq_epi32(set, laneBit)));
}
#elif XSIMD_WITH_SSE2
// Every four-bit pattern as lanes of all ones or zeros.
alignas(16) inline constexpr std::uint32_t laneMasks[16][4] = {
    { 0, 0, 0, 0 }, { ~0u, 0, 0, 0 }, { 0, ~0u, 0, 0 }, { ~0u, ~0u, 0, 0 },
    { 0, 0, ~0u, 0 }, { ~0u, 0, ~0u, 0 }, { 0, ~0u, ~0u, 0 }, { ~0u, ~0u, ~0u, 0 },
    { 0, 0, 0, ~0u }, { ~0u, 0, 0, ~0u }, { 0, ~0u, 0, ~0u }, { ~0u, ~0u, 0, ~0u },
    { 0, 0, ~0u, ~0u }, { ~0u, 0, ~0u, ~0u }, { 0, ~0u, ~0u, ~0u }, { ~0u, ~0u, ~0u, ~0u },
};
inline fast::Lanes<fast::FloatLanes>::Mask laneMask(std::uint32_t bits, fast::LaneTag<fast::FloatLanes>) noexcept
{
    const __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(laneMasks[bits & 0xFu]));
    return fast::Lanes<fast::FloatLanes>::Mask(_mm_castsi128_ps(lanes));
}
#else
inline fast::Lanes<fast::FloatLanes>::Mask laneMask(std::uint32_t bits, fast::LaneTag<fast::FloatLanes>) noexcept
{
    return weightedLaneMask<fast::LaneArch>(bits);
}
#endif

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
