// Band-limiting corrections shared by the oscillators. An oscillator's output is one sample late:
// `this_sample` is the sample being completed, `next_sample` the accumulator of the following
// one; t in [0, 1] is the part of the sample period elapsed since the discontinuity (held in that
// range, so a rounding slip never turns a correction into a spike).
#pragma once

#include "dsp/OscillatorMath.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace spectra {

inline float ClampFraction(float t) { return kelto::morva::fast::clampLanes(t, 0.0f, 1.0f); }

// A step of `height` at fraction t.
inline void StepCorrection(float height, float t, float& this_sample, float& next_sample) {
  t = ClampFraction(t);
  this_sample += height * t * t * 0.5f;
  const float u = 1.0f - t;
  next_sample -= height * u * u * 0.5f;
}

inline float SlopeCorrectionKernel(float x) {
  const float x2 = x * x;
  return 0.1875f - x + 1.5f * x2 - x2 * x2;
}

// A change of slope of k (change per unit of phase times the phase increment) at fraction t.
inline void SlopeCorrection(float k, float t, float& this_sample, float& next_sample) {
  t = ClampFraction(t);
  this_sample += k * SlopeCorrectionKernel((1.0f - t) * 0.5f);
  next_sample += k * SlopeCorrectionKernel(t * 0.5f);
}

// A value that moves linearly from where it stopped to a new target across one block.
class ParameterRamp {
 public:
  ParameterRamp(float& value, float target, size_t size)
      : value_(value), increment_((target - value) / static_cast<float>(size)) {}
  float Next() {
    value_ += increment_;
    return value_;
  }
  // Every Next() of the block gives the value as it is: adding the increment changes no bit.
  bool Held() const { return std::bit_cast<uint32_t>(value_ + increment_) == std::bit_cast<uint32_t>(value_); }

 private:
  float& value_;
  float increment_;
};

}  // namespace spectra
