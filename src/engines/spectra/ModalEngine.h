// Modal resonator engine: 24 tuned band-pass modes excited by an impulse on each trigger, or by
// filtered sparse noise when no trigger is patched. harmonics sets the structure (stretching of
// the partials), timbre the brightness, morph the damping; the accent brightens and lengthens.
// Main: the resonator; aux: the exciter. Envelopes itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/Engine.h"

namespace spectra {

// Stiffness by structure x 64 (65 entries, linear interpolation).
extern const float lut_stiffness[65];

// Four band-pass filters processed together; ADDS gain-weighted outputs.
struct ResonatorSvf {
  float state_1_[4] = {};
  float state_2_[4] = {};

  void Init() {
    for (size_t i = 0; i < 4; ++i) state_1_[i] = state_2_[i] = 0.0f;
  }
  void Process(const float* f, const float* q, const float* gain, const float* in, float* out,
               size_t size);
};

class Resonator {
 public:
  static constexpr int32_t kMaxModes = 24;

  void Init(float position, int32_t resolution);
  // Adds the response to `in` into `out`.
  void Process(float f0, float structure, float brightness, float damping, const float* in,
               float* out, size_t size);

  float mode_amplitude(size_t i) const { return mode_amplitude_[i]; }

 private:
  int32_t resolution_ = kMaxModes;
  float mode_amplitude_[kMaxModes] = {};
  ResonatorSvf mode_filters_[kMaxModes / 4];
};

class ModalVoice {
 public:
  void Init();
  void Render(bool sustain, bool trigger, float accent, float f0, float structure,
              float brightness, float damping, float* temp, float* out, float* aux, size_t size);

 private:
  dspkit::StateVariableFilter excitation_filter_;
  Resonator resonator_;
};

class ModalEngine : public Engine {
 public:
  static constexpr size_t kMaxBlockSize = 24;

  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

 private:
  ModalVoice voice_;
  float* temp_buffer_ = nullptr;  // 24 floats in the arena
  float harmonics_lp_ = 0.0f;
};

}  // namespace spectra
