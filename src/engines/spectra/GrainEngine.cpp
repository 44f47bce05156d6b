/*
 * Renders two grainlet oscillators into out and aux, sums them through a high-pass into out, then
 * reuses aux for the Z oscillator and its own high-pass. Both oscillator types work alike: a
 * carrier phase wrap restarts the formant phase, and the resulting jump is measured by evaluating
 * the waveform function just before and just after the wrap. Part of the correction goes into the
 * pending sample and the rest into the one being computed. Parameters ramp across the block from
 * the values the last one ended on.
 */
#include "engines/spectra/GrainEngine.h"

#include <algorithm>
#include <cmath>

#include "engines/spectra/Polyblep.h"

namespace spectra {

void GrainletOscillator::Init() {
  carrier_phase_ = 0.0f;
  formant_phase_ = 0.0f;
  next_sample_ = 0.0f;
  carrier_frequency_ = 0.0f;
  formant_frequency_ = 0.0f;
  carrier_shape_ = 0.0f;
  carrier_bleed_ = 0.0f;
}

// Builds a window phase w whose sine is lowest at 0.75 and 1.75 and highest at 0.25 and 1.25.
// Below shape 1/3 the window is a symmetric bump, squeezed into the first 1/16 of the period at
// shape 0 and filling it near 1/3. In the middle third its peak moves from the centre towards the
// start. Above that it starts at the peak and only decays.
float GrainletOscillator::Grain(float phase, float formantPhase, float shape, float bleed) {
  const int32_t i = static_cast<int32_t>(3.0f * shape);
  const float t = static_cast<float>(i) - 3.0f * shape + 1.0f;
  float w;
  if (i <= 0) {
    w = std::min((15.0f * t * t * t + 1.0f) * phase, 1.0f) + 0.75f;
  } else if (i == 1) {
    // k is where the peak falls: 0.5 when t is 1, and 0.001 as t nears 0. The floor of 0.001 keeps
    // the division by k finite.
    const float k = 0.001f + 0.499f * t * t * t;
    w = 0.75f + (phase < k ? 0.5f * phase / k : 0.5f + 0.5f * (phase - k) / (1.0f - k));
  } else {
    const float u = 1.0f - t;
    // Example: shape 0.8333 gives u = 0.5 and a slope of about 2.31, so the window closes about 22
    // percent into the period and stays closed.
    w = std::min((14.5f * u * u * u + 0.5f) * phase + 0.25f, 0.75f);
  }
  // The window spans 0 to 2 and the bleed term is normalised to a peak of 1, so a grain stays
  // within 0.5 either way and two of them sum to at most 1. With bleed 1 the formant factor cannot
  // go negative, which lets the carrier's own pitch through.
  return 0.25f * (1.0f + Sine(w)) * (bleed + Sine(formantPhase)) / (1.0f + bleed);
}

void GrainletOscillator::Render(float carrierFrequency, float formantFrequency, float carrierShape,
                                float carrierBleed, float* out, size_t size) {
  if (size == 0) return;
  carrierFrequency = std::min(carrierFrequency, 0.125f);
  formantFrequency = std::min(formantFrequency, 0.25f);
  const float n = static_cast<float>(size);
  const float carrier_step = (carrierFrequency - carrier_frequency_) / n;
  const float formant_step = (formantFrequency - formant_frequency_) / n;
  const float shape_step = (carrierShape - carrier_shape_) / n;
  const float bleed_step = (carrierBleed - carrier_bleed_) / n;

  for (size_t i = 0; i < size; ++i) {
    carrier_frequency_ += carrier_step;
    formant_frequency_ += formant_step;
    float this_sample = next_sample_;
    float next = 0.0f;

    carrier_phase_ += carrier_frequency_;
    if (carrier_phase_ >= 1.0f) {
      carrier_phase_ -= 1.0f;
      // t is the fraction of a sample elapsed since the wrap, u the fraction before it. With
      // frequency 0.1 and a phase reaching 1.05, t and u are both 0.5, so this sample gains 0.125
      // of the jump and the next loses 0.125.
      const float t = ClampFraction(carrier_phase_ / carrier_frequency_);
      const float u = 1.0f - t;
      const float before = Grain(1.0f, formant_phase_ + u * formant_frequency_,
                                 carrier_shape_ + u * shape_step, carrier_bleed_ + u * bleed_step);
      const float after = Grain(0.0f, 0.0f, carrier_shape_ + shape_step, carrier_bleed_ + bleed_step);
      const float jump = after - before;
      this_sample += jump * t * t * 0.5f;
      next = -jump * u * u * 0.5f;
      formant_phase_ = formant_frequency_ * t;
    } else {
      formant_phase_ += formant_frequency_;
      if (formant_phase_ >= 1.0f) formant_phase_ -= 1.0f;
    }
    // Shape and bleed advance after the wrap branch because it interpolates from their values at
    // the previous sample.
    carrier_shape_ += shape_step;
    carrier_bleed_ += bleed_step;
    next += Grain(carrier_phase_, formant_phase_, carrier_shape_, carrier_bleed_);
    next_sample_ = next;
    out[i] = this_sample;
  }
  carrier_frequency_ = carrierFrequency;
  formant_frequency_ = formantFrequency;
  carrier_shape_ = carrierShape;
  carrier_bleed_ = carrierBleed;
}

void ZOscillator::Init() {
  carrier_phase_ = 0.0f;
  discontinuity_phase_ = 0.0f;
  formant_phase_ = 0.0f;
  next_sample_ = 0.0f;
  carrier_frequency_ = 0.0f;
  formant_frequency_ = 0.0f;
  carrier_shape_ = 0.0f;
  mode_ = 0.0f;
}

// The window falls from 1 to 0 as d runs from 0 to 1, so the result moves from the formant sine to
// -offset, scaled by sync. In the middle shape range the offset is the negated starting value of
// the sine, so both ends meet: shape 0.5 starts and ends near -0.69 before sync.
float ZOscillator::Z(float c, float d, float f, float shape, float mode) {
  float window = (1.0f + Sine(0.5f * d + 0.25f)) * 0.5f;
  float offset;
  float shift;
  if (shape < 0.333f) {
    offset = 1.0f;
    shift = 1.5f * shape + 0.25f;
  } else {
    shift = 0.7495f - 0.75f * (shape - 0.33f);
    offset = shape < 0.666f ? -Sine(shift) : 0.001f;
  }
  const float z = Sine(f + shift);
  float sync;
  if (mode < 0.5f) {
    // Mode 0 closes the window for the second half of the carrier period and holds sync at 1. At
    // mode 0.5 both halves are equal and sync is Sine(c + 0.25), which is where the other branch
    // takes over without a step.
    if (c >= 0.5f) window *= 2.0f * mode;
    sync = 2.0f * mode * (Sine(c + 0.25f) - 1.0f) + 1.0f;
  } else {
    sync = Sine(c + 0.5f * mode);
  }
  return (window * (offset + z) - offset) * sync;
}

void ZOscillator::Render(float carrierFrequency, float formantFrequency, float carrierShape,
                         float mode, float* out, size_t size) {
  if (size == 0) return;
  carrierFrequency = std::min(carrierFrequency, 0.125f);
  formantFrequency = std::min(formantFrequency, 0.25f);
  const float n = static_cast<float>(size);
  const float carrier_step = (carrierFrequency - carrier_frequency_) / n;
  const float formant_step = (formantFrequency - formant_frequency_) / n;
  const float shape_step = (carrierShape - carrier_shape_) / n;
  const float mode_step = (mode - mode_) / n;

  for (size_t i = 0; i < size; ++i) {
    carrier_frequency_ += carrier_step;
    formant_frequency_ += formant_step;
    float this_sample = next_sample_;
    float next = 0.0f;

    // Runs at twice the carrier, so the formant restarts at the middle and at the end of each
    // carrier period. The carrier cap of 0.125 therefore keeps this rate at or below 0.25.
    discontinuity_phase_ += 2.0f * carrier_frequency_;
    carrier_phase_ += carrier_frequency_;
    if (discontinuity_phase_ >= 1.0f) {
      discontinuity_phase_ -= 1.0f;
      const float t = ClampFraction(discontinuity_phase_ / (2.0f * carrier_frequency_));
      const float u = 1.0f - t;
      const float before = Z(carrier_phase_ < 1.0f ? 0.5f : 1.0f, 1.0f,
                             formant_phase_ + u * formant_frequency_, carrier_shape_ + u * shape_step,
                             mode_ + u * mode_step);
      const float after = Z(carrier_phase_ < 1.0f ? 0.5f : 0.0f, 0.0f, 0.0f,
                            carrier_shape_ + shape_step, mode_ + mode_step);
      const float jump = after - before;
      this_sample += jump * t * t * 0.5f;
      next = -jump * u * u * 0.5f;
      formant_phase_ = formant_frequency_ * t;
      // Derives the carrier phase from the faster one at the end of a period, so rounding cannot
      // make the two drift apart.
      if (carrier_phase_ > 1.0f) carrier_phase_ = discontinuity_phase_ * 0.5f;
    } else {
      formant_phase_ += formant_frequency_;
      if (formant_phase_ >= 1.0f) formant_phase_ -= 1.0f;
    }
    // Also covers a carrier phase of exactly 1, which the strict test above lets through.
    if (carrier_phase_ >= 1.0f) carrier_phase_ -= 1.0f;

    carrier_shape_ += shape_step;
    mode_ += mode_step;
    next += Z(carrier_phase_, discontinuity_phase_, formant_phase_, carrier_shape_, mode_);
    next_sample_ = next;
    out[i] = this_sample;
  }
  carrier_frequency_ = carrierFrequency;
  formant_frequency_ = formantFrequency;
  carrier_shape_ = carrierShape;
  mode_ = mode;
}

void GrainEngine::Init(dspkit::BufferAllocator* allocator) {
  (void)allocator;
  grainlet_[0].Init();
  grainlet_[1].Init();
  z_oscillator_.Init();
  dc_blocker_[0] = OnePoleFilter{};
  dc_blocker_[1] = OnePoleFilter{};
}

void GrainEngine::Reset() {}

void GrainEngine::Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
                         bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  if (size == 0) return;
  const float f0 = NoteFrequency(parameters.note);
  const float f1 = NoteFrequency(24.0f + 84.0f * parameters.timbre);
  // Spans two octaves either way; at harmonics 0.5 the ratio is 1 and both formants coincide.
  const float ratio = dspkit::PitchRatio(48.0f * parameters.harmonics - 24.0f);

  const float b = parameters.harmonics < 0.5f ? 1.0f - 2.0f * parameters.harmonics : 0.0f;
  // Bleed runs from 1 at harmonics 0 to none from 0.5 upwards; harmonics 0.25 gives b = 0.5 and
  // bleed 0.75.
  const float bleed = b * (2.0f - b);
  // High notes pull the grain shape towards 0.33.
  const float shape =
      0.33f + (parameters.morph - 0.33f) * std::max(1.0f - 24.0f * f0, 0.0f);

  grainlet_[0].Render(f0, f1, shape, bleed, out, size);
  // aux is scratch space here. The sum must be taken before the Z oscillator overwrites it.
  grainlet_[1].Render(f0, f1 * ratio, shape, bleed, aux, size);

  // The high-pass cutoff follows the note and sits below its fundamental, so it removes the offset
  // of the one-sided windows and little of the tone.
  const float cutoff = 0.3f * f0;
  dc_blocker_[0].SetG(TanPiShort(cutoff));
  for (size_t i = 0; i < size; ++i) {
    float hp;
    dc_blocker_[0].Step(out[i] + aux[i], &hp);
    out[i] = hp;
  }

  z_oscillator_.Render(f0, NoteFrequency(parameters.note + 96.0f * parameters.timbre),
                       parameters.morph, parameters.harmonics, aux, size);
  dc_blocker_[1].SetG(TanPiShort(cutoff));
  for (size_t i = 0; i < size; ++i) {
    float hp;
    dc_blocker_[1].Step(aux[i], &hp);
    aux[i] = hp;
  }
}

}  // namespace spectra
