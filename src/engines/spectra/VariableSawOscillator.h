// Band-limited notched saw: rises from 0 to the pulse width, then holds at 1.2 until the cycle
// ends; waveshape 1 turns it into the variable-slope triangle. Frequency in cycles per sample (at
// most 0.25); controls ramp across the block. Output (2x - 1) / 1.2, one sample late.
#pragma once

#include <algorithm>
#include <cstddef>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/Polyblep.h"

namespace spectra {

// Each sample is held back in next_sample_ for one step, so an edge found in the following step
// can still correct it before it is output.
class VariableSawOscillator {
 public:
  void Init() {
    phase_ = 0.0f;
    next_sample_ = 0.0f;
    previous_pw_ = 0.5f;
    high_ = false;
    frequency_ = 0.01f;
    pw_ = 0.5f;
    waveshape_ = 0.0f;
  }

  void Render(float frequency, float pw, float waveshape, float* out, size_t size) {
    if (size == 0) {
      return;
    }
    const float f_target = std::min(frequency, 0.25f);
    // Keeps both segments at least two samples long and the slopes finite: frequency 0.1 allows
    // 0.2 to 0.8. At 0.25 the limits meet at 0.5, and beyond it they would cross.
    const float pw_target =
        frequency >= 0.25f ? 0.5f : dspkit::Clamp(pw, 2.0f * frequency, 1.0f - 2.0f * frequency);
    ParameterRamp f_ramp(frequency_, f_target, size);
    ParameterRamp pw_ramp(pw_, pw_target, size);
    ParameterRamp shape_ramp(waveshape_, waveshape, size);
    for (size_t i = 0; i < size; ++i) {
      const float f = f_ramp.Next();
      const float pulse_width = pw_ramp.Next();
      const float shape = shape_ramp.Next();
      const float slope_up = 1.0f / pulse_width;
      const float slope_down = 1.0f / (1.0f - pulse_width);

      float this_sample = next_sample_;
      float next = 0.0f;
      phase_ += f;
      if (!high_ && phase_ >= pulse_width) {
        // t is the part of the sample elapsed since the crossing. The divisor includes the width's
        // own movement: phase 0.48 to 0.53 against a width going 0.51 to 0.5 gives 0.03 / 0.06 =
        // 0.5.
        const float t = (phase_ - pulse_width) / (f + previous_pw_ - pulse_width);
        // The saw part jumps from the width up to 1.2, while the triangle part only changes slope,
        // so each gets its own correction, weighted by shape.
        StepCorrection((1.2f - pulse_width) * (1.0f - shape), t, this_sample, next);
        SlopeCorrection(-shape * (slope_up + slope_down) * f, t, this_sample, next);
        high_ = true;
      } else if (phase_ >= 1.0f) {
        phase_ -= 1.0f;
        const float t = phase_ / f;
        StepCorrection(-1.2f * (1.0f - shape), t, this_sample, next);
        SlopeCorrection(shape * (slope_up + slope_down) * f, t, this_sample, next);
        high_ = false;
      }
      const bool rising = phase_ < pulse_width;
      next += (1.0f - shape) * (rising ? phase_ : 1.2f) +
              shape * (rising ? phase_ * slope_up : 1.0f - (phase_ - pulse_width) * slope_down);
      previous_pw_ = pulse_width;
      next_sample_ = next;
      out[i] = (2.0f * this_sample - 1.0f) * (1.0f / 1.2f);
    }
  }

 private:
  float phase_ = 0.0f;
  float next_sample_ = 0.0f;
  float previous_pw_ = 0.5f;
  bool high_ = false;
  // This field and the next two are the starting values handed to the ramps in each block.
  float frequency_ = 0.01f;
  float pw_ = 0.5f;
  float waveshape_ = 0.0f;
};

}  // namespace spectra
