// A float table read at a point in each lane of double lanes (two lanes, or four in the AVX2 build):
// the entry below the point, the step to the next entry and the point's fraction, with the bits of the
// plain steps (truncation, a float subtraction). Entries are read lane by lane (a gather is slower here).
// Audio thread.
#pragma once

#include "dsp/LaneHalves.h"
#include "dsp/QuadLanes.h"
#include "dsp/SimdLanes.h"

#if XSIMD_WITH_SSE2
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
{

// Entry j = x truncated, entry j + 1 - entry j (float lanes, one per double lane, in the low lanes and
// zeros above), and x - j.
template <typename D>
struct TablePoint
{
    QuadLanes entry;
    QuadLanes step;
    D fraction;
};

// Float lanes as doubles, and doubles rounded to float lanes (zeros above), in one instruction where
// the architecture has it (fast::widenedOf and fast::narrowedOf elsewhere).
inline PairLanes widenedLanes(const QuadLanes& v, const PairLanes&) noexcept
{
#if XSIMD_WITH_SSE2
    return _mm_cvtps_pd(v);
#else
    return widenedOf<PairLanes>(v, 0);
#endif
}
inline QuadLanes narrowedLanes(const PairLanes& x) noexcept
{
#if XSIMD_WITH_SSE2
    return _mm_cvtpd_ps(x);
#else
    return narrowedOf<QuadLanes>(x);
#endif
}

// The table's point at x in each lane, 0 <= x < the table's size - 1, lane by lane on any architecture.
template <typename Arch>
inline TablePoint<xsimd::batch<double, Arch>> tablePointByLane(const float* table, const xsimd::batch<double, Arch>& x) noexcept
{
    using D = xsimd::batch<double, Arch>;
    static_assert(D::size <= QuadLanes::size);
    alignas(64) double at[D::size];
    x.store_aligned(at);
    alignas(64) float entry[QuadLanes::size] {};
    alignas(64) float step[QuadLanes::size] {};
    alignas(64) double fraction[D::size];
    for (std::size_t i = 0; i < D::size; ++i)
    {
        const auto j = static_cast<std::int32_t>(at[i]);
        entry[i] = table[j];
        step[i] = table[j + 1] - table[j];
        fraction[i] = at[i] - static_cast<double>(j);
    }
    return { QuadLanes::load_aligned(entry), QuadLanes::load_aligned(step), D::load_aligned(fraction) };
}

#if MORVA_EIGHT_LANES
inline DoubleLanes widenedLanes(const QuadLanes& v, const DoubleLanes&) noexcept
{
#if XSIMD_WITH_AVX
    return _mm256_cvtps_pd(v);
#else
    return widenedOf<DoubleLanes>(v, 0);
#endif
}
inline QuadLanes narrowedLanes(const DoubleLanes& x) noexcept
{
#if XSIMD_WITH_AVX
    return _mm256_cvtpd_ps(x);
#else
    return narrowedOf<QuadLanes>(x);
#endif
}
inline TablePoint<DoubleLanes> tablePoint(const float* table, const DoubleLanes& x) noexcept
{
    return tablePointByLane(table, x);
}
#endif

// A pair of points, its indices truncated in lanes where SSE2 has it.
inline TablePoint<PairLanes> tablePoint(const float* table, const PairLanes& x) noexcept
{
#if XSIMD_WITH_SSE2
    const __m128i j = _mm_cvttpd_epi32(x);
    const auto gathered = [&j](const float* t) {
        return QuadLanes(_mm_setr_ps(t[_mm_cvtsi128_si32(j)], t[_mm_cvtsi128_si32(_mm_shuffle_epi32(j, 1))], 0.0f, 0.0f));
    };
    const QuadLanes entry = gathered(table);
    return { entry, gathered(table + 1) - entry, x - PairLanes(_mm_cvtepi32_pd(j)) };
#else
    return tablePointByLane(table, x);
#endif
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
