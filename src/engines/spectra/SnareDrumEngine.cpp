/*
 * Renders two snare drums per block, one to each output, from the same pitch, accent and control
 * values. Coefficients are worked out once per block, a trigger reloads the pulse or amplitude
 * state, and the sample loop then decays that state while mixing shell tone with noise. Phases,
 * filter memories and envelopes carry over between calls, so blocks must be rendered in time
 * order. In sustain mode a gain ramped towards accent times decay replaces the decaying envelopes.
 */
#include "engines/spectra/SnareDrumEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Random.h"

namespace spectra {
namespace {

using dspkit::Clamp;

const float kModeRatios[AnalogSnareDrum::kNumModes] = {1.0f, 2.0f, 3.18f, 4.16f, 5.62f};

}  // namespace

void AnalogSnareDrum::Init() {
  pulse_remaining_samples_ = 0;
  pulse_ = pulse_height_ = pulse_lp_ = noise_envelope_ = sustain_gain_ = 0.0f;
  for (int k = 0; k < kNumModes; ++k) {
    resonator_[k] = dspkit::StateVariableFilter{};
    phase_[k] = 0.0f;
  }
  noise_filter_ = dspkit::StateVariableFilter{};
}

void AnalogSnareDrum::Render(bool sustain, bool trigger, float accent, float f0, float tone,
                             float decay, float snappy, float* out, size_t size) {
  if (size == 0) return;
  // The cubic gives 0 at 0, 0.375 at 0.5 and 1 at 1, flattening the middle of the control without
  // moving its ends. A longer decay raises q, which lowers the damping r of each mode below.
  const float decay_xt = decay - decay * decay + decay * decay * decay;
  const float q = 2000.0f * dspkit::PitchRatio(84.0f * decay_xt);
  // The stretched range reaches 0 below about 0.045 and 1 above about 0.955, so the ends of the
  // control feed the mix with shell alone or noise alone.
  const float snappy_amount = Clamp(1.1f * snappy - 0.05f, 0.0f, 1.0f);
  const float noise_decay = 1.0f - 0.0017f * dspkit::PitchRatio(-decay * (50.0f + 10.0f * snappy));
  const float leak = 0.1f * snappy * (2.0f - snappy);

  float f[kNumModes];
  for (int k = 0; k < kNumModes; ++k) {
    // Upper modes could pass half the sample rate: with f0 at 0.1 the fifth would land on 0.562.
    // The cap stays under 0.5, where the tangent diverges.
    f[k] = std::min(kModeRatios[k] * f0, 0.499f);
    const float r = k == 0 ? 1.0f / (1.0f + q * f[k]) : 1.0f / (1.0f + 0.25f * q * f[k]);
    SetFilter(resonator_[k], dspkit::FastTanPi(f[k]), r);
  }

  // Tone balances the modes: only the first two below 2/3, all five at 1.
  float gain[kNumModes];
  // Both branches meet at 2/3 with gains 1.5, 2.15 and three zeros, so crossing the threshold
  // makes no jump. Keep them equal there if either curve changes.
  if (tone < 0.666667f) {
    const float t = 1.5f * tone;
    gain[0] = 4.5f * (1.0f - t) * (1.0f - t) + 1.5f;
    gain[1] = 2.0f * t + 0.15f;
    gain[2] = gain[3] = gain[4] = 0.0f;
  } else {
    const float t = 3.0f * (tone - 0.666667f);
    gain[0] = 1.5f - 0.5f * t;
    gain[1] = 2.15f - 0.7f * t;
    gain[2] = t;
    gain[3] = t * t;
    gain[4] = t * t * t * t;
  }

  const float fn = Clamp(16.0f * f0, 0.0f, 0.499f);
  SetFilter(noise_filter_, dspkit::FastTanPi(fn), 1.0f / (1.0f + 1.5f * fn));

  if (trigger) {
    pulse_remaining_samples_ = 48;
    pulse_height_ = 3.0f + 7.0f * accent;
    noise_envelope_ = 2.0f;
  }
  const float sustain_target = accent * decay;
  const float sustain_step = (sustain_target - sustain_gain_) / static_cast<float>(size);

  for (size_t i = 0; i < size; ++i) {
    sustain_gain_ += sustain_step;
    if (pulse_remaining_samples_ > 0) {
      --pulse_remaining_samples_;
      // The last of the 48 samples sits 1 lower before the exponential fall. With accent 0 the
      // pulse is 3 for 47 samples, then 2, then about 1.58.
      pulse_ = pulse_remaining_samples_ == 0 ? pulse_height_ - 1.0f : pulse_height_;
    } else {
      pulse_ *= 0.79166663f;
    }
    pulse_lp_ += 0.75f * (pulse_ - pulse_lp_);

    float shell = 0.0f;
    if (sustain) {
      for (int k = 0; k < kNumModes; ++k) {
        // One subtraction is enough because f[k] is capped at 0.499. These phases move only while
        // sustaining and the resonators only otherwise, so each set keeps its state while the
        // other sounds.
        phase_[k] += f[k];
        if (phase_[k] >= 1.0f) phase_[k] -= 1.0f;
        shell += gain[k] * 0.25f * sustain_gain_ * Sine(phase_[k]);
      }
    } else {
      for (int k = 0; k < kNumModes; ++k) {
        // Subtracting the low-passed copy leaves mostly the pulse's edges to strike the first
        // mode, with 0.006 of its body. The other modes get the whole pulse at a low level.
        const float e = k == 0 ? pulse_ - pulse_lp_ + 0.006f * pulse_ : 0.026f * pulse_;
        shell += gain[k] * (FilterStep(resonator_[k], e).bp + leak * e);
      }
    }

    const float u = dspkit::Random::NextFloat();
    // Dropping the negative half leaves separate positive spikes: a draw of 0.8 becomes 0.6, one
    // of 0.3 becomes 0.
    const float noise = std::max(2.0f * u - 1.0f, 0.0f);
    noise_envelope_ *= noise_decay;
    const float level = sustain ? sustain_gain_ : noise_envelope_;
    const float bp = FilterStep(noise_filter_, 2.0f * snappy_amount * level * noise).bp;
    out[i] = bp + (1.0f - snappy_amount) * dspkit::SoftSaturateBounded(shell);
  }
  // Lands exactly on the target, so rounding in the per-sample steps cannot build up from block to
  // block.
  sustain_gain_ = sustain_target;
}

void SyntheticSnareDrum::Init() {
  phase_[0] = phase_[1] = 0.0f;
  drum_amplitude_ = snare_amplitude_ = fm_ = sustain_gain_ = 0.0f;
  hold_counter_ = 0;
  drum_lp_ = OnePoleFilter{};
  snare_hp_ = OnePoleFilter{};
  snare_lp_ = dspkit::StateVariableFilter{};
}

void SyntheticSnareDrum::Render(bool sustain, bool trigger, float accent, float f0, float fmAmount,
                                float decay, float snappy, float* out, size_t size) {
  if (size == 0) return;
  const float decay_xt = decay - decay * decay + decay * decay * decay;
  // Snappy pulls the two decays apart: its +7 term shortens the drum, while the -7 term below
  // lengthens the snare.
  const float drum_decay = 1.0f - 0.0013888889f * dspkit::PitchRatio(-72.0f * decay_xt -
                                                                     12.0f * fmAmount * fmAmount +
                                                                     7.0f * snappy);
  const float snare_decay = 1.0f - 0.0020833334f * dspkit::PitchRatio(-60.0f * decay - 7.0f * snappy);
  const float snappy_amount = Clamp(1.1f * snappy - 0.05f, 0.0f, 1.0f);

  drum_lp_.SetG(dspkit::FastTanPi(3.0f * f0));
  snare_hp_.SetG(dspkit::FastTanPi(std::min(10.0f * f0, 0.5f)));
  SetFilter(snare_lp_, dspkit::FastTanPi(std::min(35.0f * f0, 0.5f)),
            1.0f / (0.5f + 2.0f * snappy_amount));

  const float w = Clamp(8.0f * (0.125f - f0), 0.0f, 1.0f);
  // Warp grows with the FM amount and shrinks as pitch rises, reaching 0 once f0 is 0.125 or more.
  // The loop uses it only above 0.1.
  const float warp = fmAmount * fmAmount * w * w;

  if (trigger) {
    drum_amplitude_ = snare_amplitude_ = 0.3f + 0.7f * accent;
    fm_ = 1.0f;
    phase_[0] = phase_[1] = 0.0f;
    // Samples for which the snare amplitude stays flat before decaying: about 1920 at decay 0 and
    // 3360 at decay 1.
    hold_counter_ = static_cast<int32_t>((0.04f + 0.03f * decay) * 48000.0f);
  }
  const float sustain_target = accent * decay;
  const float sustain_step = (sustain_target - sustain_gain_) / static_cast<float>(size);

  // Square roots keep the summed power of the two parts constant: an amount of 0.25 gives 0.866
  // for the drum and 0.5 for the snare.
  const float drum_level = std::sqrt(1.0f - snappy_amount);
  const float snare_level = std::sqrt(snappy_amount);
  const float fm_depth = 4.0f * fmAmount * fmAmount;

  for (size_t i = 0; i < size; ++i) {
    const size_t countdown = size - 1 - i;
    if (sustain) {
      sustain_gain_ += sustain_step;
      drum_amplitude_ = snare_amplitude_ = sustain_gain_;
      fm_ = 0.0f;
    } else {
      // Below 0.03 the tail decays at half the rate.
      if (drum_amplitude_ > 0.03f || (countdown & 1) == 0) drum_amplitude_ *= drum_decay;
      if (hold_counter_ > 0) {
        --hold_counter_;
      } else {
        snare_amplitude_ *= snare_decay;
      }
      fm_ *= 0.99702382f;
    }

    const float f = f0 * (1.0f + fm_depth * fm_);
    const float before[2] = {phase_[0], phase_[1]};
    phase_[0] += f;
    phase_[1] += 1.47f * f;
    if (warp > 0.1f) {
      const float s0 = before[0] > 0.5f ? -1.0f : 1.0f;
      const float s1 = before[1] > 0.5f ? -1.0f : 1.0f;
      // Each oscillator's wrap point depends on both: with warp at 1 it is 1.05 if both were in
      // their first half, 0.95 if both were in the second, and 1 otherwise.
      const float threshold = 1.0f + 0.025f * warp * (s0 + s1);
      for (float& p : phase_) {
        // Reflects instead of subtracting a cycle, so 1.02 becomes -0.02 and phases may be
        // slightly negative from here on.
        if (p >= threshold) p = 1.0f - p;
      }
    } else {
      for (float& p : phase_) {
        if (p >= 1.0f) p -= 1.0f;
      }
    }
    // Keep pathological phases (very high FM) within a cycle of the range.
    for (float& p : phase_) {
      if (p >= 2.0f || p < -1.0f) p = Frac(p);
    }

    float shaped[2];
    for (int k = 0; k < 2; ++k) {
      const float p = phase_[k];
      // The triangle runs from -1.3 at phase 0 to 0.7 at 0.5. The soft curve below maps those to
      // about -1.13 and 0.82, giving an uneven waveform.
      const float t = 4.0f * (p < 0.5f ? p : 1.0f - p) - 1.3f;
      shaped[k] = 2.0f * t / (std::fabs(t) + 1.0f);
    }
    const float drum = 0.6f * shaped[0] - 0.1f + 0.25f * shaped[1];
    float unused;
    const float d = drum_lp_.Step(drum_level * drum_amplitude_ * drum, &unused);

    const float noise = dspkit::Random::NextFloat();
    const float lp = FilterStep(snare_lp_, noise).lp;
    float hp;
    snare_hp_.Step(lp, &hp);
    // fm_ also serves as a short extra noise burst at the onset, and the 0.1 offset lets a little
    // of the envelope itself through.
    const float snare = snare_level * (hp + 0.1f) * (snare_amplitude_ + fm_);
    out[i] = d + snare;
  }
  if (sustain) sustain_gain_ = sustain_target;
}

void SnareDrumEngine::Init(dspkit::BufferAllocator* allocator) {
  (void)allocator;
  analog_snare_drum_.Init();
  synthetic_snare_drum_.Init();
}

// Clears nothing, so a drum that is ringing keeps ringing; Init is what zeroes the state.
void SnareDrumEngine::Reset() {}

void SnareDrumEngine::Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
                             bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  if (size == 0) return;
  const float f0 = NoteFrequency(parameters.note);
  const bool sustain = (parameters.trigger & TRIGGER_UNPATCHED) != 0;
  const bool trigger = (parameters.trigger & TRIGGER_RISING) != 0;
  analog_snare_drum_.Render(sustain, trigger, parameters.accent, f0, parameters.timbre,
                            parameters.morph, parameters.harmonics, out, size);
  synthetic_snare_drum_.Render(sustain, trigger, parameters.accent, f0, parameters.timbre,
                               parameters.morph, parameters.harmonics, aux, size);
}

}  // namespace spectra
