// 20-band channel vocoder: envelope followers on the modulator's bands set the gains of the
// carrier's bands (optionally formant-shifted across bands), the carrier bank resynthesises,
// and a peak limiter with a soft saturator bounds the output. Full-scale floats at 96 kHz.
#pragma once

#include <cstddef>

#include "engines/crossmod/FilterBank.h"

namespace crossmod {

class Vocoder {
 public:
  void Init(float sample_rate);

  // size: a multiple of 12, at most 96 (a tail beyond the last multiple of 12 is silent).
  // `out` may be the carrier buffer. Audio thread.
  void Process(const float* modulator, const float* carrier, float* out, size_t size);

  void set_release(float release) { release_ = release; }
  void set_formant_shift(float formant_shift) { formant_shift_ = formant_shift; }

  struct BandGain {
    float shifted;
    float own;
  };
  struct Follower {
    float attack;
    float decay;
    float value;
    float peak;
    float freeze;
  };
  const Follower& follower(size_t k) const { return follower_[k]; }
  const BandGain& gain(size_t k) const { return gains_[k]; }

 private:
  float release_;
  float formant_shift_;
  BandGain previous_gains_[kNumBands];
  BandGain gains_[kNumBands];
  float envelope_[kMaxFilterBankBlock];
  FilterBank modulator_filter_bank_;
  FilterBank carrier_filter_bank_;
  float limiter_envelope_;
  Follower follower_[kNumBands];
  float band_scale_[kNumBands];  // 1.2599^k / band rate
};

}  // namespace crossmod
