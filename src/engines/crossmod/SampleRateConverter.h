// Integer-ratio sample-rate converters of the cross-modulation engine: the 6x oversampling
// pair around the nonlinear algorithms and the 96 / 32 / 8 kHz converters of the vocoder's
// filter bank. Symmetric FIR prototypes with DC gain 1; the interpolators scale the taps by
// the ratio so that every output phase has unit gain. Each object filters one channel and
// keeps its history across calls.
#pragma once

#include <cstddef>

namespace crossmod {

enum SampleRateConversionDirection {
  SAMPLE_RATE_CONVERSION_DIRECTION_UP = 0,
  SAMPLE_RATE_CONVERSION_DIRECTION_DOWN = 1,
};

// Prototype filters: first halves (h[k] = h[L - 1 - k]).
template <int ratio, int filter_size>
struct SrcFilter;

template <>
struct SrcFilter<3, 36> {
  static constexpr float kHalf[18] = {
      7.037258e-05f,  0.00031330454f, 0.00083878567f, 0.0016158357f, 0.002304029f,
      0.0021748587f,  0.0002859952f,  -0.0040115537f, -0.0103456555f, -0.01671165f,
      -0.019423809f,  -0.013946032f,  0.0034613041f,  0.033818487f,  0.07408431f,
      0.11718088f,    0.15366918f,    0.17462136f,
  };
};

template <>
struct SrcFilter<4, 48> {
  static constexpr float kHalf[24] = {
      -0.0001503593f, -0.00027900687f, -0.00038689247f, -0.00032215202f, 6.9672154e-05f,
      0.0008823357f,  0.002050789f,    0.0032724265f,   0.0040005f,       0.0035476866f,
      0.0013077597f,  -0.0029447891f,  -0.008766847f,   -0.014883131f,    -0.019249834f,
      -0.019394755f,  -0.012996242f,   0.0014259293f,   0.023898996f,     0.052666515f,
      0.08428276f,    0.11416509f,     0.1375022f,      0.15030135f,
  };
};

template <>
struct SrcFilter<6, 48> {
  static constexpr float kHalf[24] = {
      7.262131e-05f,  -0.00038283825f, -0.0007839684f, -0.0014624341f, -0.002389832f,
      -0.0035213223f, -0.0047551813f,  -0.005921447f,  -0.006783105f,  -0.0070483023f,
      -0.0063941996f, -0.0045013013f,  -0.0010948357f, 0.0040118163f,  0.010877421f,
      0.019402761f,   0.02931555f,     0.04017472f,    0.05139574f,    0.062294953f,
      0.072148725f,   0.08026214f,     0.08603927f,    0.08904305f,
  };
};

template <int ratio, int filter_size>
struct SrcTaps {
  static constexpr float Tap(int k) {
    return k < filter_size / 2 ? SrcFilter<ratio, filter_size>::kHalf[k]
                               : SrcFilter<ratio, filter_size>::kHalf[filter_size - 1 - k];
  }
  // Interpolator taps, ratio * h[k] rounded to float.
  static constexpr float ScaledTap(int k) { return static_cast<float>(ratio) * Tap(k); }

  struct Table {
    float h[filter_size];
    float scaled[filter_size];
  };
  static constexpr Table MakeTable() {
    Table t{};
    for (int k = 0; k < filter_size; ++k) {
      t.h[k] = Tap(k);
      t.scaled[k] = ScaledTap(k);
    }
    return t;
  }
  static constexpr Table kTable = MakeTable();
};

template <SampleRateConversionDirection direction, int ratio, int filter_size>
class SampleRateConverter;

// Decimator: one output per `ratio` inputs, from a doubled ring of the newest inputs.
template <int ratio, int filter_size>
class SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, ratio, filter_size> {
 public:
  static_assert(filter_size % 2 == 0, "symmetric prototype of even length");

  void Init() {
    for (float& h : history_) {
      h = 0.0f;
    }
    history_ptr_ = filter_size - 1;
  }

  // n input samples; writes n / ratio outputs. Does nothing when n is not a multiple of ratio.
  void Process(const float* in, float* out, size_t n) {
    if (n % ratio != 0) {
      return;
    }
    using Taps = SrcTaps<ratio, filter_size>;
    int ptr = history_ptr_;
    for (size_t group = 0; group < n / ratio; ++group) {
      for (int j = 0; j < ratio; ++j) {
        const float x = *in++;
        history_[ptr] = x;
        history_[ptr + filter_size] = x;
        --ptr;
        if (ptr < 0) {
          ptr += filter_size;
        }
      }
      // Entries ptr + 1 .. ptr + filter_size hold the newest samples, newest first.
      const float* x = &history_[ptr + 1];
      const float* h = Taps::kTable.h;
      float sum = 0.0f;
      for (int k = filter_size - 1; k >= 0; --k) {
        sum += h[k] * x[k];
      }
      *out++ = sum;
    }
    history_ptr_ = ptr;
  }

 private:
  float history_[2 * filter_size];
  int history_ptr_;
};

// Interpolator: `ratio` outputs per input, polyphase over filter_size / ratio inputs.
template <int ratio, int filter_size>
class SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, ratio, filter_size> {
 public:
  static_assert(filter_size % ratio == 0, "whole polyphase branches");
  static constexpr int kHistory = filter_size / ratio;

  void Init() {
    for (float& h : history_) {
      h = 0.0f;
    }
  }

  // n input samples; writes ratio * n outputs.
  void Process(const float* in, float* out, size_t n) {
    using Taps = SrcTaps<ratio, filter_size>;
    for (size_t m = 0; m < n; ++m) {
      // x[0] is the new input, x[i] the input i samples older.
      float x[kHistory];
      x[0] = in[m];
      for (int i = 1; i < kHistory; ++i) {
        x[i] = history_[i - 1];
      }
      const float* h = Taps::kTable.scaled;
      for (int j = 0; j < ratio; ++j) {
        float sum = 0.0f;
        for (int i = kHistory - 1; i >= 0; --i) {
          sum += h[ratio * i + j] * x[i];
        }
        *out++ = sum;
      }
      for (int i = kHistory - 1; i > 0; --i) {
        history_[i] = history_[i - 1];
      }
      history_[0] = x[0];
    }
  }

 private:
  float history_[kHistory];
};

}  // namespace crossmod
