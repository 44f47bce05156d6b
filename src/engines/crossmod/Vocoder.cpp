/*
 * Splits modulator and carrier into bands, scales the carrier's bands by the modulator's
 * envelopes, then sums, limits and saturates the result. Init must come first, as it clears the
 * running state and derives the per-band rates. Follower values, peaks, gains and the limiter
 * envelope carry over between Process calls, which keeps block edges smooth. Shifted gains use the
 * peaks left by the previous block, while a band's own envelope acts at once.
 */
#include "engines/crossmod/Vocoder.h"

#include <cmath>

#include "engines/dspkit/Dsp.h"

namespace crossmod {

void Vocoder::Init(float sample_rate) {
  modulator_filter_bank_.Init(sample_rate);
  carrier_filter_bank_.Init(sample_rate);
  release_ = 0.5f;
  formant_shift_ = 0.5f;
  for (size_t k = 0; k < kNumBands; ++k) {
    previous_gains_[k] = {0.0f, 0.0f};
    gains_[k] = {0.0f, 0.0f};
    follower_[k] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // The banks must be initialised by now, since dividing by the band's rate makes the
    // coefficient per sample.
    band_scale_[k] = static_cast<float>(std::pow(1.2599, static_cast<double>(k))) /
                     modulator_filter_bank_.band(k).sample_rate;
  }
  for (float& e : envelope_) {
    e = 0.0f;
  }
  limiter_envelope_ = 0.0f;
}

void Vocoder::Process(const float* modulator, const float* carrier, float* out, size_t size) {
  size = size < kMaxFilterBankBlock ? size : kMaxFilterBankBlock;
  // With size 40, 36 samples are processed and the last 4 are zeroed at the end.
  const size_t tail = size % 12;
  size -= tail;

  modulator_filter_bank_.Analyze(modulator, size);
  carrier_filter_bank_.Analyze(carrier, size);

  // Followers.
  const float release = dspkit::Clamp(release_, 0.0f, 1.0f);
  // Release 0, 0.5 and 1 give 80, 10 and 1.25.
  const float base = dspkit::PitchRatio(-72.0f * release) * 80.0f;
  const float freeze = release > 0.995f ? 1.0f : 0.0f;
  for (size_t k = 0; k < kNumBands; ++k) {
    const float c = base * band_scale_[k];
    follower_[k].attack = 2.0f * c;
    follower_[k].decay = 0.5f * c;
    follower_[k].freeze = freeze;
  }

  // Formant shift: band j takes the envelope peak of band j * step (interpolated).
  const float formant_shift = dspkit::Clamp(formant_shift_, 0.0f, 1.0f);
  // s is 0 at the centre setting and 1 at either end, rising fast: a shift of 0.25 already gives
  // 0.9375.
  const float d = std::fabs(formant_shift - 0.5f);
  const float u = 2.0f * d * (2.0f - 2.0f * d);
  const float s = u * (2.0f - u);
  // Shift 0, 0.5 and 1 give steps of 4, 1 and 0.25.
  const float step = dspkit::PitchRatio(-48.0f * formant_shift) * 4.0f;
  for (size_t j = 0; j < kNumBands; ++j) {
    const float x = static_cast<float>(j) * step;
    // Staying below 19 keeps i + 1 on the last band; positions beyond it fade with distance below.
    const float xc = dspkit::Clamp(x, 0.0f, 18.9999f);
    const size_t i = static_cast<size_t>(xc);
    float p = follower_[i].peak + (follower_[i + 1].peak - follower_[i].peak) * (xc - static_cast<float>(i));
    if (x >= 18.9999f) {
      p /= (x - 18.9999f + 1.0f);
    }
    gains_[j].shifted = s * p;
    gains_[j].own = 1.0f - s;
  }

  for (size_t k = 0; k < kNumBands; ++k) {
    Follower& f = follower_[k];
    const float attack = f.freeze != 0.0f ? 0.0f : f.attack;
    const float decay = f.freeze != 0.0f ? 0.0f : f.decay;

    const FilterBankBand& m_band = modulator_filter_bank_.band(k);
    const size_t n = FilterBank::BandSize(m_band, size);
    float value = f.value;
    float block_max = 0.0f;
    for (size_t i = 0; i < n; ++i) {
      const float e = std::fabs(4.472136f * m_band.samples[i]) - value;
      value += e * (e > 0.0f ? attack : decay);
      envelope_[i] = value;
      block_max = value > block_max ? value : block_max;
    }
    f.value = value;
    f.peak += (block_max - f.peak) * (block_max > f.peak ? 0.5f : 0.1f);

    FilterBankBand& c_band = carrier_filter_bank_.band(k);
    float shifted = previous_gains_[k].shifted;
    float own = previous_gains_[k].own;
    // An empty band gets zero steps instead of a division by zero.
    const float inv_n = n ? 1.0f / static_cast<float>(n) : 0.0f;
    const float shifted_step = (gains_[k].shifted - shifted) * inv_n;
    const float own_step = (gains_[k].own - own) * inv_n;
    for (size_t i = 0; i < n; ++i) {
      c_band.samples[i] *= envelope_[i] * own + shifted;
      shifted += shifted_step;
      own += own_step;
    }
    // Storing the target itself stops rounding in the ramp from building up.
    previous_gains_[k] = gains_[k];
  }

  carrier_filter_bank_.Synthesize(out, size);

  // Peak limiter and soft saturation.
  for (size_t i = 0; i < size; ++i) {
    const float x = 1.4f * out[i];
    const float magnitude = std::fabs(x);
    // Rises over about 20 samples and falls over about 50,000, roughly half a second at 96 kHz.
    limiter_envelope_ += (magnitude - limiter_envelope_) * (magnitude > limiter_envelope_ ? 0.05f : 0.00002f);
    const float g = limiter_envelope_ > 1.0f ? 1.0f / limiter_envelope_ : 1.0f;
    out[i] = dspkit::SoftSaturate(0.8f * g * x);
  }
  for (size_t i = size; i < size + tail; ++i) {
    out[i] = 0.0f;
  }
}

}  // namespace crossmod
