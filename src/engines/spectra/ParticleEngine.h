// Particle engine: six particles fire random impulses (dust) into their own resonant band-passes.
// timbre sets the impulse density, harmonics the random spread of the particles' frequencies
// around the note, morph above the middle the resonance and below it the amount and decay of a
// diffuser (an all-pass reverb in one 16-bit ring in the arena) on the main output, which is also
// low-passed at the note. Aux carries the raw impulses. A trigger fires every particle at once.
#pragma once

#include <cstdint>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/Engine.h"

namespace spectra {

class Particle {
 public:
  void Init();
  // Adds the filtered impulses to out and the raw ones to aux.
  void Render(bool sync, float density, float gain, float frequency, float spread, float q,
              float* out, float* aux, size_t size);

 private:
  float pre_gain_ = 0.0f;
  dspkit::StateVariableFilter filter_;
};

// Seven all-pass and delay lines in one ring of 8,192 16-bit samples (12 fractional bits) with a
// single moving write position; a slow cosine LFO modulates two of the delays.
class Diffuser {
 public:
  static constexpr size_t kSize = 8192;

  void Init(dspkit::BufferAllocator* allocator);
  void Clear();
  void Process(float amount, float rt, float* inOut, size_t size);

 private:
  float Read(uint32_t base, uint32_t delay) const;
  float ReadInterpolated(uint32_t base, float delay) const;
  void Write(uint32_t base, float value);

  uint32_t write_position_ = 0;
  int16_t* buffer_ = nullptr;
  float lfo_y0_ = 0.0f;
  float lfo_y1_ = 0.0f;
  float lfo_coefficient_ = 0.0f;
  float lp_state_ = 0.0f;
};

class ParticleEngine : public Engine {
 public:
  static constexpr size_t kNumParticles = 6;

  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

 private:
  Particle particle_[kNumParticles];
  Diffuser diffuser_;
  dspkit::StateVariableFilter post_filter_;
};

}  // namespace spectra
