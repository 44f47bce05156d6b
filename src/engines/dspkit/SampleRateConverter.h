// Integer-factor sample-rate converter of one float channel with a symmetric 48-tap FIR low-pass.
// The decimator keeps a mirrored 48-sample ring (each sample stored twice, 48 apart) so every
// output is a read of 48 contiguous samples; the interpolator keeps the last 24 inputs, newest
// first, and runs the two polyphase halves of the doubled taps. State carries across calls.
#pragma once

#include <cstddef>

namespace dspkit {

enum SampleRateConversionDirection {
  SAMPLE_RATE_CONVERSION_DIRECTION_UP = 0,
  SAMPLE_RATE_CONVERSION_DIRECTION_DOWN = 1,
};

template <size_t ratio, size_t filterSize>
struct SampleRateConverterFilter;

// Factor-two prototype: h[0..23]; h[k] = h[47 - k]; the 48 taps sum to 1.
template <>
struct SampleRateConverterFilter<2, 48> {
  static constexpr float kHalf[24] = {
      -0.000214372878f, -0.000411324349f, 0.000355002616f,  0.00112358877f,
      0.000201379022f,  -0.00213589007f,  -0.00194653613f,  0.00242195791f,
      0.00509967422f,   -0.000484719407f, -0.00863829721f,  -0.00513774483f,
      0.0100059742f,    0.0146450177f,    -0.00541933952f,  -0.0258224793f,
      -0.00910695549f,  0.0333552137f,    0.0370217226f,    -0.0280241426f,
      -0.0841688365f,   -0.0119265672f,   0.195503071f,     0.383704603f,
  };
  static constexpr float Tap(size_t k) { return k < 24 ? kHalf[k] : kHalf[47 - k]; }
};

template <SampleRateConversionDirection direction, size_t ratio, size_t filterSize>
class SampleRateConverter;

// Decimator: n input samples in, n / ratio out. A count that is not a multiple of the ratio is
// refused whole (nothing written, history untouched).
template <size_t ratio, size_t filterSize>
class SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, ratio, filterSize> {
  using Filter = SampleRateConverterFilter<ratio, filterSize>;

 public:
  void Init() {
    for (float& h : history_) {
      h = 0.0f;
    }
    history_ptr_ = filterSize - 1;
  }

  void Process(const float* in, float* out, size_t n) {
    if (n % ratio != 0) {
      return;
    }
    for (size_t m = 0; m < n / ratio; ++m) {
      for (size_t j = 0; j < ratio; ++j) {
        const float x = *in++;
        history_[history_ptr_] = x;
        history_[history_ptr_ + filterSize] = x;
        history_ptr_ = history_ptr_ == 0 ? filterSize - 1 : history_ptr_ - 1;
      }
      // Entries history_ptr_ + 1 .. + filterSize hold the newest samples, newest first; the sum
      // runs from the oldest to the newest.
      const float* window = &history_[history_ptr_];
      float sum = 0.0f;
      for (size_t k = 0; k < filterSize; ++k) {
        sum += Filter::Tap(k) * window[filterSize - k];
      }
      *out++ = sum;
    }
  }

 private:
  float history_[filterSize * 2] = {};
  // Write position in the first copy (an index, so the object stays copyable).
  size_t history_ptr_ = filterSize - 1;
};

// Interpolator: n input samples in, n x ratio out.
template <size_t ratio, size_t filterSize>
class SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, ratio, filterSize> {
  using Filter = SampleRateConverterFilter<ratio, filterSize>;
  static constexpr size_t kTapsPerPhase = filterSize / ratio;
  static_assert(filterSize % ratio == 0, "the filter splits into whole phases");

 public:
  void Init() {
    for (float& h : history_) {
      h = 0.0f;
    }
  }

  void Process(const float* in, float* out, size_t n) {
    for (size_t m = 0; m < n; ++m) {
      const float x = in[m];
      for (size_t phase = 0; phase < ratio; ++phase) {
        // Oldest first: j = kTapsPerPhase - 1 reads history_[j - 1], j = 0 the new sample.
        float sum = 0.0f;
        for (size_t j = kTapsPerPhase; j-- > 0;) {
          const float sample = j == 0 ? x : history_[j - 1];
          sum += static_cast<float>(ratio) * Filter::Tap(ratio * j + phase) * sample;
        }
        *out++ = sum;
      }
      for (size_t j = kTapsPerPhase - 1; j > 0; --j) {
        history_[j] = history_[j - 1];
      }
      history_[0] = x;
    }
  }

 private:
  // Newest input first; entries 0 .. kTapsPerPhase - 2 are read, the last keeps the sample that
  // dropped out most recently.
  float history_[kTapsPerPhase] = {};
};

}  // namespace dspkit
