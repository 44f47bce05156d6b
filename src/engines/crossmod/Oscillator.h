// Internal carrier oscillator of the cross-modulation engine: sine (phase-modulated by the
// carrier input), band-limited triangle, saw and pulse (frequency-modulated), and filtered
// noise (ducked by the carrier input). Pitch in semitones (69 = 440 Hz) at 96 kHz; output in
// full-scale units. State: phase, the polyBLEP carry sample, an output filter/integrator and
// the noise shape's ducking follower and low-pass filter.
#pragma once

#include <cstddef>

#include "engines/dspkit/Dsp.h"

namespace crossmod {

enum OscillatorShape {
  OSCILLATOR_SHAPE_SINE = 0,
  OSCILLATOR_SHAPE_TRIANGLE = 1,
  OSCILLATOR_SHAPE_SAW = 2,
  OSCILLATOR_SHAPE_PULSE = 3,
  OSCILLATOR_SHAPE_NOISE = 4,
};
constexpr int kNumOscillatorShapes = 5;

// Phase increment (cycles per sample at 96 kHz) of a note in semitones; notes are limited to
// -48 .. 208 and the frequency to 12 kHz.
float NoteToFrequency(float note);

class Oscillator {
 public:
  void Init(float sample_rate);

  // Renders `size` samples of `shape` into out (overwritten) and returns the gain the caller
  // applies where the shape needs it (the pulse's level compensation). Audio thread.
  float Render(OscillatorShape shape, float note, const float* modulation, float* out, size_t size);

 private:
  typedef float (Oscillator::*RenderFn)(float note, const float* modulation, float* out, size_t size);

  float RenderSine(float note, const float* modulation, float* out, size_t size);
  template <OscillatorShape shape>
  float RenderPolyblep(float note, const float* modulation, float* out, size_t size);
  float RenderNoise(float note, const float* modulation, float* out, size_t size);

  bool high_;
  float phase_;
  float phase_increment_;
  float next_sample_;
  float lp_state_;
  float previous_sample_;
  float duck_level_;
  dspkit::StateVariableFilter filter_;

  static const RenderFn fn_table_[kNumOscillatorShapes];
};

}  // namespace crossmod
