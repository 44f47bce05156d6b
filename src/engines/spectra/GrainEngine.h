// Grain engine: formant synthesis by phase-synchronous grains. Main: two grainlet oscillators on
// the note's fundamental, one formant each (timbre sets the first, harmonics the ratio of the
// second, morph the grain shape). Aux: a Z oscillator, a windowed hard-synced formant whose shape
// and sync follow morph and harmonics. Both outputs through a one-pole high-pass. Each reset's
// jump is spread over two samples, so the oscillators run one sample late.
#pragma once

#include "engines/spectra/Engine.h"
#include "engines/spectra/EngineMath.h"

namespace spectra {

class GrainletOscillator {
 public:
  void Init();
  // Frequencies in cycles per sample (carrier at most 0.125, formant at most 0.25).
  void Render(float carrierFrequency, float formantFrequency, float carrierShape,
              float carrierBleed, float* out, size_t size);
  static float Grain(float phase, float formantPhase, float shape, float bleed);

 private:
  float carrier_phase_ = 0.0f;
  float formant_phase_ = 0.0f;
  float next_sample_ = 0.0f;
  float carrier_frequency_ = 0.0f;
  float formant_frequency_ = 0.0f;
  float carrier_shape_ = 0.0f;
  float carrier_bleed_ = 0.0f;
};

class ZOscillator {
 public:
  void Init();
  void Render(float carrierFrequency, float formantFrequency, float carrierShape, float mode,
              float* out, size_t size);
  static float Z(float c, float d, float f, float shape, float mode);

 private:
  float carrier_phase_ = 0.0f;
  float discontinuity_phase_ = 0.0f;
  float formant_phase_ = 0.0f;
  float next_sample_ = 0.0f;
  float carrier_frequency_ = 0.0f;
  float formant_frequency_ = 0.0f;
  float carrier_shape_ = 0.0f;
  float mode_ = 0.0f;
};

class GrainEngine : public Engine {
 public:
  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

 private:
  GrainletOscillator grainlet_[2];
  ZOscillator z_oscillator_;
  OnePoleFilter dc_blocker_[2];
};

}  // namespace spectra
