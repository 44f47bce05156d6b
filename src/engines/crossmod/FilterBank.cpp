/*
 * Splits a signal into bands at three sample rates and adds them back together in time with each
 * other. Analysis decimates the input by 3 and then by 4, and filters each band at the rate of its
 * group into the band's own samples. Synthesis passes those samples through delay lines and sums
 * them from the lowest rate up, interpolating to the next rate after each group. Init must come
 * first, as it loads the coefficients and shares out the sample and delay memory. Both directions
 * use the same intermediate buffers, so synthesis overwrites what analysis left there.
 */
#include "engines/crossmod/FilterBank.h"

#include "engines/crossmod/Lanes.h"

namespace crossmod {

namespace {

// Passed as a template argument, so the choice of branch in ProcessSection is fixed for each
// instance.
enum SectionForm { FORM_LOW_PASS, FORM_BAND_PASS, FORM_HIGH_PASS };

// One step of a section (FilterBankSection, or LaneSection for four bands side by side).
template <SectionForm form, class Section, class V>
inline V ProcessSection(Section& s, V x) {
  // A section is two second-order stages in a row: s1 and s3 hold the state of the first, s2 and
  // s4 that of the second, and y passes between them. In each stage the first state is advanced
  // before the second uses it, so the order of these lines is part of the filter.
  const V a = s.a;
  const V b = s.b;
  if (form == FORM_LOW_PASS) {
    s.s1 += a * s.s3;
    // With a constant input s3 settles at 0, which needs y = x, so the low-pass form has a gain of
    // 1 at zero frequency.
    const V y = a * s.s1;
    s.s3 += x - b * s.s3 - y;
    s.s2 += a * s.s4;
    const V out = a * s.s2;
    s.s4 += y - b * s.s4 - out;
    return out;
  } else if (form == FORM_BAND_PASS) {
    s.s1 += a * s.s3;
    // Adding the previous input to the current one cancels a signal that changes sign every
    // sample, and a constant input settles with s3 at 0, so y vanishes at both ends of the
    // spectrum. y_prev does the same for the second stage, which is why both are saved only after
    // use.
    s.s3 = s.x_prev + s.s3 + x - b * s.s3 - a * s.s1;
    const V y = b * s.s3;
    s.s2 += a * s.s4;
    const V t = y - b * s.s4 - a * s.s2;
    s.s4 = s.y_prev + s.s4 + t;
    const V out = b * s.s4;
    s.y_prev = y;
    s.x_prev = x;
    return out;
  } else {
    s.s1 += a * s.s3;
    s.s3 += x - b * s.s3 - a * s.s1;
    // Computed from the states just updated: a constant input ends with a * s1 = x and s3 = 0, so
    // y falls to 0.
    const V y = x - a * s.s1 - b * s.s3;
    s.s2 += a * s.s4;
    s.s4 += y - b * s.s4 - a * s.s2;
    return y - a * s.s2 - b * s.s4;
  }
}

template <SectionForm form>
void FilterBand(FilterBankBand& band, const float* in, size_t n) {
  // These are the band's two sections, not the states of the same name inside a section. The gain
  // is applied once, after both.
  FilterBankSection& s1 = band.section[0];
  FilterBankSection& s2 = band.section[1];
  const float gain = band.gain;
  float* out = band.samples;
  for (size_t i = 0; i < n; ++i) {
    const float y = ProcessSection<form>(s1, in[i]);
    out[i] = ProcessSection<form>(s2, y) * gain;
  }
}

// The sections of up to four bands in lanes (unused lanes run on zero coefficients).
struct LaneSection {
  Lanes a, b, x_prev, y_prev, s1, s2, s3, s4;
};

constexpr size_t kLanes = 4;

// The fields of a section and their lanes, the two coefficients first.
constexpr size_t kCoefficients = 2;
// This list and the next must keep the same order, as one index pairs a section field with its
// lane field. The coefficients stay in front so that the write-back can skip them.
constexpr float FilterBankSection::*kSectionFields[] = {
    &FilterBankSection::a,  &FilterBankSection::b,  &FilterBankSection::x_prev, &FilterBankSection::y_prev,
    &FilterBankSection::s1, &FilterBankSection::s2, &FilterBankSection::s3,     &FilterBankSection::s4,
};
constexpr Lanes LaneSection::*kLaneFields[] = {
    &LaneSection::a,  &LaneSection::b,  &LaneSection::x_prev, &LaneSection::y_prev,
    &LaneSection::s1, &LaneSection::s2, &LaneSection::s3,     &LaneSection::s4,
};
constexpr size_t kFields = sizeof(kSectionFields) / sizeof(kSectionFields[0]);

// Band-pass bands of one group (same input, same count) filtered side by side; each lane does
// what FilterBand does for its band.
void FilterBandPassLanes(FilterBankBand* const* bands, size_t count, const float* in, size_t n) {
  LaneSection lanes[2];
  for (int s = 0; s < 2; ++s) {
    // Starting from zero leaves the lanes from count up with zero coefficients, so their output is
    // 0, and the loops over count never copy them back.
    float fields[kFields][kLanes] = {};
    for (size_t l = 0; l < count; ++l) {
#pragma GCC unroll 8
      for (size_t k = 0; k < kFields; ++k) {
        fields[k][l] = bands[l]->section[s].*kSectionFields[k];
      }
    }
#pragma GCC unroll 8
    for (size_t k = 0; k < kFields; ++k) {
      lanes[s].*kLaneFields[k] = LoadLanes(fields[k]);
    }
  }
  float values[kLanes] = {};
  for (size_t l = 0; l < count; ++l) {
    values[l] = bands[l]->gain;
  }
  const Lanes gain = LoadLanes(values);
  for (size_t i = 0; i < n; ++i) {
    // Spreads the one input sample over all lanes, since the bands of a batch share their source.
    const Lanes x = Lanes(0.0f) + in[i];
    const Lanes y = ProcessSection<FORM_BAND_PASS>(lanes[0], x);
    StoreLanes(values, ProcessSection<FORM_BAND_PASS>(lanes[1], y) * gain);
    for (size_t l = 0; l < count; ++l) {
      bands[l]->samples[i] = values[l];
    }
  }
  for (int s = 0; s < 2; ++s) {
    float fields[kFields][kLanes];
#pragma GCC unroll 8
    // Filtering changes only the states, so the rows of the coefficients are neither filled nor
    // read here.
    for (size_t k = kCoefficients; k < kFields; ++k) {
      StoreLanes(fields[k], lanes[s].*kLaneFields[k]);
    }
    for (size_t l = 0; l < count; ++l) {
#pragma GCC unroll 8
      for (size_t k = kCoefficients; k < kFields; ++k) {
        bands[l]->section[s].*kSectionFields[k] = fields[k][l];
      }
    }
  }
}

}  // namespace

void FilterBank::Init(float sample_rate) {
  decimator_3_.Init();
  interpolator_3_.Init();
  decimator_4_.Init();
  interpolator_4_.Init();
  for (float& s : samples_32k_) {
    s = 0.0f;
  }
  for (float& s : samples_8k_) {
    s = 0.0f;
  }
  for (float& s : band_samples_) {
    s = 0.0f;
  }

  int max_delay = 0;
  size_t sample_offset = 0;
  for (size_t k = 0; k < kNumBands; ++k) {
    // A record holds the decimation, the delay in samples at the band's own rate, the gain, then a
    // and b of each section: entries 3 and 4 for the first, 5 and 6 for the second.
    const float* record = filter_bank_table[k];
    FilterBankBand& band = band_[k];
    band.decimation = static_cast<int>(record[0]);
    band.group = band.decimation == 12 ? 0 : (band.decimation == 3 ? 1 : 2);
    band.sample_rate = sample_rate / static_cast<float>(band.decimation);
    band.gain = record[2];
    band.total_delay = static_cast<int>(record[1]) * band.decimation;
    for (int s = 0; s < 2; ++s) {
      FilterBankSection& section = band.section[s];
      section.a = record[3 + 2 * s];
      section.b = record[4 + 2 * s];
      section.x_prev = section.y_prev = 0.0f;
      section.s1 = section.s2 = section.s3 = section.s4 = 0.0f;
    }
    band.samples = &band_samples_[sample_offset];
    // Each band gets room for the largest block at its own rate; a longer block would run into the
    // samples of the next band.
    sample_offset += kMaxFilterBankBlock / static_cast<size_t>(band.decimation);
    if (band.total_delay > max_delay) {
      max_delay = band.total_delay;
    }
  }

  // Synthesis delays line every band up with the slowest one, up to 256 samples at 96 kHz.
  const int compensated = max_delay < 256 ? max_delay : 256;
  size_t delay_offset = 0;
  for (size_t k = 0; k < kNumBands; ++k) {
    FilterBankBand& band = band_[k];
    const int converter_delay = band.group == 0 ? 144 : (band.group == 1 ? 24 : 0);
    // Counted in samples at the full rate. With 256 to reach, a band of decimation 12 and total
    // delay 60 has 256 - 60 - 144 - 6 = 46 left, which gives 46 / 12 + 1 = 4 entries, a delay of 3
    // band samples. A negative remainder becomes 0 and gives one entry, no delay.
    int remaining = compensated - band.total_delay - converter_delay - band.decimation / 2;
    remaining = remaining > 0 ? remaining : 0;
    int length = remaining / band.decimation + 1;
    // Holds back one entry for each band still to come, so a long line early on cannot use up the
    // memory of the later ones.
    const int free_space = static_cast<int>(kDelayMemorySize - delay_offset) - static_cast<int>(kNumBands - 1 - k);
    length = length < free_space ? length : free_space;
    band.delay.line = &delay_memory_[delay_offset];
    band.delay.length = length;
    band.delay.write_index = 0;
    for (int i = 0; i < length; ++i) {
      band.delay.line[i] = 0.0f;
    }
    delay_offset += static_cast<size_t>(length);
  }
}

// The second decimator reads the output of the first, so their order is fixed. A size that is a
// multiple of 12 divides evenly at all three rates: 96 samples become 32 and then 8.
void FilterBank::Analyze(const float* in, size_t size) {
  decimator_3_.Process(in, samples_32k_, size);
  decimator_4_.Process(samples_32k_, samples_8k_, size / 3);
  // Consecutive band-pass bands of one group go through in lanes of four.
  FilterBankBand* batch[kLanes];
  size_t batched = 0;
  const float* batch_source = nullptr;
  const auto flush = [&] {
    if (batched > 0) {
      // The size of the first band serves for the whole batch, because a change of source ends a
      // batch and the source follows from the group.
      FilterBandPassLanes(batch, batched, batch_source, BandSize(*batch[0], size));
      batched = 0;
    }
  };
  for (size_t k = 0; k < kNumBands; ++k) {
    FilterBankBand& band = band_[k];
    const float* source = band.group == 0 ? samples_8k_ : (band.group == 1 ? samples_32k_ : in);
    const size_t n = BandSize(band, size);
    if (k == 0) {
      FilterBand<FORM_LOW_PASS>(band, source, n);
    } else if (k + 1 == kNumBands) {
      flush();
      FilterBand<FORM_HIGH_PASS>(band, source, n);
    } else {
      // Six neighbouring bands of one group go through as a batch of four and a batch of two.
      if (batched == kLanes || (batched > 0 && batch_source != source)) {
        flush();
      }
      batch_source = source;
      batch[batched++] = &band;
    }
  }
  flush();
}

// Relies on the bands being ordered by group from the lowest rate up, because each sum is
// interpolated as soon as the group changes. Only the lowest buffer is cleared here; the other two
// receive interpolator output before their own bands are added.
void FilterBank::Synthesize(float* out, size_t size) {
  for (float& s : samples_8k_) {
    s = 0.0f;
  }
  for (size_t k = 0; k < kNumBands; ++k) {
    FilterBankBand& band = band_[k];
    float* accumulator = band.group == 0 ? samples_8k_ : (band.group == 1 ? samples_32k_ : out);
    const size_t n = BandSize(band, size);
    float* line = band.delay.line;
    const int length = band.delay.length;
    int w = band.delay.write_index;
    for (size_t i = 0; i < n; ++i) {
      line[w] = band.samples[i];
      // Writing first and reading after the step returns the oldest entry, so a line of 4 delays
      // by 3 samples, and a line of 1 returns the sample just written.
      w = w + 1 == length ? 0 : w + 1;
      accumulator[i] += line[w];
    }
    band.delay.write_index = w;

    // The first test keeps the look ahead at the next band inside the array; the last group adds
    // straight into out and needs no interpolation.
    if (k + 1 < kNumBands && band_[k + 1].group != band.group) {
      if (band.group == 0) {
        interpolator_4_.Process(samples_8k_, samples_32k_, size / 12);
      } else {
        interpolator_3_.Process(samples_32k_, out, size / 3);
      }
    }
  }
}

}  // namespace crossmod
