// A float table read at a point in each lane of double lanes (two lanes, or four in the AVX2 build):
// the entry below the point, the step to the next entry and the point's fraction, with the bits of the
// plain steps (truncation, a float subtraction). Entries are read lane by lane (a gather is slower here).
// Audio thread.
#pragma once

#include "dsp/SimdLanes.h"

namespace kelto::morva::fast
{

using PairLanes = xsimd::batch<double, xsimd::sse2>;

// Entry j = x truncated, entry j + 1 - entry j (float lanes, one per double lane, in the low lanes), and
// x - j.
template <typename D>
struct TablePoint
{
    __m128 entry;
    __m128 step;
    D fraction;
};

// The integer parts of x (0 <= x < 2^31) and the same as doubles.
inline __m128i truncatedLanes(const PairLanes& x) noexcept
{
    return _mm_cvttpd_epi32(x);
}
inline PairLanes doubleLanes(__m128i j, const PairLanes&) noexcept
{
    return _mm_cvtepi32_pd(j);
}
// Float lanes as doubles, and doubles rounded to float lanes.
inline PairLanes widenedLanes(__m128 v, const PairLanes&) noexcept
{
    return _mm_cvtps_pd(v);
}
inline __m128 narrowedLanes(const PairLanes& x) noexcept
{
    return _mm_cvtpd_ps(x);
}
#if MORVA_EIGHT_LANES
inline __m128i truncatedLanes(const DoubleLanes& x) noexcept
{
    return _mm256_cvttpd_epi32(x);
}
inline DoubleLanes doubleLanes(__m128i j, const DoubleLanes&) noexcept
{
    return _mm256_cvtepi32_pd(j);
}
inline DoubleLanes widenedLanes(__m128 v, const DoubleLanes&) noexcept
{
    return _mm256_cvtps_pd(v);
}
inline __m128 narrowedLanes(const DoubleLanes& x) noexcept
{
    return _mm256_cvtpd_ps(x);
}
// table[j] for each index (a pair's upper indices are 0).
inline __m128 gathered(const float* table, __m128i j) noexcept
{
    return _mm_setr_ps(table[_mm_extract_epi32(j, 0)], table[_mm_extract_epi32(j, 1)], table[_mm_extract_epi32(j, 2)],
                       table[_mm_extract_epi32(j, 3)]);
}
#else
inline __m128 gathered(const float* table, __m128i j) noexcept
{
    return _mm_setr_ps(table[_mm_cvtsi128_si32(j)], table[_mm_cvtsi128_si32(_mm_shuffle_epi32(j, 1))], 0.0f, 0.0f);
}
#endif

// The table's point at x in each lane, 0 <= x < the table's size - 1.
template <typename D>
inline TablePoint<D> tablePoint(const float* table, const D& x) noexcept
{
    const __m128i j = truncatedLanes(x);
    const __m128 entry = gathered(table, j);
    return { entry, _mm_sub_ps(gathered(table + 1, j), entry), x - doubleLanes(j, x) };
}

} // namespace kelto::morva::fast
