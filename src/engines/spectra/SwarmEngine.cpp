/*
 * Each block, the engine derives one set of controls and passes it to the voices in turn, which
 * add into buffers cleared beforehand. A voice first advances its grain clock, which may pick a
 * new random pitch target, then derives window and pitch, and finally renders saw and sine from
 * those shared values. Grain decisions happen once per block, while frequency and amplitude ramp
 * per sample.
 */
#include "engines/spectra/SwarmEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/Random.h"
#include "engines/spectra/EngineMath.h"
#include "engines/spectra/Polyblep.h"

namespace spectra {

using dspkit::Clamp;

// Positions run from -1 for voice 0 to 4/3 for voice 7; voice 3 sits at 0, so spread does not
// detune it. A burst phase of 1 makes the first Render start a grain.
void SwarmVoice::Reset(int32_t index) {
  voice_position_ = static_cast<float>(index - 3) / 3.0f;
  pitch_position_ = 0.0f;
  pitch_velocity_ = 1.0f;
  burst_phase_ = 1.0f;
  burst_rate_ = 0.0f;
  window_ = 0.5f;
  previous_size_ratio_ = 0.0f;
  smoothing_boost_ = 0.0f;
  saw_phase_ = 0.0f;
  saw_next_sample_ = 0.0f;
  saw_frequency_ = 0.01f;
  saw_amplitude_ = 0.0f;
  sine_x_ = 1.0f;
  sine_y_ = 0.0f;
  sine_coefficient_ = 0.0f;
  sine_amplitude_ = 0.0f;
}

void SwarmVoice::Render(float f0, float control_rate, bool burst_mode, bool start_burst,
                        float spread, float size_ratio, float* out, float* aux, size_t size) {
  // 1, 2. Grain clock and restarts.
  bool restart = false;
  float rate = 0.0f;
  // A burst starts mid-grain at rate 16. In burst mode each later grain scales the previous rate,
  // so with u = 0.5 it slows 14.4, 12.96, 11.66 and so on.
  if (start_burst) {
    burst_phase_ = 0.5f;
    restart = true;
    rate = 16.0f;
  } else {
    burst_phase_ += control_rate * burst_rate_;
    if (burst_phase_ >= 1.0f) {
      burst_phase_ = Frac(burst_phase_);
      restart = true;
      rate = burst_rate_;
    }
  }
  if (restart) {
    // The new start is the old target, so the glide stays continuous: position 0.2 with velocity
    // 0.5 moves to 0.7, and a draw of 0.3 then gives velocity -0.4.
    pitch_position_ += pitch_velocity_;
    pitch_velocity_ = dspkit::Random::NextFloat() - pitch_position_;
    const float u = dspkit::Random::NextFloat();
    burst_rate_ = burst_mode ? rate * (0.8f + 0.2f * u) : 0.5f + 1.5f * u;
  }

  // 3. Grain window.
  float w = 1.0f;
  if (size_ratio >= 1.0f) {
    // A larger ratio reaches the clamp sooner and so shortens the grain: at 8 the window moves
    // only within 1/8 of phase 0.5.
    const float p = 0.5f * Clamp(size_ratio * (burst_phase_ - 0.5f), -1.0f, 1.0f) + 1.25f;
    w = 0.5f * (1.0f + Sine(p));
  }
  // Crossing 1 switches between grains and continuous sound, so the window is slowed to hide the
  // jump: its coefficient drops to 0.025, then recovers towards 0.5.
  if ((size_ratio >= 1.0f) != (previous_size_ratio_ >= 1.0f)) {
    smoothing_boost_ = 0.5f;
  }
  previous_size_ratio_ = size_ratio;
  smoothing_boost_ *= 0.95f;
  window_ += (w - window_) * (0.5f - smoothing_boost_);

  // 4. Pitch.
  const float position = size_ratio < 1.0f
                             ? 2.0f * (pitch_position_ + burst_phase_ * pitch_velocity_) - 1.0f
                             : pitch_position_;
  // The 0.01 keeps mirrored voices apart: at full spread, positions -1 and 1 get factors 1.2475
  // and 1.2525.
  const float frequency =
      f0 * dspkit::PitchRatio(48.0f * voice_position_ * spread * position) *
      (1.0f + 0.25f * spread * voice_position_ * (voice_position_ + 0.01f));
  const float f = std::min(frequency, 0.25f);
  const float amplitude = window_ * 0.125f;

  // 5. Saw.
  ParameterRamp saw_f(saw_frequency_, f, size);
  ParameterRamp saw_a(saw_amplitude_, amplitude, size);
  for (size_t i = 0; i < size; ++i) {
    const float fi = saw_f.Next();
    const float a = saw_a.Next();
    float this_sample = saw_next_sample_;
    float next = 0.0f;
    saw_phase_ += fi;
    if (saw_phase_ >= 1.0f) {
      saw_phase_ -= 1.0f;
      StepCorrection(-1.0f, saw_phase_ / fi, this_sample, next);
    }
    next += saw_phase_;
    out[i] += a * (2.0f * this_sample - 1.0f);
    saw_next_sample_ = next;
  }

  // 6. Sine.
  const float omega = frequency >= 0.25f ? 0.78539816f : 3.14159265f * frequency;
  // Approximates 2 sin(omega), the step of the rotation below. The sine's level fades to zero at
  // frequency 0.25.
  const float coefficient = omega * (2.0f - 0.32f * omega * omega);
  const float sine_amplitude = frequency >= 0.25f ? 0.0f : amplitude * (1.0f - 4.0f * frequency);
  const float norm = sine_x_ * sine_x_ + sine_y_ * sine_y_;
  // The negated test also catches NaN, which restarts the rotation at (1, 0).
  if (!(norm > 0.5f && norm < 2.0f)) {
    if (norm > 1e-12f && std::isfinite(norm)) {
      const float s = dspkit::FastInverseSqrt(norm);
      sine_x_ *= s;
      sine_y_ *= s;
    } else {
      sine_x_ = 1.0f;
      sine_y_ = 0.0f;
    }
  }
  ParameterRamp sine_c(sine_coefficient_, coefficient, size);
  ParameterRamp sine_a(sine_amplitude_, sine_amplitude, size);
  for (size_t i = 0; i < size; ++i) {
    const float c = sine_c.Next();
    const float a = sine_a.Next();
    // sine_y_ must use the sine_x_ just updated; with the old value the radius would grow every
    // sample.
    sine_x_ += c * sine_y_;
    sine_y_ -= c * sine_x_;
    aux[i] += sine_x_ * a;
  }
}

// Claims storage without setting voice fields itself, so Reset has to follow before the first
// Render.
void SwarmEngine::Init(dspkit::BufferAllocator* allocator) {
  voice_ = allocator != nullptr ? allocator->Allocate<SwarmVoice>(kNumVoices) : nullptr;
}

void SwarmEngine::Reset() {
  if (voice_ == nullptr) return;
  for (size_t k = 0; k < kNumVoices; ++k) voice_[k].Reset(static_cast<int32_t>(k));
}

void SwarmEngine::Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
                         bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  std::fill(out, out + size, 0.0f);
  std::fill(aux, aux + size, 0.0f);
  if (size == 0 || voice_ == nullptr) return;
  const float f0 = NoteFrequency(parameters.note);
  // Scaled by size because the grain clock advances once per block.
  const float control_rate =
      NoteFrequency(120.0f * parameters.timbre) * 0.025f * static_cast<float>(size);
  const float spread = parameters.harmonics * parameters.harmonics * parameters.harmonics;
  const float size_ratio = 0.25f * dspkit::PitchRatio(84.0f * (1.0f - parameters.morph));
  const bool burst_mode = (parameters.trigger & TRIGGER_UNPATCHED) == 0;
  const bool start_burst = (parameters.trigger & TRIGGER_RISING) != 0;
  float ratio = size_ratio;
  for (size_t k = 0; k < kNumVoices; ++k) {
    voice_[k].Render(f0, control_rate, burst_mode, start_burst, spread, ratio, out, aux, size);
    // Shrinking ratios stagger the voices: from 1.1, voices 0 to 3 play grains while 4 to 7 are
    // already continuous.
    ratio *= 0.97f;
  }
}

}  // namespace spectra
