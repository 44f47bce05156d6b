// Two-operator FM engine: a sine carrier phase-modulated by a sine modulator at a quantised ratio
// (harmonics), with modulation depth (timbre) and feedback (morph: frequency feedback below the
// middle, phase feedback above). The aux output is a sine an octave below the carrier, phase
// modulated by it. Four times oversampled, decimated by an 8-tap filter. Phases are 32-bit.
#pragma once

#include <cstdint>

#include "engines/spectra/Engine.h"

namespace spectra {

// Half of the symmetric 8-tap 4:1 decimation kernel c0 c1 c2 c3 c3 c2 c1 c0 (taps sum to 1).
extern const float lut_4x_downsampler_fir[4];

class FMEngine : public Engine {
 public:
  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

 private:
  uint32_t carrier_phase_ = 0;
  uint32_t modulator_phase_ = 0;
  uint32_t sub_phase_ = 0;
  float carrier_frequency_ = 0.0f;
  float modulator_frequency_ = 0.0f;
  float amount_ = 0.0f;
  float feedback_ = 0.0f;
  float previous_sample_ = 0.0f;
  float sub_fir_state_ = 0.0f;
  float carrier_fir_state_ = 0.0f;
};

}  // namespace spectra
