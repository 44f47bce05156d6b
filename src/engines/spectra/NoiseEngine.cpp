/*
 * Generates two streams of held random values and shapes them with three resonant filters whose
 * settings glide across each block. Render derives the targets from the parameters, fills aux and
 * the scratch buffer with the two noise streams, then filters them sample by sample into out and
 * aux. Phases, held values, filter states and the previous targets carry over between calls, which
 * keeps block boundaries continuous.
 */
#include "engines/spectra/NoiseEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Random.h"
#include "engines/spectra/EngineMath.h"
#include "engines/spectra/Polyblep.h"

namespace spectra {

using dspkit::Clamp;

void SampleAndHoldNoise::Render(float frequency, float* out, size_t size) {
  if (size == 0) return;
  const float step = (frequency - frequency_) / static_cast<float>(size);
  for (size_t i = 0; i < size; ++i) {
    frequency_ += step;
    const float crossfade = Clamp((frequency_ - 0.25f) * 4.0f, 0.0f, 1.0f);
    const float white = 2.0f * dspkit::Random::NextFloat() - 1.0f;
    float this_sample = next_sample_;
    float start = 0.0f;
    phase_ += frequency_;
    if (phase_ >= 1.0f) {
      phase_ -= 1.0f;
      if (phase_ >= 1.0f) phase_ = Frac(phase_);
      // Fraction of a sample elapsed since the wrap. It splits the step correction over two
      // samples: with t = 0.5, a jump of 1 adds 0.125 to the pending sample and takes 0.125 from
      // the next.
      const float t = ClampFraction(phase_ / frequency_);
      const float jump = white - sample_;
      this_sample += jump * t * t * 0.5f;
      const float u = 1.0f - t;
      start = -jump * u * u * 0.5f;
      sample_ = white;
    }
    out[i] = this_sample + (white - this_sample) * crossfade;
    next_sample_ = sample_ + start;
  }
  // Lands exactly on the target, so rounding in the added steps does not build up over blocks.
  frequency_ = frequency;
}

void NoiseEngine::Init(dspkit::BufferAllocator* allocator) {
  clocked_noise_[0].Init();
  clocked_noise_[1].Init();
  lp_hp_filter_ = dspkit::StateVariableFilter{};
  bp_filter_[0] = dspkit::StateVariableFilter{};
  bp_filter_[1] = dspkit::StateVariableFilter{};
  previous_f0_ = previous_f1_ = previous_q_ = previous_mode_ = 0.0f;
  temp_buffer_ = allocator != nullptr ? allocator->Allocate<float>(kMaxBlockSize) : nullptr;
}

// Held values, filter states and glide positions survive a reset; Init is what clears them.
void NoiseEngine::Reset() {}

void NoiseEngine::Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
                         bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  size = std::min(size, kMaxBlockSize);
  if (size == 0) return;
  if (temp_buffer_ == nullptr) {
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    return;
  }
  const float f0 = NoteFrequency(parameters.note);
  const float f1 = NoteFrequency(parameters.note + 48.0f * parameters.harmonics - 24.0f);

  // The clock reaches two octaves lower while the trigger is patched.
  const float start = (parameters.trigger & TRIGGER_UNPATCHED) ? 0.0f : -24.0f;
  // Timbre 0.5 gives note 64 when unpatched and -24 + 76 = 52 when patched; both ranges end at
  // 128.
  const float clock_note = start + parameters.timbre * (128.0f - start);
  const float clock = NoteFrequency(clock_note);
  const float clock_1 = Clamp(clock, 0.0f, 1.0f);
  const float clock_2 = Clamp(clock * f1 / f0, 0.0f, 1.0f);
  const float q = 0.5f * dspkit::PitchRatio(120.0f * parameters.morph);
  const float mode = parameters.harmonics;

  if (parameters.trigger & TRIGGER_RISING) {
    // A full phase makes the next increment wrap, so a new value is taken on the first sample of
    // this block.
    clocked_noise_[0].phase_ = 1.0f;
    clocked_noise_[1].phase_ = 1.0f;
  }
  // aux serves as scratch for the first source; the loop reads each entry before overwriting it
  // with the output.
  clocked_noise_[0].Render(clock_1, aux, size);
  clocked_noise_[1].Render(clock_2, temp_buffer_, size);

  const float n = static_cast<float>(size);
  const float f0_step = (f0 - previous_f0_) / n;
  const float f1_step = (f1 - previous_f1_) / n;
  const float q_step = (q - previous_q_) / n;
  const float mode_step = (mode - previous_mode_) / n;
  for (size_t i = 0; i < size; ++i) {
    // The glides advance before they are used, so the zeros left by Init never reach the divisions
    // below.
    previous_f0_ += f0_step;
    previous_f1_ += f1_step;
    previous_q_ += q_step;
    previous_mode_ += mode_step;
    // Offsets the rise in noise power with resonance and bandwidth: q 0.5 at f0 0.025 gives a gain
    // of 1, and q 3.5 gives 0.5. Both sources share this gain, based on f0.
    const float gain = 1.0f / std::sqrt((previous_q_ + 0.5f) * 40.0f * previous_f0_);
    const float r = 1.0f / previous_q_;
    const float g0 = TanPiPrecise(previous_f0_);
    const float g1 = TanPiPrecise(previous_f1_);
    SetFilter(lp_hp_filter_, g0, r);
    SetFilter(bp_filter_[0], g0, r);
    SetFilter(bp_filter_[1], g1, r);

    const float x1 = gain * aux[i];
    const float x2 = gain * temp_buffer_[i];
    const FilterOutputs main = FilterStep(lp_hp_filter_, x1);
    const float m = previous_mode_;
    // Weights for low, band and high at m = 0.25 are 0.5, 0.5 and 0; at m = 0.75 they are 0, 0.5
    // and -0.5.
    out[i] = std::max(1.0f - 2.0f * m, 0.0f) * main.lp +
             (1.0f - std::fabs(2.0f * m - 1.0f)) * main.bp + std::min(1.0f - 2.0f * m, 0.0f) * main.hp;
    aux[i] = FilterStep(bp_filter_[0], x1).bp + FilterStep(bp_filter_[1], x2).bp;
  }
  previous_f0_ = f0;
  previous_f1_ = f1;
  previous_q_ = q;
  previous_mode_ = mode;
}

}  // namespace spectra
