// Coefficient setters and per-sample reads for the shared state-variable filter, as the
// resonator engine uses it (coefficients are often computed by the caller's own prewarp).
#pragma once

#include <cstddef>

#include "engines/dspkit/Dsp.h"

namespace resonant {

// The coefficients every filter of the engine starts from, with cleared states.
inline void SetDefaultCoefficients(dspkit::StateVariableFilter& f) {
  f.g_ = 0.0314275101f;
  f.r_ = 0.01f;
  f.h_ = 0.998699784f;
  f.Init();
}

inline void SetCoefficients(dspkit::StateVariableFilter& f, float g, float r, float h) {
  f.g_ = g;
  f.r_ = r;
  f.h_ = h;
}

inline float LowPass(dspkit::StateVariableFilter& f, float x) {
  return f.Process<dspkit::FILTER_MODE_LOW_PASS>(x);
}

inline float BandPass(dspkit::StateVariableFilter& f, float x) {
  return f.Process<dspkit::FILTER_MODE_BAND_PASS>(x);
}

// x[0..n) low-passed in place, on a copy of the filter kept apart from x's stores.
inline void LowPassRun(dspkit::StateVariableFilter& f, float* x, size_t n) {
  dspkit::StateVariableFilter local = f;
  for (size_t i = 0; i < n; ++i) x[i] = LowPass(local, x[i]);
  f = local;
}

}  // namespace resonant
