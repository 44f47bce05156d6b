// Snare drum engine. Main: an analog-style snare, five resonant shell modes excited by a pulse
// plus band-passed noise. Aux: a synthetic snare, two phase-modulated triangles plus filtered
// noise with a held envelope. note = pitch, timbre = tone (mode balance, or FM depth on aux),
// morph = decay, harmonics = snappiness (noise against shell), accent = level. Without a patched
// trigger both sustain.
#pragma once

#include <cstdint>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/Engine.h"
#include "engines/spectra/EngineMath.h"

namespace spectra {

class AnalogSnareDrum {
 public:
  static constexpr int kNumModes = 5;

  void Init();
  void Render(bool sustain, bool trigger, float accent, float f0, float tone, float decay,
              float snappy, float* out, size_t size);

 private:
  int32_t pulse_remaining_samples_ = 0;
  float pulse_ = 0.0f;
  float pulse_height_ = 0.0f;
  float pulse_lp_ = 0.0f;
  float noise_envelope_ = 0.0f;
  float sustain_gain_ = 0.0f;
  dspkit::StateVariableFilter resonator_[kNumModes];
  dspkit::StateVariableFilter noise_filter_;
  float phase_[kNumModes] = {};
};

class SyntheticSnareDrum {
 public:
  void Init();
  void Render(bool sustain, bool trigger, float accent, float f0, float fmAmount, float decay,
              float snappy, float* out, size_t size);

 private:
  float phase_[2] = {};
  float drum_amplitude_ = 0.0f;
  float snare_amplitude_ = 0.0f;
  float fm_ = 0.0f;
  float sustain_gain_ = 0.0f;
  int32_t hold_counter_ = 0;
  OnePoleFilter drum_lp_;
  OnePoleFilter snare_hp_;
  dspkit::StateVariableFilter snare_lp_;
};

class SnareDrumEngine : public Engine {
 public:
  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

 private:
  AnalogSnareDrum analog_snare_drum_;
  SyntheticSnareDrum synthetic_snare_drum_;
};

}  // namespace spectra
