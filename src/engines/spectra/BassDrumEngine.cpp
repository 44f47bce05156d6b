/*
 * Renders two independent drums from one set of controls, the analog one into out and the
 * synthetic one into aux. A rising trigger loads sample counters and envelopes, which the
 * per-sample loops then run down across as many blocks as they need. With the trigger unpatched,
 * both switch to a steady oscillator whose gain ramps to a level set by accent and decay. The
 * overdrive works in place on out, so it must follow the analog drum's render. Filter, phase and
 * envelope state carries over from block to block.
 */
#include "engines/spectra/BassDrumEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/Random.h"
#include "engines/spectra/EngineMath.h"

namespace spectra {
namespace {

using dspkit::Clamp;

// Negative excursions squeezed into a soft curve of at most 0.7.
float SoftNegative(float x) {
  // The curve is continuous at zero, and -0.5 becomes -0.35. Positive input passes unchanged.
  return x < 0.0f ? 0.7f * 2.0f * x / (std::fabs(2.0f * x) + 1.0f) : x;
}

}  // namespace

void AnalogBassDrum::Init() {
  pulse_remaining_samples_ = 0;
  fm_pulse_remaining_samples_ = 0;
  pulse_ = pulse_height_ = pulse_lp_ = fm_pulse_lp_ = 0.0f;
  retrig_pulse_ = lp_out_ = tone_lp_ = sustain_gain_ = 0.0f;
  resonator_ = dspkit::StateVariableFilter{};
  phase_ = 0.0f;
}

void AnalogBassDrum::Render(bool sustain, bool trigger, float accent, float f0, float tone,
                            float decay, float attackFmAmount, float selfFmAmount, float* out,
                            size_t size) {
  if (size == 0) return;
  const float q = 1500.0f * dspkit::PitchRatio(80.0f * decay);
  // Capping the coefficient at 1 keeps the one-pole tone filter from overshooting at high pitch or
  // tone.
  const float tone_coefficient = std::min(4.0f * f0 * dspkit::PitchRatio(108.0f * tone), 1.0f);
  if (trigger) {
    pulse_remaining_samples_ = 48;
    fm_pulse_remaining_samples_ = 288;
    pulse_height_ = 3.0f + 7.0f * accent;
    // Clearing the fed-back low-pass output makes the self FM start from the same point on every
    // hit.
    lp_out_ = 0.0f;
  }
  const float sustain_step = (accent * decay - sustain_gain_) / static_cast<float>(size);

  for (size_t i = 0; i < size; ++i) {
    // Excitation pulse, then its high-passed and softly clipped form.
    if (pulse_remaining_samples_ > 0) {
      --pulse_remaining_samples_;
      // With accent 1 the pulse holds 10 for 47 samples, drops to 9 on the 48th, then decays
      // exponentially from there.
      pulse_ = pulse_remaining_samples_ == 0 ? pulse_height_ - 1.0f : pulse_height_;
    } else {
      pulse_ *= 0.8958333f;
    }
    const float p = sustain ? 0.0f : pulse_;
    pulse_lp_ += 0.20833334f * (p - pulse_lp_);
    // Subtracting the low-passed pulse leaves its edges; the 0.044 term lets a little of the flat
    // part through.
    const float s = SoftNegative(p - pulse_lp_ + 0.044f * p);

    // Attack FM pulse ending in a small negative retrigger kick.
    float fm_target = 0.0f;
    if (fm_pulse_remaining_samples_ > 0) {
      --fm_pulse_remaining_samples_;
      // The kick appears on the last sample of the FM pulse. The filter input subtracts 0.2 of it,
      // so -0.8 enters as +0.16 and fades slowly.
      retrig_pulse_ = fm_pulse_remaining_samples_ == 0 ? -0.8f : 0.0f;
      fm_target = 1.0f;
    } else {
      retrig_pulse_ *= 0.9995833f;
    }
    if (sustain) fm_target = 0.0f;
    fm_pulse_lp_ += 0.20833334f * (fm_target - fm_pulse_lp_);

    // Uses the low-pass output of the previous sample, which breaks the feedback loop. The result
    // stays above -0.7, so adding 0.7 below means that a positive self FM amount can only raise
    // the pitch.
    const float v = SoftNegative(10.0f * lp_out_ - 1.0f);
    const float fm_multiplier =
        1.0f + attackFmAmount * 1.7f * fm_pulse_lp_ + selfFmAmount * 0.08f * (v + 0.7f);
    // The upper limit keeps the tangent in the filter tuning well away from its pole at 0.5.
    const float f = Clamp(f0 * fm_multiplier, 0.0f, 0.4f);

    float bp;
    float lp;
    if (sustain) {
      // In sustain the resonator is bypassed: a sine stands in for its band-pass output and a
      // quarter-turn-ahead copy for its low-pass output, so self FM still has a signal to work
      // from.
      sustain_gain_ += sustain_step;
      phase_ += f;
      if (phase_ >= 1.0f) phase_ -= 1.0f;
      bp = sustain_gain_ * Sine(phase_);
      lp = sustain_gain_ * Sine(phase_ + 0.25f);
    } else {
      // Damping is the inverse of 1 + q * f, so resonance grows with frequency and the ring time
      // in samples stays roughly the same across pitches.
      SetFilter(resonator_, TanPiShort(f), 1.0f / (1.0f + q * f));
      // Dividing by f0 drives low notes harder. It uses f0 rather than the modulated f, so FM does
      // not alter the strike level; f0 must be above zero.
      const float x = (s - 0.2f * retrig_pulse_) * 0.001f / f0;
      const FilterOutputs y = FilterStep(resonator_, x);
      bp = y.bp;
      lp = y.lp;
    }
    const float y = bp + s * (tone + 0.25f) * 0.08f;
    tone_lp_ += tone_coefficient * (y - tone_lp_);
    out[i] = tone_lp_;
    lp_out_ = lp;
  }
  if (sustain) sustain_gain_ = accent * decay;
}

void SyntheticBassDrum::Init() {
  frequency_ = phase_ = phase_noise_ = fm_ = fm_lp_ = 0.0f;
  body_envelope_ = body_envelope_lp_ = transient_envelope_ = transient_envelope_lp_ = 0.0f;
  sustain_gain_ = tone_lp_ = click_envelope_ = click_lp_ = 0.0f;
  // Fixed band-pass near 0.104 cycles per sample, Q = 2.
  click_resonator_ = dspkit::StateVariableFilter{};
  // These three values belong together: h_ is 1 / (1 + r_ * g_ + g_ * g_), here 1 / (1 + 0.1697 +
  // 0.1152) = 0.7783. Changing one of the others means recomputing it.
  click_resonator_.g_ = 0.33935836f;
  click_resonator_.r_ = 0.5f;
  click_resonator_.h_ = 0.7783051f;
  noise_lp_ = noise_lp2_ = 0.0f;
  pulse_remaining_samples_ = 0;
  phase_hold_samples_ = 0;
}

// Blends a rounded triangle with a sine; dirt 0 gives the pure sine and dirt 1 the pure triangle.
// The sine is shifted by 0.75 so that both start at -1, cross zero at phase 0.25 and peak at 0.5,
// and therefore never cancel in the blend.
float SyntheticBassDrum::Body(float phase, float dirt) {
  const float p = Frac(phase);
  const float t = 4.0f * (p < 0.5f ? p : 1.0f - p) - 1.0f;
  const float triangle = 2.0f * t / (std::fabs(t) + 1.0f);
  const float sine = Sine(p + 0.75f);
  return triangle + (1.0f - dirt) * (sine - triangle);
}

void SyntheticBassDrum::Render(bool sustain, bool trigger, float accent, float f0, float tone,
                               float decay, float dirtiness, float fmEnvelopeAmount,
                               float fmEnvelopeDecay, float* out, size_t size) {
  if (size == 0) return;
  // Dirt fades out as pitch rises and is gone from f0 = 0.125 upwards.
  const float dirt = dirtiness * std::max(1.0f - 8.0f * f0, 0.0f);
  const float tone_coefficient = std::min(4.0f * f0 * dspkit::PitchRatio(108.0f * tone), 1.0f);
  if (trigger) {
    fm_ = 1.0f;
    body_envelope_ = transient_envelope_ = 0.3f + 0.7f * accent;
    pulse_remaining_samples_ = 48;
    phase_hold_samples_ = 62;
  }
  const float n = static_cast<float>(size);
  const float frequency_step = (f0 - frequency_) / n;

  if (sustain) {
    const float sustain_target = accent * decay * decay;
    const float sustain_step = (sustain_target - sustain_gain_) / n;
    for (size_t i = 0; i < size; ++i) {
      sustain_gain_ += sustain_step;
      phase_noise_ += 0.002f * (dspkit::Random::NextFloat() - 0.5f - phase_noise_);
      frequency_ += frequency_step;
      phase_ += frequency_;
      if (phase_ >= 1.0f) phase_ -= 1.0f;
      const float body = (Body(phase_ + dirt * phase_noise_, dirt) - 0.6f) * sustain_gain_;
      // The 0.6 offset makes the saturation lopsided: at gain 1 the body spans -1.6 to 0.4, which
      // the curve maps to about -1.33 and 0.5. Adding 0.3 of the gain partly recentres it.
      const float y = -(3.0f * body / (std::fabs(body) + 2.0f) + 0.3f * sustain_gain_);
      tone_lp_ += tone_coefficient * (y - tone_lp_);
      out[i] = tone_lp_;
    }
    sustain_gain_ = sustain_target;
    return;
  }

  // The pitch envelope's time constant runs from 384 samples at fmEnvelopeDecay 0 to 1920 at 1.
  const float fm_decay = 1.0f - 1.0f / (384.0f * (1.0f + 4.0f * fmEnvelopeDecay * fmEnvelopeDecay));
  const float body_decay = 1.0f - 0.0010416667f * dspkit::PitchRatio(-60.0f * decay * decay);
  for (size_t i = 0; i < size; ++i) {
    phase_noise_ += 0.002f * (dspkit::Random::NextFloat() - 0.5f - phase_noise_);

    // The body starts at a zero crossing: the phase is held for 62 samples after a trigger.
    if (phase_hold_samples_ > 0) {
      --phase_hold_samples_;
      phase_ = 0.25f;
    } else {
      // The pitch envelope decays only once the hold is over. Meanwhile its smoothed copy has
      // risen almost to 1, so the sweep starts from nearly full depth.
      fm_ *= fm_decay;
      frequency_ += frequency_step;
      const float f = std::min(frequency_ * (1.0f + 3.5f * fmEnvelopeAmount * fm_lp_), 0.5f);
      phase_ += f;
      if (phase_ >= 1.0f) phase_ -= 1.0f;
    }

    float click_target = 1.0f;
    if (pulse_remaining_samples_ > 0) {
      --pulse_remaining_samples_;
      // The target rests at 1, so a trigger makes the click by pulling it to 0 for 47 samples and
      // then releasing it. The envelopes also wait for this pulse to end before they decay.
      click_target = pulse_remaining_samples_ == 0 ? 1.0f : 0.0f;
    } else {
      body_envelope_ *= body_decay;
      transient_envelope_ *= 0.99583334f;
    }
    body_envelope_lp_ += 0.1f * (body_envelope_ - body_envelope_lp_);
    transient_envelope_lp_ += 0.1f * (transient_envelope_ - transient_envelope_lp_);
    fm_lp_ += 0.1f * (fm_ - fm_lp_);

    const float body = (Body(phase_ + dirt * phase_noise_, dirt) - 0.6f) * body_envelope_lp_;

    click_envelope_ += (click_target > click_envelope_ ? 0.5f : 0.1f) * (click_target - click_envelope_);
    click_lp_ += 0.04f * (click_envelope_ - click_lp_);
    const float c = FilterStep(click_resonator_, click_envelope_ - click_lp_).lp;

    noise_lp_ += 0.05f * (dspkit::Random::NextFloat() - noise_lp_);
    noise_lp2_ += 0.005f * (noise_lp_ - noise_lp2_);
    // The difference of the two low-passes is a band of noise with the random source's constant
    // offset removed.
    const float transient = c + noise_lp_ - noise_lp2_;

    const float y = -(3.0f * body / (std::fabs(body) + 2.0f) + 0.3f * body_envelope_lp_) -
                    tone * transient_envelope_lp_ * transient;
    tone_lp_ += tone_coefficient * (y - tone_lp_);
    out[i] = tone_lp_;
  }
}

void BassDrumEngine::Init(dspkit::BufferAllocator* allocator) {
  (void)allocator;
  analog_bass_drum_.Init();
  synthetic_bass_drum_.Init();
  drive_ = 0.0f;
  makeup_ = 0.0f;
}

// Ringing filters, envelopes and gains are kept; only Init clears them.
void BassDrumEngine::Reset() {}

void BassDrumEngine::Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
                            bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  if (size == 0) return;
  const float h = parameters.harmonics;
  const float f0 = NoteFrequency(parameters.note);
  const bool sustain = (parameters.trigger & TRIGGER_UNPATCHED) != 0;
  const bool trigger = (parameters.trigger & TRIGGER_RISING) != 0;
  const float accent = parameters.accent;

  // The first quarter of harmonics brings in attack FM and the second adds self FM: at 0.375 they
  // are 1 and 0.5.
  analog_bass_drum_.Render(sustain, trigger, accent, f0, parameters.timbre, parameters.morph,
                           std::min(4.0f * h, 1.0f), Clamp(4.0f * h - 1.0f, 0.0f, 1.0f), out, size);

  // Gain-compensated overdrive; extra drive above harmonics 0.5, none for high notes.
  const float d = 0.5f + 0.5f * std::max(2.0f * h - 1.0f, 0.0f) * std::max(1.0f - 16.0f * f0, 0.0f);
  const float d3 = d * d * d;
  // Drive runs from 0.375 at d = 0.5 to 24 at d = 1, with the seventh power holding most of the
  // rise back for the top of the range.
  const float drive_target = 0.5f * d - 0.5f * d3 + 24.0f * d3 * d3 * d;
  const float c = 0.33f + d * (2.0f - d) * (drive_target - 0.33f);
  const float makeup_target = 1.0f / dspkit::SoftSaturateBounded(c);
  const float n = static_cast<float>(size);
  const float drive_step = (drive_target - drive_) / n;
  const float makeup_step = (makeup_target - makeup_) / n;
  for (size_t i = 0; i < size; ++i) {
    drive_ += drive_step;
    makeup_ += makeup_step;
    out[i] = makeup_ * dspkit::SoftSaturateBounded(drive_ * out[i]);
  }
  drive_ = drive_target;
  makeup_ = makeup_target;

  const float morph = parameters.morph;
  // Sustain has no pitch envelope, so harmonics controls dirt there. In triggered mode dirt
  // instead falls from 0.4 to 0.15 as morph lengthens the decay.
  synthetic_bass_drum_.Render(sustain, trigger, accent, f0, parameters.timbre, morph,
                              sustain ? h : 0.4f - 0.25f * morph * morph, std::min(2.0f * h, 1.0f),
                              std::max(2.0f * h - 1.0f, 0.0f), aux, size);
}

}  // namespace spectra
