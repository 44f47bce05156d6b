// Multirate 20-band filter bank of the vocoder. Analysis splits a 96 kHz signal into 13
// third-octave bands at 8 kHz, 6 at 32 kHz and a top band at 96 kHz (two cascaded filter
// sections per band); synthesis delays each band to line the groups up, sums the groups and
// interpolates them back to 96 kHz. State: converter histories, band filter states, the
// synthesis delay lines.
#pragma once

#include <cstddef>

#include "engines/crossmod/SampleRateConverter.h"
#include "engines/crossmod/Tables.h"

namespace crossmod {

constexpr size_t kMaxFilterBankBlock = 96;
constexpr size_t kBandSamplesSize = 392;
constexpr size_t kDelayMemorySize = 512;

struct FilterBankSection {
  float a, b;
  float x_prev, y_prev;
  float s1, s2, s3, s4;
};

struct FilterBankBand {
  int group;
  float sample_rate;
  float gain;
  FilterBankSection section[2];
  int decimation;
  float* samples;
  struct {
    float* line;
    int length;
    int write_index;
  } delay;
  int total_delay;
};

class FilterBank {
 public:
  void Init(float sample_rate);

  // size: 96 kHz samples, a multiple of 12, at most 96. Audio thread.
  void Analyze(const float* in, size_t size);
  void Synthesize(float* out, size_t size);

  FilterBankBand& band(size_t k) { return band_[k]; }
  const FilterBankBand& band(size_t k) const { return band_[k]; }
  // Samples of band k produced by a block of `size` 96 kHz samples.
  static size_t BandSize(const FilterBankBand& band, size_t size) {
    return size / static_cast<size_t>(band.decimation);
  }

 private:
  SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 3, 36> decimator_3_;
  SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, 3, 36> interpolator_3_;
  SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 4, 48> decimator_4_;
  SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, 4, 48> interpolator_4_;

  float samples_32k_[kMaxFilterBankBlock / 3];
  float samples_8k_[kMaxFilterBankBlock / 12];
  float band_samples_[kBandSamplesSize];
  float delay_memory_[kDelayMemorySize];
  FilterBankBand band_[kNumBands];
};

}  // namespace crossmod
