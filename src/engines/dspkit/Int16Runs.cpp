#include "engines/dspkit/Int16Runs.h"

#include <algorithm>

#include <emmintrin.h>

namespace dspkit {

namespace {

constexpr size_t kLanes = 4;

__m128 Load(const int16_t* p, __m128 unscale) {
  const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16)), unscale);
}

// Held by a minimum and a maximum (a NaN passes both), truncated (a NaN gives 0x80000000, whose
// low 16 bits are 0), then the low 16 bits of each lane.
void Store(int16_t* p, __m128 x, __m128 scale) {
  const __m128 held =
      _mm_max_ps(_mm_set1_ps(-32768.0f), _mm_min_ps(_mm_set1_ps(32767.0f), _mm_mul_ps(x, scale)));
  const __m128i whole = _mm_cvttps_epi32(held);
  const __m128i low = _mm_srai_epi32(_mm_slli_epi32(whole, 16), 16);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(low, low));
}


// The last n < 4 samples of a run through a four-lane step, on copies padded with zeros; the
// step's values go back to `updated` when there is one.
template <class Step>
[[gnu::noinline, gnu::cold]] void PartialLanes(const int16_t* read, int16_t* write,
                                               const float* values, float* updated, size_t n,
                                               Step step) {
  int16_t in[kLanes] = {};
  int16_t out[kLanes];
  float v[kLanes] = {};
  if (read != nullptr) {
    std::copy_n(read, n, in);
  }
  std::copy_n(values, n, v);
  step(in, out, v);
  std::copy_n(out, n, write);
  if (updated != nullptr) {
    std::copy_n(v, n, updated);
  }
}

}  // namespace

void AllpassRun(const int16_t* read, int16_t* write, float coefficient, float scale, float* acc,
                size_t n) {
  const __m128 c = _mm_set1_ps(coefficient);
  const __m128 s = _mm_set1_ps(scale);
  const __m128 u = _mm_set1_ps(1.0f / scale);
  const auto step = [c, s, u](const int16_t* in, int16_t* out, float* a) {
    const __m128 t = Load(in, u);
    const __m128 w = _mm_add_ps(_mm_loadu_ps(a), _mm_mul_ps(c, t));
    Store(out, w, s);
    _mm_storeu_ps(a, _mm_sub_ps(t, _mm_mul_ps(c, w)));
  };
  size_t k = 0;
  for (; k + kLanes <= n; k += kLanes) {
    step(read + k, write + k, acc + k);
  }
  if (k < n) [[unlikely]] {
    PartialLanes(read + k, write + k, acc + k, acc + k, n - k, step);
  }
}

void StoreRun(int16_t* write, const float* values, float scale, size_t n) {
  const __m128 s = _mm_set1_ps(scale);
  const auto step = [s](const int16_t*, int16_t* out, const float* v) {
    Store(out, _mm_loadu_ps(v), s);
  };
  size_t k = 0;
  for (; k + kLanes <= n; k += kLanes) {
    step(nullptr, write + k, values + k);
  }
  if (k < n) [[unlikely]] {
    PartialLanes(nullptr, write + k, values + k, nullptr, n - k, step);
  }
}

void InterpolatedRun(const int16_t* ring, uint32_t mask, uint32_t position, const float* x,
                     float scale, float* out, size_t n) {
  const __m128 u = _mm_set1_ps(1.0f / scale);
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  const auto step = [ring, mask, u, lanes](uint32_t at, const float* xs, float* o) {
    const __m128 xv = _mm_loadu_ps(xs);
    const __m128i whole = _mm_cvttps_epi32(xv);
    const __m128 fraction = _mm_sub_ps(xv, _mm_cvtepi32_ps(whole));
    alignas(16) uint32_t i[kLanes];
    const __m128i base = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(at)), lanes);
    _mm_store_si128(reinterpret_cast<__m128i*>(i), _mm_add_epi32(base, whole));
    __m128 a;
    __m128 b;
    const uint32_t first = i[0] & mask;
    const __m128i same = _mm_cmpeq_epi32(whole, _mm_shuffle_epi32(whole, 0));
    if (_mm_movemask_epi8(same) == 0xFFFF && first + kLanes <= mask) {
      // One delay for every lane: two runs of four.
      a = Load(ring + first, u);
      b = Load(ring + first + 1, u);
    } else {
      const auto at_lanes = [ring, mask, &i](uint32_t next) {
        return _mm_setr_epi32(ring[(i[0] + next) & mask], ring[(i[1] + next) & mask],
                              ring[(i[2] + next) & mask], ring[(i[3] + next) & mask]);
      };
      a = _mm_mul_ps(_mm_cvtepi32_ps(at_lanes(0)), u);
      b = _mm_mul_ps(_mm_cvtepi32_ps(at_lanes(1)), u);
    }
    _mm_storeu_ps(o, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fraction)));
  };
  size_t k = 0;
  for (; k + kLanes <= n; k += kLanes) {
    step(position + static_cast<uint32_t>(k), x + k, out + k);
  }
  if (k < n) [[unlikely]] {
    float xs[kLanes] = {};
    float o[kLanes];
    std::copy_n(x + k, n - k, xs);
    step(position + static_cast<uint32_t>(k), xs, o);
    std::copy_n(o, n - k, out + k);
  }
}

int32_t RunClearance(uint32_t position, std::span<const uint32_t> offsets, uint32_t mask) {
  uint32_t clearance = mask;
  for (const uint32_t offset : offsets) {
    clearance = std::min(clearance, (position - 1 + offset) & mask);
  }
  return static_cast<int32_t>(clearance);
}

}  // namespace dspkit
