// Small helpers shared by the FM, additive, grain, noise, particle and drum engines: sine reads of
// lut_sine by float phase (cycles) or by 32-bit phase, a precise tangent prewarp, and one step of
// the two-pole state-variable filter returning all three outputs.
#pragma once

#include <cstdint>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/Tables.h"

namespace spectra {

// Fractional part x - trunc(x), kept in [0, 1) for negative x as well.
inline float Frac(float x) {
  float f = x - static_cast<float>(static_cast<int32_t>(x));
  if (f < 0.0f) f += 1.0f;
  return f < 1.0f ? f : 0.0f;
}

// sin(2 pi phase), phase in cycles (wrapped), linear between table entries.
inline float Sine(float phase) {
  const float p = Frac(phase) * 512.0f;
  const int32_t i = static_cast<int32_t>(p);
  const float t = p - static_cast<float>(i);
  return lut_sine[i] + (lut_sine[i + 1] - lut_sine[i]) * t;
}

// sin(2 pi phase / 2^32): top 9 bits index the table, the next 23 interpolate.
inline float SineOfPhase(uint32_t phase) {
  const uint32_t i = phase >> 23;
  const float t = static_cast<float>(phase << 9) * (1.0f / 4294967296.0f);
  return lut_sine[i] + (lut_sine[i + 1] - lut_sine[i]) * t;
}

// tan(pi f) to six terms, for cutoffs up to about a third of the rate.
inline float TanPiPrecise(float f) {
  const float f2 = f * f;
  return f * (3.14159265358979f +
              f2 * (10.335366f + f2 * (40.820698f + f2 * (161.20531f + f2 * (86.462036f + f2 * 2799.8835f)))));
}

// Two-term prewarp used by the low-pass filters of the engines (f below 0.5).
inline float TanPiShort(float f) {
  return f * (3.14159265358979f + 11.583945f * f * f);
}

struct FilterOutputs {
  float lp;
  float bp;
  float hp;
};

// One step of a two-pole state-variable filter with the coefficients it holds.
inline FilterOutputs FilterStep(dspkit::StateVariableFilter& f, float x) {
  const float hp = f.h_ * (x - f.r_ * f.state_1_ - f.g_ * f.state_1_ - f.state_2_);
  const float bp = f.g_ * hp + f.state_1_;
  f.state_1_ = f.g_ * hp + bp;
  const float lp = f.g_ * bp + f.state_2_;
  f.state_2_ = f.g_ * bp + lp;
  return {lp, bp, hp};
}

inline void SetFilter(dspkit::StateVariableFilter& f, float g, float r) {
  f.g_ = g;
  f.r_ = r;
  f.h_ = 1.0f / (1.0f + r * g + g * g);
}

// One-pole filter: g prewarped frequency, h = 1 / (1 + g).
struct OnePoleFilter {
  float g_ = 0.0f;
  float h_ = 1.0f;
  float state_ = 0.0f;

  void SetG(float g) {
    g_ = g;
    h_ = 1.0f / (1.0f + g);
  }
  // Returns the low-pass; hp receives the high-pass.
  float Step(float x, float* hp) {
    const float lp = h_ * (g_ * x + state_);
    const float high = x - lp;
    state_ = g_ * high + lp;
    *hp = high;
    return lp;
  }
};

}  // namespace spectra
