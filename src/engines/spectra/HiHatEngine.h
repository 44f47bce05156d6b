// Hi-hat engine: two metallic hi-hats from one template. Main: six detuned square waves, a
// resonant band-pass, a single-stage envelope and a swinging (asymmetric, saturating) VCA. Aux:
// three ring-modulated oscillator pairs, a gentler band-pass, a two-stage envelope and a linear
// VCA. note = metallic pitch, timbre = filter tone, morph = decay, harmonics = share of clocked
// noise, accent = level. Without a patched trigger both sustain. Both end in a high-pass.
#pragma once

#include <cstdint>

#include "engines/dspkit/Dsp.h"
#include "engines/spectra/Engine.h"
#include "engines/spectra/Oscillator.h"

namespace spectra {

// Six square waves at inharmonic ratios, summed as a count of high phases.
class SquareNoise {
 public:
  void Init();
  void Render(float f0, float* out, size_t size);

 private:
  uint32_t phase_[6] = {};
};

// Band-limited rising saw (-1..1), one sample late; frequency clamped to [1e-6, 0.25] and ramped.
class SawOscillator {
 public:
  void Init();
  void Render(float frequency, float* out, size_t size);

 private:
  float phase_ = 0.5f;
  float next_sample_ = 0.0f;
  float frequency_ = 0.001f;
};

// Three ring-modulated pairs of a pulse and a saw.
class RingModNoise {
 public:
  void Init();
  void Render(float f0, float* temp1, float* temp2, float* out, size_t size);
  // Adds pulse(frequencies[0]) x saw(frequencies[1]) to out.
  void RenderPair(Oscillator* pulse, SawOscillator* saw, const float* frequencies, float* temp1,
                  float* temp2, float* out, size_t size);

 private:
  Oscillator pulse_[3];
  SawOscillator saw_[3];
};

struct SwingVCA {
  float operator()(float s, float gain) const {
    s *= s > 0.0f ? 4.0f : 0.1f;
    return gain * (s / (1.0f + (s < 0.0f ? -s : s)) + 0.1f);
  }
};

struct LinearVCA {
  float operator()(float s, float gain) const { return gain * s; }
};

template <typename MetallicNoiseSource, typename VCA, bool resonance, bool twoStageEnvelope>
class HiHat {
 public:
  void Init();
  void Render(bool sustain, bool trigger, float accent, float f0, float tone, float decay,
              float noisiness, float* temp1, float* temp2, float* out, size_t size);

 private:
  float envelope_ = 0.0f;
  float noise_clock_ = 0.0f;
  float noise_sample_ = 0.0f;
  float sustain_gain_ = 0.0f;
  MetallicNoiseSource metallic_noise_;
  dspkit::StateVariableFilter noise_colouration_svf_;
  dspkit::StateVariableFilter hpf_;
};

class HiHatEngine : public Engine {
 public:
  static constexpr size_t kMaxBlockSize = 24;

  void Init(dspkit::BufferAllocator* allocator) override;
  void Reset() override;
  void Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
              bool* alreadyEnveloped) override;

 private:
  HiHat<SquareNoise, SwingVCA, true, false> hi_hat_1_;
  HiHat<RingModNoise, LinearVCA, false, true> hi_hat_2_;
  float* temp_buffer_ = nullptr;  // 48 floats in the arena: two block-sized buffers
};

}  // namespace spectra
