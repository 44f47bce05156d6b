// Modal resonator: up to 64 band-pass state-variable filters tuned to the partials of a struck
// object. Frequencies in cycles per sample at 48 kHz; audio at a full scale of 1.0. Even modes
// (with the fundamental) go to out, odd modes to aux. Keeps the filter states and the last position.
#pragma once

#include <cstddef>

#include "engines/dspkit/Dsp.h"

namespace resonant {

constexpr int kMaxModes = 64;

class Resonator {
 public:
  void Init();

  void SetFrequency(float frequency) { frequency_ = frequency; }
  void SetStructure(float structure) { structure_ = structure; }
  void SetBrightness(float brightness) { brightness_ = brightness; }
  void SetPosition(float position) { position_ = position; }
  void SetDamping(float damping) { damping_ = damping; }
  void SetResolution(int resolution) { resolution_ = resolution; }

  // Recomputes the coefficients of the modes in use and of the one after them (at most
  // min(resolution, 64) modes); returns the modes in use.
  int ComputeFilters();

  // Overwrites out and aux with size samples. Audio thread; no allocation.
  void Process(const float* in, float* out, float* aux, size_t size);

  int resolution() const { return resolution_; }
  const dspkit::StateVariableFilter& mode(int i) const { return f_[i]; }

  static constexpr size_t kRun = 24;  // samples whose band-pass outputs are worked out together

 private:
  void BandPassRun(const float* in, int modes, float (*bands)[kRun], size_t count);

  float frequency_;
  float structure_;
  float brightness_;
  float position_;
  float previous_position_;
  float damping_;
  int resolution_;
  dspkit::StateVariableFilter f_[kMaxModes];
};

}  // namespace resonant
