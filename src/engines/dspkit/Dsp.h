// Small arithmetic helpers the engines expand inline in their per-sample loops: the semitone to
// frequency-ratio rule, clamps, one-pole smoothing, soft saturation, table interpolation, a fast
// tangent prewarp, a fast inverse square root and a two-pole state-variable filter. All f32.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "dsp/ClampLanes.h"
#include "dsp/QuadLanes.h"
#include "engines/dspkit/Tables.h"

namespace dspkit {

// Frequency ratio of a pitch offset in semitones, exact to 1/256 semitone (the fraction is
// truncated). Callers keep the argument in [-128, 128); anything outside, NaN included, is held
// at the nearest table end so the lookup never leaves the tables.
inline float PitchRatio(float semitones) {
  float x = semitones + 128.0f;
  if (!(x > 0.0f)) {
    x = 0.0f;
  } else if (x > 255.999985f) {
    x = 255.999985f;
  }
  const int32_t i = static_cast<int32_t>(x);
  const int32_t j = static_cast<int32_t>((x - static_cast<float>(i)) * 256.0f);
  return lut_pitch_ratio_high[i] * lut_pitch_ratio_low[j];
}

// The lane layer's clamp (a NaN gives lo).
inline float Clamp(float x, float lo, float hi) { return kelto::morva::fast::clampLanes(x, lo, hi); }

// a / b: for lanes, each lane the correctly rounded quotient on every architecture.
template <class T>
inline T Divide(T a, std::type_identity_t<T> b) { return kelto::morva::fast::divideLanes(a, b); }

inline void OnePoleStep(float& state, float input, float coefficient) {
  state += coefficient * (input - state);
}

inline float Crossfade(float a, float b, float t) {
  return a + (b - a) * t;
}

// One float, or a vector of floats lane by lane.
template <class T>
inline T SoftSaturate(T x) {
  return Divide(x * (27.0f + x * x), 27.0f + 9.0f * x * x);
}

inline float SoftSaturateBounded(float x) {
  return x < -3.0f ? -1.0f : (x > 3.0f ? 1.0f : SoftSaturate(x));
}

// Linear read of a table of size + 1 entries at phase 0..1. The next entry is read only when the
// fraction is above zero, so phase 1.0 reads the last entry and nothing beyond it; phases
// outside 0..1 (NaN included) are held at the ends.
inline float InterpolateLinear(const float* table, float phase, float size) {
  float p = phase * size;
  if (!(p > 0.0f)) {
    p = 0.0f;
  } else if (p > size) {
    p = size;
  }
  const size_t i = static_cast<size_t>(p);
  const float fraction = p - static_cast<float>(i);
  const float a = table[i];
  return fraction > 0.0f ? a + (table[i + 1] - a) * fraction : a;
}

// Four-point Hermite read between x0 and x1 at t in [0, 1), with xm1 and x2 the outer points;
// one value or a lane of each.
template <class T>
inline T InterpolateHermiteOf(T xm1, T x0, T x1, T x2, T t) {
  const T c = (x1 - xm1) * 0.5f;
  const T v = x0 - x1;
  const T w = c + v;
  const T a = w + v + (x2 - x0) * 0.5f;
  const T b = w + a;
  return ((a * t - b) * t + c) * t + x0;
}
inline float InterpolateHermite(float xm1, float x0, float x1, float x2, float t) {
  return InterpolateHermiteOf(xm1, x0, x1, x2, t);
}

// Hermite read between x[i] and x[i + 1]; reads x[i - 1] .. x[i + 2].
inline float InterpolateHermite(const float* x, ptrdiff_t i, float t) {
  return InterpolateHermite(x[i - 1], x[i], x[i + 1], x[i + 2], t);
}

// The same read in a circular buffer of mask + 1 entries (a power of two).
inline float InterpolateHermite(const float* x, size_t i, float t, size_t mask) {
  return InterpolateHermite(x[(i - 1) & mask], x[i & mask], x[(i + 1) & mask],
                            x[(i + 2) & mask], t);
}

// Prewarp of a filter whose cutoff is f times the sample rate (f below 0.5).
template <class T>
inline T FastTanPiOf(T f) {
  const T f2 = f * f;
  return f * (3.14159265358979f + f2 * (10.108047f + f2 * 55.787388f));
}
inline float FastTanPi(float f) { return FastTanPiOf(f); }

// Approximate 1 / sqrt(x) for x > 0: bit estimate and one Newton step.
inline float FastInverseSqrt(float x) {
  const uint32_t bits = 0x5F3759DFu - (std::bit_cast<uint32_t>(x) >> 1);
  float y = std::bit_cast<float>(bits);
  y = y * (1.5f - 0.5f * x * y * y);
  return y;
}

// Output of a state-variable filter; the band-pass value 1 is fixed by the engines.
enum FilterMode {
  FILTER_MODE_LOW_PASS = 0,
  FILTER_MODE_BAND_PASS = 1,
  FILTER_MODE_HIGH_PASS = 2,
};

// Two-pole state-variable filter (one per channel): g_ prewarped frequency, r_ damping (1 / Q),
// h_ normaliser, two integrator states.
struct StateVariableFilter {
  float g_ = 0.0f;
  float r_ = 0.0f;
  float h_ = 0.0f;
  float state_1_ = 0.0f;
  float state_2_ = 0.0f;

  void Init() {
    state_1_ = 0.0f;
    state_2_ = 0.0f;
  }

  // f in cycles per sample (below 0.5), r the damping.
  void SetFrequencyAndDamping(float f, float r) {
    g_ = FastTanPi(f);
    r_ = r;
    h_ = 1.0f / (1.0f + r_ * g_ + g_ * g_);
  }

  template <FilterMode mode>
  float Process(float input) {
    const float hp = h_ * (input - r_ * state_1_ - g_ * state_1_ - state_2_);
    const float bp = g_ * hp + state_1_;
    state_1_ = g_ * hp + bp;
    const float lp = g_ * bp + state_2_;
    state_2_ = g_ * bp + lp;
    if constexpr (mode == FILTER_MODE_LOW_PASS) {
      return lp;
    } else if constexpr (mode == FILTER_MODE_BAND_PASS) {
      return bp;
    } else {
      return hp;
    }
  }
};

}  // namespace dspkit
