// Float lanes and the two halves of double lanes (values and comparisons) they convert to and from, and four rows of float lanes
// turned four lanes at a time: the same steps in four lanes (SSE2) and eight (AVX2). Audio thread.
#pragma once

#include "dsp/SimdLanes.h"

#include <array>

namespace kelto::morva::fast
{

// The float lanes' low and high halves widened to double lanes, and two double lanes rounded to floats
// (each lane as a cast rounds it).
#if MORVA_EIGHT_LANES
inline DoubleLanes lowDoubles(const FloatLanes& x) noexcept
{
    return _mm256_cvtps_pd(_mm256_castps256_ps128(x));
}
inline DoubleLanes highDoubles(const FloatLanes& x) noexcept
{
    return _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
}
inline FloatLanes floatsOf(const DoubleLanes& low, const DoubleLanes& high) noexcept
{
    return _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
}
#else
inline DoubleLanes lowDoubles(const FloatLanes& x) noexcept
{
    return _mm_cvtps_pd(x);
}
inline DoubleLanes highDoubles(const FloatLanes& x) noexcept
{
    return _mm_cvtps_pd(_mm_movehl_ps(x, x));
}
inline FloatLanes floatsOf(const DoubleLanes& low, const DoubleLanes& high) noexcept
{
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}
#endif

// A float comparison's halves as double comparisons: the first half of the lanes, then the second.
using DoubleMask = xsimd::batch_bool<double, LaneArch>;
#if MORVA_EIGHT_LANES
inline std::array<DoubleMask, 2> doubleMasks(const Lanes<FloatLanes>::Mask& m) noexcept
{
    const __m256i bits = _mm256_castps_si256(m);
    return { DoubleMask(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(bits)))),
             DoubleMask(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(bits, 1)))) };
}
#else
inline std::array<DoubleMask, 2> doubleMasks(const Lanes<FloatLanes>::Mask& m) noexcept
{
    const __m128 bits = m;
    return { DoubleMask(_mm_castps_pd(_mm_unpacklo_ps(bits, bits))), DoubleMask(_mm_castps_pd(_mm_unpackhi_ps(bits, bits))) };
}
#endif

// x less 1 where it reaches 1, for x from +0 up to below 2 (a phase one step on, wrapped back to 0..1),
// with the bits of the compare and choose: the AVX2 build takes away the floor, one instruction fewer.
inline DoubleLanes belowOne(const DoubleLanes& x) noexcept
{
#if MORVA_EIGHT_LANES
    return x - DoubleLanes(_mm256_round_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
#else
    return x - DoubleLanes(_mm_and_pd(x >= DoubleLanes(1.0), DoubleLanes(1.0)));
#endif
}

// Each float lane as a double: the first half of the lanes, then the second.
inline std::array<DoubleLanes, 2> doubleHalves(const FloatLanes& v) noexcept
{
    return { lowDoubles(v), highDoubles(v) };
}

// Four rows turned in each four lanes of them: lane j of row i goes to lane i of row j, within the same four lanes.
inline void transposeFours(std::array<FloatLanes, 4>& rows) noexcept
{
#if MORVA_EIGHT_LANES
    const __m256 low01 = _mm256_unpacklo_ps(rows[0], rows[1]);
    const __m256 high01 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 low23 = _mm256_unpacklo_ps(rows[2], rows[3]);
    const __m256 high23 = _mm256_unpackhi_ps(rows[2], rows[3]);
    rows = { _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(1, 0, 1, 0)),
             _mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(3, 2, 3, 2)),
             _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(1, 0, 1, 0)),
             _mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(3, 2, 3, 2)) };
#else
    __m128 r0 = rows[0], r1 = rows[1], r2 = rows[2], r3 = rows[3];
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    rows = { r0, r1, r2, r3 };
#endif
}

} // namespace kelto::morva::fast
