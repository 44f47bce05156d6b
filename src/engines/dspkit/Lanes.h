// Four float lanes (the layer's four-lane architecture) for side-by-side loops of the engines, with the scalar
// counterparts of each helper, so that one template serves one value or four; every lane computes
// exactly what the scalar code computes for its value.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <xsimd/xsimd.hpp>
#if XSIMD_WITH_SSE2
#include <emmintrin.h>
#endif

#include "dsp/QuadLanes.h"
#include "engines/dspkit/Dsp.h"

namespace dspkit {

using LaneArch = kelto::morva::fast::QuadArch;
using Lanes = xsimd::batch<float, LaneArch>;
using IntLanes = xsimd::batch<int32_t, LaneArch>;
using LaneMask = Lanes::batch_bool_type;
using IntLaneMask = IntLanes::batch_bool_type;

inline Lanes LoadLanes(const float* p) { return Lanes::load_unaligned(p); }
inline void StoreLanes(float* p, Lanes v) { v.store_unaligned(p); }

// One value (V = float) or four from p; stores of either.
template <class V>
inline V Load(const float* p) {
  if constexpr (std::is_same_v<V, float>) {
    return *p;
  } else {
    return LoadLanes(p);
  }
}
inline void Store(float* p, float v) { *p = v; }
inline void Store(float* p, Lanes v) { StoreLanes(p, v); }

// `condition ? a : b`, lane by lane for lanes.
inline float Select(bool condition, float a, float b) { return condition ? a : b; }
inline int32_t Select(bool condition, int32_t a, int32_t b) { return condition ? a : b; }
inline Lanes Select(LaneMask condition, Lanes a, Lanes b) { return xsimd::select(condition, a, b); }
inline IntLanes Select(IntLaneMask condition, IntLanes a, IntLanes b) {
  return xsimd::select(condition, a, b);
}

inline float Abs(float x) { return std::fabs(x); }
inline Lanes Abs(Lanes x) { return xsimd::abs(x); }

// Truncation toward zero, as static_cast<int32_t>.
inline int32_t Truncate(float x) { return static_cast<int32_t>(x); }
inline IntLanes Truncate(Lanes x) { return xsimd::to_int(x); }

inline Lanes FastTanPi(Lanes f) { return FastTanPiOf(f); }
inline Lanes InterpolateHermite(Lanes xm1, Lanes x0, Lanes x1, Lanes x2, Lanes t) {
  return InterpolateHermiteOf(xm1, x0, x1, x2, t);
}

// SoftSaturateBounded lane by lane (NaN stays NaN, as in the scalar form).
inline Lanes SoftSaturateBounded(Lanes x) {
  return Select(x < -3.0f, Lanes(-1.0f), Select(x > 3.0f, Lanes(1.0f), SoftSaturate(x)));
}

inline float ToFloat(int32_t i) { return static_cast<float>(i); }
inline Lanes ToFloat(IntLanes i) { return xsimd::to_float(i); }

// The low 16 bits as a signed value.
inline int32_t Low16(int32_t i) { return static_cast<int16_t>(static_cast<uint16_t>(i)); }
inline IntLanes Low16(IntLanes i) { return (i << 16) >> 16; }

// Table entries at the lanes' indices.
template <class Out, class T>
inline Out ReadLanes(const T* table, IntLanes i) {
  alignas(16) int32_t at[IntLanes::size];
  i.store_aligned(at);
  return Out{table[at[0]], table[at[1]], table[at[2]], table[at[3]]};
}
inline float Read(const float* table, int32_t i) { return table[i]; }
inline Lanes Read(const float* table, IntLanes i) { return ReadLanes<Lanes>(table, i); }
inline int32_t Read(const int16_t* table, int32_t i) { return table[i]; }
inline IntLanes Read(const int16_t* table, IntLanes i) { return ReadLanes<IntLanes>(table, i); }

// Table entries at i and at i + 1, read together: one 8-byte (float) or 4-byte (int16) load per
// lane instead of two gathers.
template <class V>
struct TablePair {
  V at;
  V next;
};
inline TablePair<float> ReadPair(const float* table, int32_t i) { return {table[i], table[i + 1]}; }
inline TablePair<int32_t> ReadPair(const int16_t* table, int32_t i) {
  return {table[i], table[i + 1]};
}
// The pairs at four indices k0..k3, entry by entry, on any architecture.
inline TablePair<Lanes> ReadPairsByEntry(const float* table, ptrdiff_t k0, ptrdiff_t k1, ptrdiff_t k2,
                                         ptrdiff_t k3) {
  return {Lanes{table[k0], table[k1], table[k2], table[k3]},
          Lanes{table[k0 + 1], table[k1 + 1], table[k2 + 1], table[k3 + 1]}};
}
inline TablePair<IntLanes> ReadPairsByEntry(const int16_t* table, IntLanes i) {
  alignas(16) int32_t at[IntLanes::size];
  i.store_aligned(at);
  return {IntLanes{table[at[0]], table[at[1]], table[at[2]], table[at[3]]},
          IntLanes{table[at[0] + 1], table[at[1] + 1], table[at[2] + 1], table[at[3] + 1]}};
}

// The pairs at four indices k0..k3: on SSE2 one 8-byte load each, split into entries at and after.
inline TablePair<Lanes> ReadPairsAt(const float* table, ptrdiff_t k0, ptrdiff_t k1, ptrdiff_t k2,
                                    ptrdiff_t k3) {
#if XSIMD_WITH_SSE2
  const auto pair = [table](__m128 into, ptrdiff_t k, bool high) {
    const __m64* p = reinterpret_cast<const __m64*>(table + k);
    return high ? _mm_loadh_pi(into, p) : _mm_loadl_pi(into, p);
  };
  const __m128 first = pair(pair(_mm_setzero_ps(), k0, false), k1, true);
  const __m128 second = pair(pair(_mm_setzero_ps(), k2, false), k3, true);
  return {Lanes(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0))),
          Lanes(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)))};
#else
  return ReadPairsByEntry(table, k0, k1, k2, k3);
#endif
}
inline TablePair<Lanes> ReadPair(const float* table, IntLanes i) {
  alignas(16) int32_t at[IntLanes::size];
  i.store_aligned(at);
  return ReadPairsAt(table, at[0], at[1], at[2], at[3]);
}
// ReadPair for indices known not to be negative: on SSE2 they are taken two at a time as 64-bit
// words and split by a shift (no extract per lane).
inline TablePair<float> ReadPairNonNegative(const float* table, int32_t i) { return ReadPair(table, i); }
inline TablePair<Lanes> ReadPairNonNegative(const float* table, IntLanes i) {
#if XSIMD_WITH_SSE2
  const __m128i indices = i;
  const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(indices));
  const auto high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(indices, indices)));
  return ReadPairsAt(table, static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32),
                     static_cast<uint32_t>(high), static_cast<uint32_t>(high >> 32));
#else
  return ReadPair(table, i);
#endif
}
static_assert(std::endian::native == std::endian::little, "an int16 pair is read as one word");
inline TablePair<IntLanes> ReadPair(const int16_t* table, IntLanes i) {
#if XSIMD_WITH_SSE2
  alignas(16) int32_t at[IntLanes::size];
  i.store_aligned(at);
  // Each word goes straight into a register (not through memory read back as one vector, which
  // would wait on four narrow stores).
  const auto word = [table](int32_t k) {
    int32_t w;
    std::memcpy(&w, table + k, sizeof(int32_t));  // table[k] low, table[k + 1] high
    return _mm_cvtsi32_si128(w);
  };
  const __m128i low = _mm_unpacklo_epi32(word(at[0]), word(at[1]));
  const __m128i high = _mm_unpacklo_epi32(word(at[2]), word(at[3]));
  const IntLanes packed(_mm_unpacklo_epi64(low, high));
  return {(packed << 16) >> 16, packed >> 16};
#else
  return ReadPairsByEntry(table, i);
#endif
}

// One step of the state-variable filter in every lane, each lane computing what the filter's own
// step computes for its channel; the two states stay with the caller (in registers over a run).
struct SvfLaneOutputs {
  Lanes hp;
  Lanes lp;
};
inline SvfLaneOutputs SvfLanesStep(Lanes input, Lanes g, Lanes r, Lanes h, Lanes& state_1, Lanes& state_2) {
  const Lanes hp = h * (input - r * state_1 - g * state_1 - state_2);
  const Lanes bp = g * hp + state_1;
  state_1 = g * hp + bp;
  const Lanes lp = g * bp + state_2;
  state_2 = g * bp + lp;
  return {hp, lp};
}

}  // namespace dspkit
