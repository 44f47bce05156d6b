/*
 * Turns the controls into per-block targets, then ramps pitch, depth and feedback linearly from
 * the previous block's values so that changes do not step. Four times per output sample it runs
 * modulator, carrier and sub in that order, since each feeds the next and the smoothed carrier
 * returns to the modulator. The decimation kernel then reduces the four results to one. Phases,
 * ramps and filter sums persist between Render calls, so blocks must be rendered in sequence.
 */
#include "engines/spectra/FmEngine.h"

#include <algorithm>

#include "engines/spectra/EngineMath.h"
#include "engines/spectra/Tables.h"

namespace spectra {
namespace {

constexpr float kPhaseScale = 4294967296.0f;

// A float held in the u32 range before truncation.
uint32_t ToPhase(float x) {
  // The negated test also catches NaN, and the cap is the largest float below 2^32. Converting a
  // value outside the uint32_t range is undefined behaviour.
  if (!(x > 0.0f)) return 0u;
  if (x >= 4294967040.0f) return 4294967040u;
  return static_cast<uint32_t>(x);
}

// x cycles as a 32-bit phase offset; exact for x down to -32 cycles.
uint32_t PhaseOffset(float x) {
  // The 32 added cycles lift negative offsets above zero and vanish when the multiply by 64 wraps.
  // For x = 0.25, 32.25 times 2^26 times 64 leaves 0.25 times 2^32, a quarter turn.
  return ToPhase((x + 32.0f) * 67108864.0f) * 64u;
}

}  // namespace

const float lut_4x_downsampler_fir[4] = {0.024424150f, 0.092973150f, 0.16712938f, 0.21547332f};

void FMEngine::Init(dspkit::BufferAllocator* allocator) {
  (void)allocator;
  carrier_phase_ = 0;
  modulator_phase_ = 0;
  sub_phase_ = 0;
  carrier_frequency_ = 0.0011488890f;
  modulator_frequency_ = 0.0011488890f;
  amount_ = 0.0f;
  feedback_ = 0.0f;
  previous_sample_ = 0.0f;
}

void FMEngine::Reset() {}

void FMEngine::Render(const EngineParameters& parameters, float* out, float* aux, size_t size,
                      bool* alreadyEnveloped) {
  (void)alreadyEnveloped;
  if (size == 0) return;

  // Ratio from the quantiser table; harmonics 1 reads the last run (36 semitones).
  const float p = dspkit::Clamp(parameters.harmonics, 0.0f, 1.0f) * 128.0f;
  // Index 128 also reads entry 129 through i + 1, so the table needs at least 130 entries.
  const int32_t i = std::clamp(static_cast<int32_t>(p), 0, 128);
  const float q = lut_fm_frequency_quantizer[i] +
                  (lut_fm_frequency_quantizer[i + 1] - lut_fm_frequency_quantizer[i]) *
                      (p - static_cast<float>(i));

  // Two octaves down: four sub-steps per output sample.
  const float carrier_note = parameters.note - 24.0f;
  const float modulator_note = carrier_note + q;

  const float carrier_target = NoteFrequency(carrier_note);
  const float modulator_target = dspkit::Clamp(NoteFrequency(modulator_note), 0.0f, 0.5f);
  // Depth fades for high modulators: full up to note 72, a quarter at 92 (0.5 squared) and none
  // from 112.
  const float taming = dspkit::Clamp(1.0f - (modulator_note - 72.0f) * 0.025f, 0.0f, 1.0f);
  const float amount_target = 2.0f * parameters.timbre * parameters.timbre * taming * taming;
  const float feedback_target = 2.0f * parameters.morph - 1.0f;

  const float n = static_cast<float>(size);
  const float carrier_step = (carrier_target - carrier_frequency_) / n;
  const float modulator_step = (modulator_target - modulator_frequency_) / n;
  const float amount_step = (amount_target - amount_) / n;
  const float feedback_step = (feedback_target - feedback_) / n;

  const float c0 = lut_4x_downsampler_fir[0];
  const float c1 = lut_4x_downsampler_fir[1];
  const float c2 = lut_4x_downsampler_fir[2];
  const float c3 = lut_4x_downsampler_fir[3];

  for (size_t s = 0; s < size; ++s) {
    carrier_frequency_ += carrier_step;
    modulator_frequency_ += modulator_step;
    amount_ += amount_step;
    feedback_ += feedback_step;

    // Morph 0.5 gives feedback 0 and neither path. With morph in 0 to 1 this is at most 0.5, so
    // the modulator's rate factor stays between 0.5 and 1.5 and its phase keeps moving forwards.
    const float fb_neg = feedback_ < 0.0f ? 0.5f * feedback_ * feedback_ : 0.0f;
    const float fb_pos = feedback_ > 0.0f ? 0.25f * feedback_ * feedback_ : 0.0f;
    const uint32_t carrier_increment = ToPhase(carrier_frequency_ * kPhaseScale);
    const float modulator_increment = modulator_frequency_ * kPhaseScale;

    float carrier[4];
    float sub[4];
    for (int k = 0; k < 4; ++k) {
      modulator_phase_ += ToPhase(modulator_increment * (1.0f + fb_neg * previous_sample_));
      const float modulator =
          SineOfPhase(modulator_phase_ + PhaseOffset(fb_pos * previous_sample_));
      carrier_phase_ += carrier_increment;
      carrier[k] = SineOfPhase(carrier_phase_ + PhaseOffset(modulator * amount_));
      sub_phase_ += carrier_increment >> 1;
      sub[k] = SineOfPhase(sub_phase_ + PhaseOffset(carrier[k] * amount_ * 0.25f));
      previous_sample_ += 0.05f * (carrier[k] - previous_sample_);
    }

    // The previous four sub-samples were already weighted c0 to c3; this adds the current four
    // with c3 to c0. The state must be read here before the next line replaces it.
    out[s] = carrier_fir_state_ + c3 * carrier[0] + c2 * carrier[1] + c1 * carrier[2] + c0 * carrier[3];
    carrier_fir_state_ = c0 * carrier[0] + c1 * carrier[1] + c2 * carrier[2] + c3 * carrier[3];
    aux[s] = sub_fir_state_ + c3 * sub[0] + c2 * sub[1] + c1 * sub[2] + c0 * sub[3];
    sub_fir_state_ = c0 * sub[0] + c1 * sub[1] + c2 * sub[2] + c3 * sub[3];
  }

  // The block ends exactly on the targets.
  carrier_frequency_ = carrier_target;
  modulator_frequency_ = modulator_target;
  amount_ = amount_target;
  feedback_ = feedback_target;
}

}  // namespace spectra
