// Waveshaping engine: a variable-slope triangle through a morphing waveshaper (harmonics picks
// among five curves) and a wavefolder (timbre sets the depth); morph sets the triangle's slope.
// Aux: a sine of a symmetric triangle blended with a second fold curve read at the main path's
// fold position. Shaping and folding are tamed at high pitches. Keeps no arena memory.
#pragma once

#include <cstdint>

#include "engines/spectra/Engine.h"
#include "engines/spectra/Oscillator.h"

namespace spectra {

// The shaping curves in harmonics order; the last repeats as a sixth entry.
extern const int16_t* const lookup_table_i16_table[6];

// Gain that falls from 1 to 0 as f0 x harmonics goes from 0.5 / order to 0.5.
float Tame(float f0, float harmonics, float order);

class WaveshapingEngine : public Engine {
 public:
  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

 private:
  Oscillator slope_;
  Oscillator triangle_;
  float previous_shape_ = 0.0f;
  float previous_wavefolder_gain_ = 0.0f;
  float previous_overtone_gain_ = 0.0f;
};

}  // namespace spectra
