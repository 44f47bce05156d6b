// Building blocks of the frequency-shifter mode: a quadrature oscillator over three
// in-phase/quadrature wave pairs, and a 17-stage all-pass chain that turns a signal into an
// approximately 90-degree-apart pair (even stages: in-phase path, odd stages: quadrature).
#pragma once

#include <cstddef>

#include "engines/crossmod/Tables.h"

namespace crossmod {

// Shift frequency in Hz (negative: downwards) of the oscillator carrier: shift_amount 0..1 with
// its centre 0.5 at no shift, cubic near the centre, exponential up to 2,048 Hz at the ends;
// shift_modulation is added near the centre and bends the pitch away from it.
float ShiftFrequency(float shift_amount, float shift_modulation);

class QuadratureOscillator {
 public:
  void Init(float sample_rate) {
    one_over_sample_rate_ = 1.0f / sample_rate;
    phase_ = 0.0f;
    increment_ = 0.0f;
    shape_ = 0.0f;
  }

  // shape 0..1 sweeps sine, harmonics, buzzy; frequency in Hz, negative runs backwards.
  // Increment and shape glide over the block. Audio thread.
  void Render(float shape, float frequency_hz, float* out_i, float* out_q, size_t size);

  float phase() const { return phase_; }
  float increment() const { return increment_; }

 private:
  float one_over_sample_rate_;
  float phase_;
  float increment_;
  float shape_;
};

struct AllPassStage {
  float x1;
  float y1;
  float c;
};

class AllPassChain {
 public:
  void Init() {
    for (size_t k = 0; k < kAllPassStages; ++k) {
      stage_[k].x1 = 0.0f;
      stage_[k].y1 = 0.0f;
      stage_[k].c = -lut_ap_poles[k];
    }
  }

  inline void Process(float input, float* in_phase, float* quadrature) {
    float i = input;
    float q = input;
    for (size_t k = 0; k < kAllPassStages; k += 2) {
      i = ProcessStage(stage_[k], i);
    }
    for (size_t k = 1; k < kAllPassStages; k += 2) {
      q = ProcessStage(stage_[k], q);
    }
    *in_phase = i;
    *quadrature = q;
  }

 private:
  static inline float ProcessStage(AllPassStage& s, float x) {
    const float y = s.x1 + s.c * (x - s.y1);
    s.x1 = x;
    s.y1 = y;
    return y;
  }

  AllPassStage stage_[kAllPassStages];
};

}  // namespace crossmod
