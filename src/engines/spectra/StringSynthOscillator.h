// Divide-down organ/string voice: saws at the fundamental and one, two and three octaves above,
// summed with gains from a seven-stop registration (saw 1x, square 1x, saw 2x, square 2x, saw 4x,
// square 4x, saw 8x; a square at octave j is twice the saw at j minus the saw at j + 1). The
// phase runs 0..8, eight cycles of the highest component per fundamental cycle. ADDS to out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/spectra/Polyblep.h"

namespace spectra {

class StringSynthOscillator {
 public:
  void Init() {
    phase_ = 0.0f;
    next_sample_ = 0.0f;
    segment_ = 0;
    frequency_ = 0.001f;
    gain_1x_ = gain_2x_ = gain_4x_ = gain_8x_ = 0.0f;
  }

  void Render(float frequency, const float* registration, float gain, float* out, size_t size) {
    if (size == 0) {
      return;
    }
    // Keep the highest component below half a cycle per sample by dropping octaves.
    float f8 = frequency * 8.0f;
    int32_t shift = 0;
    while (f8 > 0.5f) {
      f8 *= 0.5f;
      ++shift;
      if (shift >= 4) {
        return;
      }
    }
    float r[7];
    for (int32_t i = 0; i < 7; ++i) {
      const int32_t source = i - 2 * shift;
      r[i] = source >= 0 ? registration[source] : 0.0f;
    }
    ParameterRamp f_ramp(frequency_, f8, size);
    ParameterRamp g1(gain_1x_, gain * (r[0] + 2.0f * r[1]), size);
    ParameterRamp g2(gain_2x_, gain * (r[2] - r[1] + 2.0f * r[3]), size);
    ParameterRamp g4(gain_4x_, gain * (r[4] - r[3] + 2.0f * r[5]), size);
    ParameterRamp g8(gain_8x_, gain * (r[6] - r[5]), size);
    for (size_t i = 0; i < size; ++i) {
      const float f = f_ramp.Next();
      const float gain_1x = g1.Next();
      const float gain_2x = g2.Next();
      const float gain_4x = g4.Next();
      const float gain_8x = g8.Next();
      float this_sample = next_sample_;
      float next = 0.0f;
      phase_ += f;
      const int32_t s = static_cast<int32_t>(phase_);
      if (s != segment_) {
        float d = 0.0f;
        if (s >= 8) {
          segment_ = 0;
          phase_ -= 8.0f;
          d = -gain_1x;
        } else {
          segment_ = s;
        }
        if ((segment_ & 3) == 0) d -= gain_2x;
        if ((segment_ & 1) == 0) d -= gain_4x;
        d -= gain_8x;
        if (d != 0.0f) {
          StepCorrection(d, (phase_ - static_cast<float>(segment_)) / f, this_sample, next);
        }
      }
      next += (phase_ - 4.0f) * gain_1x * 0.125f;
      next += (phase_ - static_cast<float>(segment_ & 4) - 2.0f) * gain_2x * 0.25f;
      next += (phase_ - static_cast<float>(segment_ & 6) - 1.0f) * gain_4x * 0.5f;
      next += (phase_ - static_cast<float>(segment_ & 7) - 0.5f) * gain_8x;
      out[i] += 2.0f * this_sample;
      next_sample_ = next;
    }
  }

 private:
  float phase_ = 0.0f;
  float next_sample_ = 0.0f;
  int32_t segment_ = 0;
  float frequency_ = 0.001f;
  float gain_1x_ = 0.0f;
  float gain_2x_ = 0.0f;
  float gain_4x_ = 0.0f;
  float gain_8x_ = 0.0f;
};

}  // namespace spectra
