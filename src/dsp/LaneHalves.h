// Float lanes and the two halves of double lanes (values and comparisons) they convert to and from, and four
// rows of float lanes turned four lanes at a time: the same steps in four lanes and eight (AVX2). Audio thread.
#pragma once

#include "dsp/SimdLanes.h"

#include <array>
#include <cstddef>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
{

// Float lanes from `first` as double lanes, and double lanes rounded to the low lanes of float lanes
// (zeros above), each lane as a cast converts it, for any widths and architectures.
template <typename D, typename F>
inline D widenedOf(const F& x, std::size_t first) noexcept
{
    static_assert(D::size <= F::size);
    alignas(64) float floats[F::size];
    x.store_aligned(floats);
    alignas(64) double doubles[D::size];
    for (std::size_t i = 0; i < D::size; ++i)
        doubles[i] = static_cast<double>(floats[first + i]);
    return D::load_aligned(doubles);
}
template <typename F, typename D>
inline F narrowedOf(const D& x) noexcept
{
    static_assert(D::size <= F::size);
    alignas(64) double doubles[D::size];
    x.store_aligned(doubles);
    alignas(64) float floats[F::size] {};
    for (std::size_t i = 0; i < D::size; ++i)
        floats[i] = static_cast<float>(doubles[i]);
    return F::load_aligned(floats);
}

// The lanes from `first` of x as doubles, and two double lanes' values as floats, on any architecture.
template <typename Arch>
inline xsimd::batch<double, Arch> widenedHalf(const xsimd::batch<float, Arch>& x, std::size_t first) noexcept
{
    return widenedOf<xsimd::batch<double, Arch>>(x, first);
}
template <typename Arch>
inline xsimd::batch<float, Arch> narrowedHalves(const xsimd::batch<double, Arch>& low, const xsimd::batch<double, Arch>& high) noexcept
{
    constexpr std::size_t half = xsimd::batch<double, Arch>::size;
    alignas(64) double doubles[2 * half];
    low.store_aligned(doubles);
    high.store_aligned(doubles + half);
    alignas(64) float floats[2 * half];
    for (std::size_t i = 0; i < 2 * half; ++i)
        floats[i] = static_cast<float>(doubles[i]);
    return xsimd::batch<float, Arch>::load_aligned(floats);
}

// The float lanes' low and high halves widened to double lanes, and two double lanes rounded to floats
// (each lane as a cast rounds it): four lanes on SSE2 or any other architecture, eight on AVX2.
#if XSIMD_WITH_SSE2
inline PairLanes lowDoubles(const QuadLanes& x) noexcept
{
    return _mm_cvtps_pd(x);
}
inline PairLanes highDoubles(const QuadLanes& x) noexcept
{
    return _mm_cvtps_pd(_mm_movehl_ps(x, x));
}
inline QuadLanes floatsOf(const PairLanes& low, const PairLanes& high) noexcept
{
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}
#else
inline PairLanes lowDoubles(const QuadLanes& x) noexcept
{
    return widenedHalf(x, 0);
}
inline PairLanes highDoubles(const QuadLanes& x) noexcept
{
    return widenedHalf(x, PairLanes::size);
}
inline QuadLanes floatsOf(const PairLanes& low, const PairLanes& high) noexcept
{
    return narrowedHalves(low, high);
}
#endif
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
#endif

// A float comparison's halves as double comparisons: the first half of the lanes, then the second.
using DoubleMask = xsimd::batch_bool<double, LaneArch>;
template <typename Arch>
inline std::array<xsimd::batch_bool<double, Arch>, 2> doubleMasksOf(const xsimd::batch_bool<float, Arch>& m) noexcept
{
    using D = xsimd::batch<double, Arch>;
    const auto set = xsimd::select(m, xsimd::batch<float, Arch>(1.0f), xsimd::batch<float, Arch>(0.0f));
    return { widenedHalf(set, 0) != D(0.0), widenedHalf(set, D::size) != D(0.0) };
}
#if MORVA_EIGHT_LANES
inline std::array<DoubleMask, 2> doubleMasks(const Lanes<FloatLanes>::Mask& m) noexcept
{
    const __m256i bits = _mm256_castps_si256(m);
    return { DoubleMask(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(bits)))),
             DoubleMask(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(bits, 1)))) };
}
#elif XSIMD_WITH_SSE2
inline std::array<DoubleMask, 2> doubleMasks(const Lanes<FloatLanes>::Mask& m) noexcept
{
    const __m128 bits = m;
    return { DoubleMask(_mm_castps_pd(_mm_unpacklo_ps(bits, bits))), DoubleMask(_mm_castps_pd(_mm_unpackhi_ps(bits, bits))) };
}
#else
inline std::array<DoubleMask, 2> doubleMasks(const Lanes<FloatLanes>::Mask& m) noexcept
{
    return doubleMasksOf(m);
}
#endif

// The double halves of a lane group from c that runs past the count n: `low` and `high` keep their
// values in the lanes of channels below n and take `lowBefore` and `highBefore` in the others.
inline void keepPastCount(DoubleLanes& low, DoubleLanes& high, const DoubleLanes& lowBefore, const DoubleLanes& highBefore,
                          std::size_t c, std::size_t n) noexcept
{
    const auto kept = doubleMasks(channelsBelow(c, n));
    low = xsimd::select(kept[0], low, lowBefore);
    high = xsimd::select(kept[1], high, highBefore);
}

// x less 1 where it reaches 1, for x from +0 up to below 2 (a phase one step on, wrapped back to 0..1),
// with the bits of the compare and choose: the AVX2 build takes away the floor, one instruction fewer.
inline PairLanes belowOne(const PairLanes& x) noexcept
{
#if XSIMD_WITH_SSE2
    // The comparison's lanes of all ones or zeros, masking 1.
    return x - (PairLanes(static_cast<PairLanes::register_type>(x >= PairLanes(1.0))) & PairLanes(1.0));
#else
    return x - xsimd::select(x >= PairLanes(1.0), PairLanes(1.0), PairLanes(0.0));
#endif
}
#if MORVA_EIGHT_LANES
inline DoubleLanes belowOne(const DoubleLanes& x) noexcept
{
    return x - xsimd::floor(x);
}
#endif

// Each float lane as a double: the first half of the lanes, then the second.
inline std::array<DoubleLanes, 2> doubleHalves(const FloatLanes& v) noexcept
{
    return { lowDoubles(v), highDoubles(v) };
}

// Four rows turned in each four lanes of them: lane j of row i goes to lane i of row j, within the same four lanes.
// The lanes pair up within each four (xsimd's zips of float and double lanes keep to each 128 bits).
inline void transposeFours(std::array<FloatLanes, 4>& rows) noexcept
{
    using Pairs = xsimd::batch<double, LaneArch>;
    const auto pairs = [](const FloatLanes& v) { return xsimd::bitwise_cast<Pairs>(v); };
    const Pairs low01 = pairs(xsimd::zip_lo(rows[0], rows[1]));
    const Pairs high01 = pairs(xsimd::zip_hi(rows[0], rows[1]));
    const Pairs low23 = pairs(xsimd::zip_lo(rows[2], rows[3]));
    const Pairs high23 = pairs(xsimd::zip_hi(rows[2], rows[3]));
    const auto floats = [](const Pairs& v) { return xsimd::bitwise_cast<FloatLanes>(v); };
    rows = { floats(xsimd::zip_lo(low01, low23)), floats(xsimd::zip_hi(low01, low23)), floats(xsimd::zip_lo(high01, high23)),
             floats(xsimd::zip_hi(high01, high23)) };
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
