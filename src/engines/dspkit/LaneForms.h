// Lane operations the engines share beyond plain arithmetic: the minimum and maximum with a fixed
// rule for a non-number, splitting and joining interleaved pairs, a 4 x 4 transpose, two-float
// halves, 16-bit samples widened to and narrowed from 32-bit lanes, and 16-bit stereo frames.
// Where xsimd offers no single operation with the rule needed, x86-64 takes its own instruction
// and every other target the portable form next to it (both give the same lanes, which the tests
// check on x86-64).
#pragma once

#include <cstdint>
#include <cstring>

#include <xsimd/xsimd.hpp>

#include "dsp/LaneShuffles.h"
#include "engines/dspkit/Lanes.h"

#if XSIMD_WITH_SSE2
#include <emmintrin.h>
#endif

namespace dspkit {

using LaneArch = Lanes::arch_type;
using Int16Lanes = xsimd::batch<int16_t, LaneArch>;  // eight
using Int64Lanes = xsimd::batch<int64_t, LaneArch>;  // two
using UintLanes = xsimd::batch<uint32_t, LaneArch>;

// Four lanes as two interleaved pairs: even = lanes 0 and 2 of a then of b, odd = lanes 1 and 3.
struct LanePairs {
  Lanes even;
  Lanes odd;
};

namespace portable {

inline Lanes Min(Lanes a, Lanes b) { return kelto::morva::fast::chosenMin(a, b); }
inline Lanes Max(Lanes a, Lanes b) { return kelto::morva::fast::chosenMax(a, b); }

inline LanePairs Deinterleave(Lanes a, Lanes b) {
  const Lanes low = xsimd::zip_lo(a, b);
  const Lanes high = xsimd::zip_hi(a, b);
  return {xsimd::zip_lo(low, high), xsimd::zip_hi(low, high)};
}

// Each lane held to -32768..32767, then the four as 16-bit samples at p.
inline void StoreSaturatedInt16(int16_t* p, IntLanes v) {
  alignas(16) int32_t at[IntLanes::size];
  v.store_aligned(at);
  for (size_t k = 0; k < IntLanes::size; ++k) {
    p[k] = static_cast<int16_t>(at[k] < -32768 ? -32768 : (at[k] > 32767 ? 32767 : at[k]));
  }
}

}  // namespace portable

// a < b ? a : b and a > b ? a : b, lane by lane: a non-number in either gives b (the lane layer's
// minimum and maximum).
inline Lanes Min(Lanes a, Lanes b) { return kelto::morva::fast::minLanes(a, b); }
inline Lanes Max(Lanes a, Lanes b) { return kelto::morva::fast::maxLanes(a, b); }

// x where it is a number, else +0.
inline Lanes NumberOrZero(Lanes x) { return xsimd::select(x == x, x, Lanes(0.0f)); }

inline LanePairs Deinterleave(Lanes a, Lanes b) {
#if XSIMD_WITH_SSE2
  return {kelto::morva::fast::everyOtherInFours<false>(a, b), kelto::morva::fast::everyOtherInFours<true>(a, b)};
#else
  return portable::Deinterleave(a, b);
#endif
}

// Lane k of a, then of b, for k = 0, 1 (first) and k = 2, 3 (second).
inline LanePairs Interleave(Lanes a, Lanes b) { return {xsimd::zip_lo(a, b), xsimd::zip_hi(a, b)}; }

// Rows a, b, c, d of a 4 x 4 block turned into its columns, in place.
inline void Transpose(Lanes& a, Lanes& b, Lanes& c, Lanes& d) {
  using Halves = xsimd::batch<double, LaneArch>;
  const auto ab_low = xsimd::bitwise_cast<Halves>(xsimd::zip_lo(a, b));
  const auto cd_low = xsimd::bitwise_cast<Halves>(xsimd::zip_lo(c, d));
  const auto ab_high = xsimd::bitwise_cast<Halves>(xsimd::zip_hi(a, b));
  const auto cd_high = xsimd::bitwise_cast<Halves>(xsimd::zip_hi(c, d));
  a = xsimd::bitwise_cast<Lanes>(xsimd::zip_lo(ab_low, cd_low));
  b = xsimd::bitwise_cast<Lanes>(xsimd::zip_hi(ab_low, cd_low));
  c = xsimd::bitwise_cast<Lanes>(xsimd::zip_lo(ab_high, cd_high));
  d = xsimd::bitwise_cast<Lanes>(xsimd::zip_hi(ab_high, cd_high));
}

// Lane j of the result is lane Ij of x.
template <uint32_t I0, uint32_t I1, uint32_t I2, uint32_t I3, class V>
inline V Swizzle(V x) {
  return xsimd::swizzle(x, xsimd::batch_constant<UintLanes, I0, I1, I2, I3>());
}

// Two floats at p in lanes 0 and 1, zeros above; lanes 0 and 1 stored to p.
inline Lanes LoadHalf(const float* p) {
  int64_t pair;
  std::memcpy(&pair, p, sizeof pair);
  return xsimd::bitwise_cast<Lanes>(Int64Lanes{pair, int64_t{0}});
}
inline void StoreHalf(float* p, Lanes v) {
  const Lanes::register_type r = v;
  std::memcpy(p, &r, 2 * sizeof(float));
}

// Four 16-bit samples at p, sign-extended.
inline IntLanes LoadInt16(const int16_t* p) {
  int64_t four;
  std::memcpy(&four, p, sizeof four);
  const auto s = xsimd::bitwise_cast<Int16Lanes>(Int64Lanes{four, int64_t{0}});
  return xsimd::bitwise_cast<IntLanes>(xsimd::zip_lo(s, s)) >> 16;
}
// Eight 16-bit samples at p, sign-extended, as samples 0..3 and 4..7.
struct IntLanePair {
  IntLanes low;
  IntLanes high;
};
inline IntLanePair LoadInt16x8(const int16_t* p) {
  const auto s = Int16Lanes::load_unaligned(p);
  return {xsimd::bitwise_cast<IntLanes>(xsimd::zip_lo(s, s)) >> 16,
          xsimd::bitwise_cast<IntLanes>(xsimd::zip_hi(s, s)) >> 16};
}

// x truncated to 16 bits in 32-bit lanes: held within -32768..32767, a NaN as 0.
inline IntLanes ShortLanes(Lanes x) {
  return Truncate(Max(Min(NumberOrZero(x), Lanes(32767.0f)), Lanes(-32768.0f)));
}

// Stereo frames of two 16-bit samples (left first) as one 32-bit word each: left and right of
// values within the 16-bit range joined, or split with their signs.
inline IntLanes JoinShortFrames(IntLanes left, IntLanes right) { return (left & IntLanes(0xffff)) | (right << 16); }
struct ShortFrameLanes {
  IntLanes left;
  IntLanes right;
};
inline ShortFrameLanes SplitShortFrames(IntLanes frames) { return {(frames << 16) >> 16, frames >> 16}; }

inline void StoreSaturatedInt16(int16_t* p, IntLanes v) {
#if XSIMD_WITH_SSE2
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(v, v));
#else
  portable::StoreSaturatedInt16(p, v);
#endif
}

}  // namespace dspkit
