// Band-limited single-shape oscillator: shape 3 is a triangle whose rising and falling slopes
// are set by a pulse width, shape 4 a pulse. Frequency in cycles per sample (clamped to
// [1e-6, 0.25]), pulse width clamped to [2f, 1 - 2f]; both ramp linearly across the block.
// Output -1..1, one sample late (see Polyblep.h). State: phase, pending sample, edge flag.
#pragma once

#include <cstddef>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/Polyblep.h"

namespace spectra {

enum OscillatorShape {
  OSCILLATOR_SHAPE_SLOPE = 3,
  OSCILLATOR_SHAPE_PULSE = 4,
};

class Oscillator {
 public:
  void Init() {
    phase_ = 0.5f;
    next_sample_ = 0.0f;
    high_ = true;
    frequency_ = 0.001f;
    pw_ = 0.5f;
  }

  // external_fm is not read by either shape (callers pass null); out is overwritten.
  template <OscillatorShape shape>
  void Render(float frequency, float pw, const float* external_fm, float* out, size_t size) {
    (void)external_fm;
    if (size == 0) {
      return;
    }
    const float f_target = dspkit::Clamp(frequency, 0.000001f, 0.25f);
    const float pw_target = dspkit::Clamp(pw, 2.0f * f_target, 1.0f - 2.0f * f_target);
    ParameterRamp f_ramp(frequency_, f_target, size);
    ParameterRamp pw_ramp(pw_, pw_target, size);
    for (size_t i = 0; i < size; ++i) {
      const float f = f_ramp.Next();
      const float pulse_width = pw_ramp.Next();
      float this_sample = next_sample_;
      float next = 0.0f;
      phase_ += f;
      if constexpr (shape == OSCILLATOR_SHAPE_PULSE) {
        if ((phase_ >= pulse_width) != high_) {
          StepCorrection(1.0f, (phase_ - pulse_width) / f, this_sample, next);
          high_ = phase_ >= pulse_width;
        }
        if (phase_ >= 1.0f) {
          phase_ -= 1.0f;
          StepCorrection(-1.0f, phase_ / f, this_sample, next);
          high_ = false;
        }
        next += phase_ < pulse_width ? 0.0f : 1.0f;
      } else {
        const float slope_up = 1.0f / pulse_width;
        const float slope_down = 1.0f / (1.0f - pulse_width);
        if ((phase_ < pulse_width) != high_) {
          SlopeCorrection(-(slope_up + slope_down) * f, (phase_ - pulse_width) / f, this_sample, next);
          high_ = phase_ < pulse_width;
        }
        if (phase_ >= 1.0f) {
          phase_ -= 1.0f;
          SlopeCorrection((slope_up + slope_down) * f, phase_ / f, this_sample, next);
          high_ = true;
        }
        next += high_ ? slope_up * phase_ : 1.0f - (phase_ - pulse_width) * slope_down;
      }
      next_sample_ = next;
      out[i] = 2.0f * this_sample - 1.0f;
    }
  }

 private:
  float phase_ = 0.5f;
  float next_sample_ = 0.0f;
  bool high_ = true;
  float frequency_ = 0.001f;
  float pw_ = 0.5f;
};

}  // namespace spectra
