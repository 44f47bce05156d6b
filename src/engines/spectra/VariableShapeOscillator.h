// Band-limited oscillator whose waveform morphs triangle (waveshape 0) -> saw (0.5) -> square (1),
// with a pulse width, optional hard sync to a master phase and an optional phase output for
// phase-distortion synthesis. Frequencies in cycles per sample (at most 0.25); every control
// ramps linearly across the block. Output -1..1 (or a phase 0..1 for the phase variants), one
// sample late. State: master and slave phases, pending sample, edge flag, ramped controls.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/Polyblep.h"

namespace spectra {

class VariableShapeOscillator {
 public:
  void Init() {
    master_phase_ = 0.0f;
    slave_phase_ = 0.0f;
    next_sample_ = 0.0f;
    previous_pw_ = 0.5f;
    high_ = false;
    master_frequency_ = 0.0f;
    slave_frequency_ = 0.01f;
    pw_ = 0.5f;
    waveshape_ = 0.0f;
    phase_modulation_amount_ = 0.0f;
  }

  void set_master_phase(float phase) { master_phase_ = phase; }

  // Variants without sync take the master frequency but only the phase-output one advances a
  // master phase with it; variants without phase output ignore phase_modulation_amount.
  template <bool enable_sync, bool output_phase>
  void Render(float master_frequency, float frequency, float pw, float waveshape,
              float phase_modulation_amount, float* out, size_t size) {
    if (size == 0) {
      return;
    }
    const float master_target = std::min(master_frequency, 0.25f);
    const float f_target = std::min(frequency, 0.25f);
    const float pw_target =
        frequency >= 0.25f ? 0.5f : dspkit::Clamp(pw, 2.0f * frequency, 1.0f - 2.0f * frequency);
    ParameterRamp master_ramp(master_frequency_, master_target, size);
    ParameterRamp f_ramp(slave_frequency_, f_target, size);
    ParameterRamp pw_ramp(pw_, pw_target, size);
    ParameterRamp shape_ramp(waveshape_, waveshape, size);
    const float amount_target = output_phase ? phase_modulation_amount : phase_modulation_amount_;
    ParameterRamp amount_ramp(phase_modulation_amount_, amount_target, size);

    // While pulse width and shape hold, every sample has the same waveform controls.
    if (pw_ramp.Held() && shape_ramp.Held()) {
      const Shape steady = ShapeOf(pw_ramp.Next(), shape_ramp.Next());
      RenderSamples<enable_sync, output_phase>(
          master_ramp, f_ramp, amount_ramp, [steady] { return steady; }, out, size);
    } else {
      RenderSamples<enable_sync, output_phase>(
          master_ramp, f_ramp, amount_ramp, [&] { return ShapeOf(pw_ramp.Next(), shape_ramp.Next()); }, out,
          size);
    }
  }

 private:
  // A sample's waveform controls and what follows from them.
  struct Shape {
    float pulse_width;
    float square_amount;
    float triangle_amount;
    float slope_up;
    float slope_down;
    float slope_sum;
  };

  static Shape ShapeOf(float pulse_width, float shape) {
    const float slope_up = 1.0f / pulse_width;
    const float slope_down = 1.0f / (1.0f - pulse_width);
    return {pulse_width, std::max(shape - 0.5f, 0.0f) * 2.0f, std::max(1.0f - shape * 2.0f, 0.0f), slope_up,
            slope_down, slope_up + slope_down};
  }

  // The samples of one block; next_shape() gives each sample's Shape in turn.
  template <bool enable_sync, bool output_phase, class NextShape>
  void RenderSamples(ParameterRamp& master_ramp, ParameterRamp& f_ramp, ParameterRamp& amount_ramp,
                     NextShape&& next_shape, float* out, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const float master_f = master_ramp.Next();
      const float f = f_ramp.Next();
      const auto [pulse_width, square_amount, triangle_amount, slope_up, slope_down, slope_sum] = next_shape();
      const float amount = output_phase ? amount_ramp.Next() : 0.0f;

      float this_sample = next_sample_;
      float next = 0.0f;

      bool reset = false;
      float reset_time = 0.0f;
      bool skip_edges = false;
      if constexpr (enable_sync) {
        master_phase_ += master_f;
        if (master_phase_ >= 1.0f) {
          master_phase_ -= 1.0f;
          reset = true;
          reset_time = master_phase_ / master_f;
          const float raw = slave_phase_ + (1.0f - reset_time) * f;
          const float at_reset = raw >= 1.0f ? raw - 1.0f : raw;
          StepCorrection(-Naive(at_reset, pulse_width, slope_up, slope_down, square_amount,
                                triangle_amount),
                         reset_time, this_sample, next);
          const bool crossing_before_reset = at_reset >= pulse_width && !high_;
          const bool wrapped_before_reset = raw >= 1.0f;
          skip_edges = !crossing_before_reset && !wrapped_before_reset;
        }
      } else if constexpr (output_phase) {
        master_phase_ += master_f;
        if (master_phase_ >= 1.0f) {
          master_phase_ -= 1.0f;
        }
      }
      slave_phase_ += f;

      if (!skip_edges) {
        // Pulse-width crossing.
        if (!high_ && slave_phase_ >= pulse_width) {
          Crossing(f, pulse_width, square_amount, triangle_amount, slope_sum, this_sample, next);
        }
        // Wraps; several in one sample at very high slave frequencies.
        while (slave_phase_ >= 1.0f) {
          slave_phase_ -= 1.0f;
          const float t = slave_phase_ / f;
          StepCorrection(-(1.0f - triangle_amount), t, this_sample, next);
          SlopeCorrection(triangle_amount * slope_sum * f, t, this_sample, next);
          high_ = false;
          if (slave_phase_ >= pulse_width) {
            Crossing(f, pulse_width, square_amount, triangle_amount, slope_sum, this_sample, next);
          }
        }
      }
      if (reset) {
        slave_phase_ = reset_time * f;
        high_ = false;
      }

      next += Naive(slave_phase_, pulse_width, slope_up, slope_down, square_amount, triangle_amount);
      previous_pw_ = pulse_width;
      next_sample_ = next;

      if constexpr (!output_phase) {
        out[i] = 2.0f * this_sample - 1.0f;
      } else if constexpr (!enable_sync) {
        out[i] = master_phase_ + amount * this_sample;
      } else {
        const float m = master_phase_;
        const float w = 4.0f * m * (1.0f - m);
        const float m2 = m * m;
        out[i] = m + 2.0f * std::fabs(pulse_width - 0.5f) * (m2 * m2 - m) +
                 amount * this_sample * w * (2.0f - w);
      }
    }
  }

  static float Naive(float p, float pw, float slope_up, float slope_down, float square_amount,
                     float triangle_amount) {
    const float saw = p;
    const float square = p < pw ? 0.0f : 1.0f;
    const float triangle = p < pw ? p * slope_up : 1.0f - (p - pw) * slope_down;
    const float m = saw + (square - saw) * square_amount;
    return m + (triangle - m) * triangle_amount;
  }

  void Crossing(float f, float pw, float square_amount, float triangle_amount, float slope_sum,
                float& this_sample, float& next) {
    const float t = (slave_phase_ - pw) / (f + previous_pw_ - pw);
    StepCorrection(square_amount, t, this_sample, next);
    SlopeCorrection(-triangle_amount * slope_sum * f, t, this_sample, next);
    high_ = true;
  }

  float master_phase_ = 0.0f;
  float slave_phase_ = 0.0f;
  float next_sample_ = 0.0f;
  float previous_pw_ = 0.5f;
  bool high_ = false;
  float master_frequency_ = 0.0f;
  float slave_frequency_ = 0.01f;
  float pw_ = 0.5f;
  float waveshape_ = 0.0f;
  float phase_modulation_amount_ = 0.0f;
};

}  // namespace spectra
