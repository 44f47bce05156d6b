/*
 * Each hat renders a metallic source in place, then passes the same buffer through a band-pass, a
 * mix with held noise, a gain stage and a high-pass. The order matters, because the gain stage can
 * add an offset that the last filter takes out. Template arguments choose source, gain law,
 * resonance and envelope at compile time. Oscillator phases, filters and envelopes persist between
 * blocks, and the two hats share one scratch buffer, one after the other.
 */
#include "engines/spectra/HiHatEngine.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "engines/dspkit/Random.h"
#include "engines/spectra/EngineMath.h"
#include "engines/spectra/Polyblep.h"

namespace spectra {
namespace {

using dspkit::Clamp;

const float kSquareRatios[6] = {1.0f, 1.304f, 1.466f, 1.787f, 1.932f, 2.536f};

}  // namespace

void SquareNoise::Init() {
  for (uint32_t& p : phase_) p = 0;
}

void SquareNoise::Render(float f0, float* out, size_t size) {
  uint32_t increment[6];
  for (int k = 0; k < 6; ++k) {
    // The cap just below half a cycle per sample also keeps the conversion to uint32_t in range.
    const float f = Clamp(f0 * kSquareRatios[k], 0.0f, 0.499f);
    increment[k] = static_cast<uint32_t>(f * 4294967296.0f);
  }
  for (size_t i = 0; i < size; ++i) {
    int high = 0;
    for (int k = 0; k < 6; ++k) {
      phase_[k] += increment[k];
      // The top bit is set during the second half of a cycle, which makes each phase a square
      // wave. Overflow of the unsigned phase is its wrap.
      high += static_cast<int>(phase_[k] >> 31);
    }
    // Centres the count: none high gives -1, three give -0.01 and six give 0.98.
    out[i] = 0.33f * static_cast<float>(high) - 1.0f;
  }
}

void SawOscillator::Init() {
  phase_ = 0.5f;
  next_sample_ = 0.0f;
  frequency_ = 0.001f;
}

void SawOscillator::Render(float frequency, float* out, size_t size) {
  if (size == 0) return;
  // The lower limit keeps the frequency above zero, so the division in the wrap branch is defined.
  const float target = Clamp(frequency, 0.000001f, 0.25f);
  const float step = (target - frequency_) / static_cast<float>(size);
  for (size_t i = 0; i < size; ++i) {
    frequency_ += step;
    phase_ += frequency_;
    if (phase_ >= 1.0f) {
      phase_ -= 1.0f;
      const float t = ClampFraction(phase_ / frequency_);
      // The wrap is a drop of 1, spread over this sample and the next. With t = 0.5, 0.125 is
      // taken off here and 0.125 added to the next.
      out[i] = 2.0f * (next_sample_ - 0.5f * t * t) - 1.0f;
      const float u = 1.0f - t;
      next_sample_ = phase_ + 0.5f * u * u;
    } else {
      out[i] = 2.0f * next_sample_ - 1.0f;
      next_sample_ = phase_;
    }
  }
  frequency_ = target;
}

void RingModNoise::Init() {
  for (int k = 0; k < 3; ++k) {
    pulse_[k].Init();
    saw_[k].Init();
  }
}

void RingModNoise::RenderPair(Oscillator* pulse, SawOscillator* saw, const float* frequencies,
                              float* temp1, float* temp2, float* out, size_t size) {
  pulse->Render<OSCILLATOR_SHAPE_PULSE>(frequencies[0], 0.5f, nullptr, temp1, size);
  saw->Render(frequencies[1], temp2, size);
  for (size_t i = 0; i < size; ++i) out[i] += temp1[i] * temp2[i];
}

void RingModNoise::Render(float f0, float* temp1, float* temp2, float* out, size_t size) {
  // RenderPair adds to out, so it has to start from zero.
  std::fill(out, out + size, 0.0f);
  // Compresses pitch into a range below 1: f0 = 0.005 gives 0.5. The highest saw frequency thus
  // stays under 0.21875 however high the note.
  const float f = 2.0f * f0 / (0.01f + 2.0f * f0);
  const float pairs[3][2] = {{0.004166667f * f, 0.156875f * f},
                             {0.010625f * f, 0.16822916f * f},
                             {0.015208334f * f, 0.21875f * f}};
  for (int k = 0; k < 3; ++k) {
    RenderPair(&pulse_[k], &saw_[k], pairs[k], temp1, temp2, out, size);
  }
}

// These template bodies live in this source file, so just the two variants used by HiHatEngine
// below are instantiated. Another source file using HiHat would not link.
template <typename MetallicNoiseSource, typename VCA, bool resonance, bool twoStageEnvelope>
void HiHat<MetallicNoiseSource, VCA, resonance, twoStageEnvelope>::Init() {
  envelope_ = 0.0f;
  noise_clock_ = 0.0f;
  noise_sample_ = 0.0f;
  sustain_gain_ = 0.0f;
  metallic_noise_.Init();
  noise_colouration_svf_ = dspkit::StateVariableFilter{};
  hpf_ = dspkit::StateVariableFilter{};
}

template <typename MetallicNoiseSource, typename VCA, bool resonance, bool twoStageEnvelope>
void HiHat<MetallicNoiseSource, VCA, resonance, twoStageEnvelope>::Render(
    bool sustain, bool trigger, float accent, float f0, float tone, float decay, float noisiness,
    float* temp1, float* temp2, float* out, size_t size) {
  if (size == 0) return;
  // Per-sample decay factors. Decay 0 gives 0.997 and 0.9975; decay 1 divides the losses by 128
  // and by 8.
  const float envelope_decay = 1.0f - 0.003f * dspkit::PitchRatio(-84.0f * decay);
  const float cut_decay = 1.0f - 0.0025f * dspkit::PitchRatio(-36.0f * decay);

  if (trigger) {
    // Peaks at 2 for full accent and decay 0. With accent 0 and decay 1 it is 0.45, which puts the
    // two-stage envelope straight into its second stage.
    envelope_ = (0.3f + 0.7f * accent) * (2.0f - 0.5f * decay);
  }

  // 1. Metallic source.
  if constexpr (std::is_same_v<MetallicNoiseSource, SquareNoise>) {
    (void)temp1;
    (void)temp2;
    metallic_noise_.Render(2.0f * f0, out, size);
  } else {
    metallic_noise_.Render(f0, temp1, temp2, out, size);
  }

  // 2. Colouration band-pass.
  const float cutoff = Clamp(0.003125f * dspkit::PitchRatio(72.0f * tone), 0.0f, 0.33333334f);
  const float g = TanPiPrecise(cutoff);
  SetFilter(noise_colouration_svf_, g, resonance ? 1.0f / (3.0f + 3.0f * tone) : 1.0f);
  for (size_t i = 0; i < size; ++i) out[i] = FilterStep(noise_colouration_svf_, out[i]).bp;

  // 3. Clocked noise, mixed in by noisiness squared.
  const float noise_amount = noisiness * noisiness;
  // The noise clock runs at 32 times f0 without noise and slows to 16 times at full noise. The cap
  // of 0.5 means a value is held for at least two samples.
  const float rate = Clamp(f0 * (16.0f + 16.0f * (1.0f - noise_amount)), 0.0f, 0.5f);
  for (size_t i = 0; i < size; ++i) {
    noise_clock_ += rate;
    if (noise_clock_ >= 1.0f) {
      noise_clock_ -= 1.0f;
      noise_sample_ = dspkit::Random::NextFloat() - 0.5f;
    }
    // Crossfades rather than adds: noisiness 0.5 gives a quarter noise and three quarters metal.
    out[i] += (noise_sample_ - out[i]) * noise_amount;
  }

  // 4. VCA.
  const VCA vca;
  const float sustain_target = accent * decay;
  const float sustain_step = (sustain_target - sustain_gain_) / static_cast<float>(size);
  for (size_t i = 0; i < size; ++i) {
    float factor = envelope_decay;
    if constexpr (twoStageEnvelope) {
      factor = envelope_ > 0.5f ? envelope_decay : cut_decay;
    }
    // The envelope keeps decaying while sustain overrides it, so when sustain ends the gain comes
    // from wherever the envelope has got to.
    envelope_ *= factor;
    float gain = envelope_;
    if (sustain) {
      sustain_gain_ += sustain_step;
      gain = sustain_gain_;
    }
    out[i] = vca(out[i], gain);
  }
  if (sustain) sustain_gain_ = sustain_target;

  // 5. High-pass, removing the swing VCA's offset.
  SetFilter(hpf_, g, 2.0f);
  for (size_t i = 0; i < size; ++i) out[i] = FilterStep(hpf_, out[i]).hp;
}

void HiHatEngine::Init(dspkit::BufferAllocator* allocator) {
  hi_hat_1_.Init();
  hi_hat_2_.Init();
  temp_buffer_ = allocator != nullptr ? allocator->Allocate<float>(2 * kMaxBlockSize) : nullptr;
}

void HiHatEngine::Reset() {}

void HiHatEngine::Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
                         bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  // The scratch buffer holds two runs of kMaxBlockSize floats, so larger blocks are cut to that
  // length. temp2 starts at size, which keeps both runs inside it.
  size = std::min(size, kMaxBlockSize);
  if (size == 0) return;
  // Without scratch memory both outputs are cleared, so the caller does not read stale samples.
  if (temp_buffer_ == nullptr) {
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    return;
  }
  const float f0 = NoteFrequency(parameters.note);
  // The trigger field is a set of bits, so both conditions can hold in the same block.
  const bool sustain = (parameters.trigger & TRIGGER_UNPATCHED) != 0;
  const bool trigger = (parameters.trigger & TRIGGER_RISING) != 0;
  float* temp1 = temp_buffer_;
  float* temp2 = temp_buffer_ + size;
  hi_hat_1_.Render(sustain, trigger, parameters.accent, f0, parameters.timbre, parameters.morph,
                   parameters.harmonics, temp1, temp2, out, size);
  hi_hat_2_.Render(sustain, trigger, parameters.accent, f0, parameters.timbre, parameters.morph,
                   parameters.harmonics, temp1, temp2, aux, size);
}

}  // namespace spectra
