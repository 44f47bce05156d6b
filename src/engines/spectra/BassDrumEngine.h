// Bass drum engine. Main: an analog-style drum, a pulse exciting a resonant filter with attack
// and self frequency modulation, then a gain-compensated overdrive. Aux: a synthetic drum, a
// triangle-to-sine body with a pitch envelope, a click and a noise transient. note = pitch,
// timbre = tone, morph = decay, harmonics = attack FM, self FM and drive (analog) or FM envelope
// and dirt (synthetic), accent = level. Without a patched trigger both sustain a steady tone.
#pragma once

#include <cstdint>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/Engine.h"

namespace spectra {

class AnalogBassDrum {
 public:
  void Init();
  void Render(bool sustain, bool trigger, float accent, float f0, float tone, float decay,
              float attackFmAmount, float selfFmAmount, float* out, size_t size);

 private:
  int32_t pulse_remaining_samples_ = 0;
  int32_t fm_pulse_remaining_samples_ = 0;
  float pulse_ = 0.0f;
  float pulse_height_ = 0.0f;
  float pulse_lp_ = 0.0f;
  float fm_pulse_lp_ = 0.0f;
  float retrig_pulse_ = 0.0f;
  float lp_out_ = 0.0f;
  float tone_lp_ = 0.0f;
  float sustain_gain_ = 0.0f;
  dspkit::StateVariableFilter resonator_;
  float phase_ = 0.0f;
};

class SyntheticBassDrum {
 public:
  void Init();
  void Render(bool sustain, bool trigger, float accent, float f0, float tone, float decay,
              float dirtiness, float fmEnvelopeAmount, float fmEnvelopeDecay, float* out,
              size_t size);

 private:
  static float Body(float phase, float dirt);

  float frequency_ = 0.0f;
  float phase_ = 0.0f;
  float phase_noise_ = 0.0f;
  float fm_ = 0.0f;
  float fm_lp_ = 0.0f;
  float body_envelope_ = 0.0f;
  float body_envelope_lp_ = 0.0f;
  float transient_envelope_ = 0.0f;
  float transient_envelope_lp_ = 0.0f;
  float sustain_gain_ = 0.0f;
  float tone_lp_ = 0.0f;
  float click_envelope_ = 0.0f;
  float click_lp_ = 0.0f;
  dspkit::StateVariableFilter click_resonator_;
  float noise_lp_ = 0.0f;
  float noise_lp2_ = 0.0f;
  int32_t pulse_remaining_samples_ = 0;
  int32_t phase_hold_samples_ = 0;
};

class BassDrumEngine : public Engine {
 public:
  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

 private:
  AnalogBassDrum analog_bass_drum_;
  SyntheticBassDrum synthetic_bass_drum_;
  float drive_ = 0.0f;
  float makeup_ = 0.0f;
};

}  // namespace spectra
