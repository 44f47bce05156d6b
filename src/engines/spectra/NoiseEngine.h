// Filtered noise engine: two clocked (sample-and-hold) noise sources through resonant
// state-variable filters. Main: one filter swept by harmonics from low-pass through band-pass to
// inverted high-pass; aux: two band-passes, the second offset by harmonics (+-2 octaves) and fed
// by a second source clocked proportionally faster. The note sets the filter frequency, timbre the
// clock, morph the resonance. A trigger forces a new held value on both sources.
#pragma once

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/Engine.h"

namespace spectra {

// Held white noise whose steps are softened by a band-limiting correction; turns into plain
// white noise as the clock rises from a quarter to half the rate. Draws one value per sample.
struct SampleAndHoldNoise {
  float phase_ = 0.0f;
  float sample_ = 0.0f;
  float next_sample_ = 0.0f;
  float frequency_ = 0.001f;

  void Init() {
    phase_ = 0.0f;
    sample_ = 0.0f;
    next_sample_ = 0.0f;
    frequency_ = 0.001f;
  }
  void Render(float frequency, float* out, size_t size);
};

class NoiseEngine : public Engine {
 public:
  static constexpr size_t kMaxBlockSize = 24;

  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

 private:
  SampleAndHoldNoise clocked_noise_[2];
  dspkit::StateVariableFilter lp_hp_filter_;
  dspkit::StateVariableFilter bp_filter_[2];
  float previous_f0_ = 0.0f;
  float previous_f1_ = 0.0f;
  float previous_q_ = 0.0f;
  float previous_mode_ = 0.0f;
  float* temp_buffer_ = nullptr;  // 24 floats in the arena
};

}  // namespace spectra
