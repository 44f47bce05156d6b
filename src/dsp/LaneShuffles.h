// Lanes moved within and between vectors: every other lane of two vectors, halves joined, paired and
// widened, neighbouring lanes crossed, four rows of doubles turned, and the tests whether two masks share
// a lane or any bit of 64-bit lanes is set. Each takes one or two instructions where the architecture has them; beside it a form on any
// architecture (...ByLane, moving the lanes one by one) gives the same bits, and the tests compare the
// two. Pure, audio thread.
#pragma once

#include "dsp/QuadLanes.h"
#include "dsp/SimdLanes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
{

namespace detail
{
// The instruction forms each architecture has: SSE2 for four lanes, AVX (AVX2 where named) for eight.
template <typename Arch>
inline constexpr bool sseShuffles = XSIMD_WITH_SSE2 && std::is_same_v<Arch, xsimd::sse2>;
template <typename Arch>
inline constexpr bool avxShuffles = XSIMD_WITH_AVX && std::is_base_of_v<xsimd::avx, Arch>;
template <typename Arch>
inline constexpr bool avx2Shuffles = XSIMD_WITH_AVX2 && std::is_base_of_v<xsimd::avx2, Arch>;

template <typename V>
using LaneArray = std::array<typename V::value_type, V::size>;
template <typename V>
LaneArray<V> lanesOf(const V& v) noexcept
{
    alignas(64) LaneArray<V> out;
    v.store_aligned(out.data());
    return out;
}
template <typename V>
V lanesFrom(const LaneArray<V>& lanes) noexcept
{
    return V::load_unaligned(lanes.data());
}
} // namespace detail

// In each four lanes: lanes 0 and 2 of a, then of b (Odd false), or lanes 1 and 3.
template <bool Odd, typename V>
inline V everyOtherInFoursByLane(const V& a, const V& b) noexcept
{
    const auto x = detail::lanesOf(a), y = detail::lanesOf(b);
    detail::LaneArray<V> out;
    for (std::size_t h = 0; h < V::size; h += 4)
        for (std::size_t j = 0; j < 2; ++j)
        {
            out[h + j] = x[h + 2 * j + Odd];
            out[h + 2 + j] = y[h + 2 * j + Odd];
        }
    return detail::lanesFrom<V>(out);
}
template <bool Odd, typename Arch>
inline xsimd::batch<float, Arch> everyOtherInFours(const xsimd::batch<float, Arch>& a, const xsimd::batch<float, Arch>& b) noexcept
{
#if XSIMD_WITH_AVX
    if constexpr (detail::avxShuffles<Arch>)
        return _mm256_shuffle_ps(a, b, Odd ? _MM_SHUFFLE(3, 1, 3, 1) : _MM_SHUFFLE(2, 0, 2, 0));
#endif
#if XSIMD_WITH_SSE2
    if constexpr (detail::sseShuffles<Arch>)
        return _mm_shuffle_ps(a, b, Odd ? _MM_SHUFFLE(3, 1, 3, 1) : _MM_SHUFFLE(2, 0, 2, 0));
#endif
    return everyOtherInFoursByLane<Odd>(a, b);
}

// Lanes 0, 2, 4, ... of `low`, then of `high` (Odd false), or lanes 1, 3, 5, ...: the even and odd
// members of pairs held in turn.
template <bool Odd, typename V>
inline V everyOtherLaneByLane(const V& low, const V& high) noexcept
{
    const auto x = detail::lanesOf(low), y = detail::lanesOf(high);
    detail::LaneArray<V> out;
    for (std::size_t i = 0; i < V::size / 2; ++i)
    {
        out[i] = x[2 * i + Odd];
        out[V::size / 2 + i] = y[2 * i + Odd];
    }
    return detail::lanesFrom<V>(out);
}
template <bool Odd, typename Arch>
inline xsimd::batch<float, Arch> everyOtherLane(const xsimd::batch<float, Arch>& low, const xsimd::batch<float, Arch>& high) noexcept
{
#if XSIMD_WITH_AVX2
    // The shuffle works in four-lane halves: its pairs of lanes are put back in order.
    if constexpr (detail::avx2Shuffles<Arch>)
        return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(everyOtherInFours<Odd>(low, high)), _MM_SHUFFLE(3, 1, 2, 0)));
#endif
    if constexpr (xsimd::batch<float, Arch>::size == 4)
        return everyOtherInFours<Odd>(low, high);
    return everyOtherLaneByLane<Odd>(low, high);
}

// Lanes 0 and 1 of `low`, then lanes 0 and 1 of `high` (one pair of floats each as a double lane).
inline QuadLanes joinedPairs(const QuadLanes& low, const QuadLanes& high) noexcept
{
    return xsimd::bitwise_cast<QuadLanes>(xsimd::zip_lo(xsimd::bitwise_cast<PairLanes>(low), xsimd::bitwise_cast<PairLanes>(high)));
}

// Lane k of `a` then of `b` for k = 1, 0 in turn in each pair of lanes: {b1, a0, b3, a2, ...}.
template <typename V>
inline V crossedPairsByLane(const V& a, const V& b) noexcept
{
    const auto x = detail::lanesOf(a), y = detail::lanesOf(b);
    detail::LaneArray<V> out;
    for (std::size_t i = 0; i < V::size; i += 2)
    {
        out[i] = y[i + 1];
        out[i + 1] = x[i];
    }
    return detail::lanesFrom<V>(out);
}
template <typename Arch>
inline xsimd::batch<double, Arch> crossedPairs(const xsimd::batch<double, Arch>& a, const xsimd::batch<double, Arch>& b) noexcept
{
#if XSIMD_WITH_AVX
    if constexpr (detail::avxShuffles<Arch>)
        return _mm256_shuffle_pd(b, a, 0b0101);
#endif
#if XSIMD_WITH_SSE2
    if constexpr (detail::sseShuffles<Arch>)
        return _mm_shuffle_pd(b, a, 0b01);
#endif
    return crossedPairsByLane(a, b);
}

// Lanes of `low` in the low lanes of W and those of `high` above them (zeros above where `high` is
// left out), and the low lanes of a wider w.
template <typename W, typename N>
inline W joinedHalvesByLane(const N& low, const N& high = N(typename N::value_type(0))) noexcept
{
    static_assert(2 * N::size == W::size);
    const auto x = detail::lanesOf(low), y = detail::lanesOf(high);
    detail::LaneArray<W> out;
    for (std::size_t i = 0; i < N::size; ++i)
    {
        out[i] = x[i];
        out[N::size + i] = y[i];
    }
    return detail::lanesFrom<W>(out);
}
template <typename N, typename W>
inline N lowHalfByLane(const W& w) noexcept
{
    static_assert(2 * N::size == W::size);
    const auto x = detail::lanesOf(w);
    detail::LaneArray<N> out;
    for (std::size_t i = 0; i < N::size; ++i)
        out[i] = x[i];
    return detail::lanesFrom<N>(out);
}

#if MORVA_EIGHT_LANES
// Two four-lane halves as eight lanes; four lanes widened with zeros above.
inline FloatLanes joinedHalves(const QuadLanes& low, const QuadLanes& high) noexcept
{
#if XSIMD_WITH_AVX
    return _mm256_set_m128(high, low);
#else
    return joinedHalvesByLane<FloatLanes>(low, high);
#endif
}
inline FloatLanes zeroExtended(const QuadLanes& v) noexcept
{
#if XSIMD_WITH_AVX
    return _mm256_zextps128_ps256(v);
#else
    return joinedHalvesByLane<FloatLanes>(v);
#endif
}
inline DoubleLanes zeroExtended(const PairLanes& v) noexcept
{
#if XSIMD_WITH_AVX
    return _mm256_zextpd128_pd256(v);
#else
    return joinedHalvesByLane<DoubleLanes>(v);
#endif
}
inline PairLanes lowHalf(const DoubleLanes& w) noexcept
{
#if XSIMD_WITH_AVX
    return _mm256_castpd256_pd128(w);
#else
    return lowHalfByLane<PairLanes>(w);
#endif
}

// Lanes 0 and 1 of a then of b, and lanes 2 and 3 of a then of b.
inline std::array<DoubleLanes, 2> pairedHalvesByLane(const DoubleLanes& a, const DoubleLanes& b) noexcept
{
    const auto x = detail::lanesOf(a), y = detail::lanesOf(b);
    return { DoubleLanes { x[0], x[1], y[0], y[1] }, DoubleLanes { x[2], x[3], y[2], y[3] } };
}
inline std::array<DoubleLanes, 2> pairedHalves(const DoubleLanes& a, const DoubleLanes& b) noexcept
{
#if XSIMD_WITH_AVX
    return { _mm256_permute2f128_pd(a, b, 0x20), _mm256_permute2f128_pd(a, b, 0x31) };
#else
    return pairedHalvesByLane(a, b);
#endif
}

// Four rows of four doubles turned: lane j of row i goes to lane i of row j.
inline std::array<DoubleLanes, 4> transposedByLane(const std::array<DoubleLanes, 4>& rows) noexcept
{
    std::array<detail::LaneArray<DoubleLanes>, 4> x;
    for (std::size_t i = 0; i < 4; ++i)
        x[i] = detail::lanesOf(rows[i]);
    std::array<DoubleLanes, 4> out;
    for (std::size_t j = 0; j < 4; ++j)
        out[j] = DoubleLanes { x[0][j], x[1][j], x[2][j], x[3][j] };
    return out;
}
inline std::array<DoubleLanes, 4> transposed(const std::array<DoubleLanes, 4>& rows) noexcept
{
#if XSIMD_WITH_AVX
    // Lanes paired within each two-lane half, then the halves put together.
    const DoubleLanes low01 = _mm256_unpacklo_pd(rows[0], rows[1]), high01 = _mm256_unpackhi_pd(rows[0], rows[1]);
    const DoubleLanes low23 = _mm256_unpacklo_pd(rows[2], rows[3]), high23 = _mm256_unpackhi_pd(rows[2], rows[3]);
    const auto front = pairedHalves(low01, low23), back = pairedHalves(high01, high23);
    return { front[0], back[0], front[1], back[1] };
#else
    return transposedByLane(rows);
#endif
}
#endif

// Whether any lane is set in both masks, and whether any bit is set in lanes of 64-bit words (one
// instruction each where there is one).
template <typename Arch>
inline bool anyInBothByLane(const xsimd::batch_bool<float, Arch>& a, const xsimd::batch_bool<float, Arch>& b) noexcept
{
    return xsimd::any(a & b);
}
template <typename Arch>
inline bool anyInBoth(const xsimd::batch_bool<float, Arch>& a, const xsimd::batch_bool<float, Arch>& b) noexcept
{
#if XSIMD_WITH_AVX
    if constexpr (detail::avxShuffles<Arch>)
        return _mm256_testz_ps(a, b) == 0;
    if constexpr (detail::sseShuffles<Arch>)
        return _mm_testz_ps(a, b) == 0;
#endif
    return anyInBothByLane(a, b);
}
template <typename Arch>
inline bool anySetBitsByLane(const xsimd::batch<std::uint64_t, Arch>& bits) noexcept
{
    return xsimd::any(xsimd::bitwise_cast<xsimd::batch<std::uint32_t, Arch>>(bits) != std::uint32_t { 0 });
}
template <typename Arch>
inline bool anySetBits(const xsimd::batch<std::uint64_t, Arch>& bits) noexcept
{
#if XSIMD_WITH_AVX
    if constexpr (detail::avxShuffles<Arch>)
        return _mm256_testz_si256(bits, bits) == 0;
#endif
    return anySetBitsByLane(bits);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
