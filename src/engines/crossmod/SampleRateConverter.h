// Integer-ratio sample-rate converters of the cross-modulation engine: the 6x oversampling
// pair around the nonlinear algorithms and the 96 / 32 / 8 kHz converters of the vocoder's
// filter bank. Symmetric FIR prototypes with DC gain 1; the interpolators scale the taps by
// the ratio so that every output phase has unit gain. Each object filters one channel and
// keeps its history across calls. A sum starts at its first product, not at zero: that differs
// only in the sign of a zero sum, which the engine's 16-bit output does not keep.
#pragma once

#include <cstddef>

#include "engines/crossmod/Lanes.h"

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

// A tap in all four lanes, for a product with four samples.
struct alignas(16) TapLanes {
  float lanes[4];
};
inline Lanes Broadcast(const TapLanes& tap) { return Lanes::load_aligned(tap.lanes); }
constexpr TapLanes MakeTapLanes(float tap) { return TapLanes{{tap, tap, tap, tap}}; }

template <SampleRateConversionDirection direction, int ratio, int filter_size>
class SampleRateConverter;

// Decimator: one output per `ratio` inputs. The inputs are kept split by phase (input index
// modulo ratio), so that four consecutive outputs read each tap from four adjacent entries.
template <int ratio, int filter_size>
class SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, ratio, filter_size> {
 public:
  static_assert(filter_size % 2 == 0, "symmetric prototype of even length");
  static_assert(filter_size % ratio == 0, "whole history rows per phase");
  static constexpr int kRows = filter_size / ratio;  // history entries per phase

  void Init() {
    for (auto& row : history_) {
      for (float& h : row) {
        h = 0.0f;
      }
    }
  }

  // The inputs split by phase: input q * ratio + r at phases[r][kRows + q] for q < groups. The
  // first kRows entries of each row are filled here (the last inputs of the previous call), and
  // entries up to kRows + groups rounded up to four are read (their outputs are dropped).
  template <size_t stride>
  void ProcessPhases(float (*phases)[stride], size_t groups, float* out) {
    static_assert(stride >= kRows + 4, "room for the history and one group of four");
    Filter(phases, groups, out);
  }

  // n input samples; writes n / ratio outputs. Does nothing when n is not a multiple of ratio.
  void Process(const float* in, float* out, size_t n) {
    if (n % ratio != 0) {
      return;
    }
    size_t groups = n / ratio;
    while (groups > 0) {
      const size_t chunk = groups < kChunk ? groups : kChunk;
      ProcessChunk(in, out, chunk);
      in += chunk * ratio;
      out += chunk;
      groups -= chunk;
    }
  }

 private:
  static constexpr size_t kChunk = 32;               // outputs per pass
  static constexpr size_t kPhaseLength = kRows + kChunk;  // a short last group stays inside
  static_assert(kChunk % 4 == 0, "whole lane groups per pass");

  // Tap k of the output closing group q reads phase kPhase[k], entry kRows + q + kOffset[k].
  struct TapPlace {
    int phase[filter_size];
    int offset[filter_size];
  };
  static constexpr TapPlace MakePlaces() {
    TapPlace t{};
    for (int k = 0; k < filter_size; ++k) {
      const int d = ratio - 1 - k;  // input index within the group, minus k
      const int a = d >= 0 ? d / ratio : -((-d + ratio - 1) / ratio);
      t.phase[k] = d - a * ratio;
      t.offset[k] = a;
    }
    return t;
  }
  static constexpr TapPlace kPlaces = MakePlaces();

  struct DecimatorTaps {
    TapLanes h[filter_size];
  };
  static constexpr DecimatorTaps MakeDecimatorTaps() {
    DecimatorTaps t{};
    for (int k = 0; k < filter_size; ++k) {
      t.h[k] = MakeTapLanes(SrcTaps<ratio, filter_size>::kTable.h[k]);
    }
    return t;
  }
  static constexpr DecimatorTaps kTaps = MakeDecimatorTaps();

  // Four groups of six inputs to entries at..at + 3 of the six phases.
  static void SplitSixPhases(const float* in, float (*phases)[kPhaseLength], size_t at) {
    for (int p = 0; p < ratio; ++p) {
      for (int g = 0; g < 4; ++g) {
        phases[p][at + g] = in[ratio * g + p];
      }
    }
  }

  void ProcessChunk(const float* in, float* out, size_t groups) {
    float phases[ratio][kPhaseLength];
    size_t split = 0;
    if constexpr (ratio == 6) {
      for (; split + 4 <= groups; split += 4) {
        SplitSixPhases(in + split * ratio, phases, kRows + split);
      }
    }
    for (int r = 0; r < ratio; ++r) {
      for (size_t q = split; q < groups; ++q) {
        phases[r][kRows + q] = in[q * ratio + r];
      }
      // Zeros fill a last short group.
      for (size_t q = groups; q % 4 != 0; ++q) {
        phases[r][kRows + q] = 0.0f;
      }
    }
    Filter(phases, groups, out);
  }

  // Outputs of the groups in phase rows whose first kRows entries take the history.
  template <size_t stride>
  void Filter(float (*phases)[stride], size_t groups, float* out) {
    for (int r = 0; r < ratio; ++r) {
      for (int j = 0; j < kRows; ++j) {
        phases[r][j] = history_[r][j];
      }
    }
    for (size_t q = 0; q < groups; q += 4) {
      // Every tap reads at a fixed distance from the group's first entry of phase 0.
      const float* x = &phases[0][kRows + q];
      const auto product = [x](int k) {
        return Broadcast(kTaps.h[k]) * LoadLanes(x + kPlaces.phase[k] * static_cast<int>(stride) + kPlaces.offset[k]);
      };
      Lanes sum = product(filter_size - 1);
#pragma GCC unroll 48
      for (int k = filter_size - 2; k >= 0; --k) {
        sum += product(k);
      }
      if (groups - q >= 4) {
        StoreLanes(out + q, sum);
      } else {
        float sums[4];
        StoreLanes(sums, sum);
        for (size_t l = 0; l < groups - q; ++l) {
          out[q + l] = sums[l];
        }
      }
    }
    for (int r = 0; r < ratio; ++r) {
      for (int j = 0; j < kRows; ++j) {
        history_[r][j] = phases[r][groups + j];
      }
    }
  }

  float history_[ratio][kRows];  // the last filter_size inputs, split by phase, oldest first
};

// Interpolator: `ratio` outputs per input, polyphase over filter_size / ratio inputs; four
// consecutive inputs are summed side by side in lanes, one sum per output phase.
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
    Run(in, n, [out](const float* x, size_t m, size_t count) {
      if (count == 4) {
        SumGroup(x, out + m * ratio);
        return;
      }
      float frames[4 * ratio];
      SumGroup(x, frames);
      for (size_t k = 0; k < count * ratio; ++k) {
        out[m * ratio + k] = frames[k];
      }
    });
  }

  // n input samples; output m * ratio + j to phases[j][at + m]. Whole groups of four are
  // written (past n from zero inputs): at + n rounded up to four must not pass the row.
  template <size_t stride>
  void ProcessPhases(const float* in, float (*phases)[stride], size_t at, size_t n) {
    Run(in, n, [phases, at](const float* x, size_t m, size_t) {
      Lanes sum[ratio];
      Sums(x, sum);
      for (int j = 0; j < ratio; ++j) {
        StoreLanes(&phases[j][at + m], sum[j]);
      }
    });
  }

 private:
  static constexpr size_t kChunk = 96;  // inputs per pass: the engine's whole block

  // Calls write(x, m, count) for each group of four inputs from input m (count of them real):
  // x[-i] is the input i samples older than input m.
  template <class Write>
  void Run(const float* in, size_t n, Write&& write) {
    for (size_t done = 0; done < n; done += kChunk) {
      const size_t chunk = n - done < kChunk ? n - done : kChunk;
      ProcessChunk(in + done, done, chunk, write);
    }
  }

  // The history and the chunk's inputs in one run, oldest first, so that no input is moved per
  // sample. Zeros fill a last short group.
  template <class Write>
  void ProcessChunk(const float* in, size_t first, size_t n, Write& write) {
    float run[kHistory - 1 + kChunk + 3];
    for (int i = 1; i < kHistory; ++i) {
      run[kHistory - 1 - i] = history_[i - 1];
    }
    for (size_t m = 0; m < n; ++m) {
      run[kHistory - 1 + m] = in[m];
    }
    for (size_t m = n; m % 4 != 0; ++m) {
      run[kHistory - 1 + m] = 0.0f;
    }
    for (size_t m = 0; m < n; m += 4) {
      write(&run[kHistory - 1 + m], first + m, n - m < 4 ? n - m : 4);
    }
    // history_[i] is the input i + 1 samples before the next one.
    for (int i = 0; i < kHistory; ++i) {
      history_[i] = run[kHistory - 2 + n - static_cast<size_t>(i)];
    }
  }

  // The ratio sums of each of the four inputs x[0..3], one input per lane.
  static void Sums(const float* x, Lanes (&sum)[ratio]) {
    const Lanes oldest = LoadLanes(x - (kHistory - 1));
    for (int j = 0; j < ratio; ++j) {
      sum[j] = Broadcast(kPhaseTaps.taps[kHistory - 1][j]) * oldest;
    }
#pragma GCC unroll 16
    for (int i = kHistory - 2; i >= 0; --i) {
      const Lanes older = LoadLanes(x - i);
      for (int j = 0; j < ratio; ++j) {
        sum[j] += Broadcast(kPhaseTaps.taps[i][j]) * older;
      }
    }
  }

  // The ratio outputs of each of the four inputs x[0..3], input after input.
  static void SumGroup(const float* x, float* out) {
    Lanes sum[ratio];
    Sums(x, sum);
    // Four phases at a time turned from lanes of inputs into lanes of phases.
    for (int j = 0; j < ratio; j += 4) {
      const int count = ratio - j < 4 ? ratio - j : 4;
      Lanes r0 = sum[j];
      Lanes r1 = count > 1 ? sum[j + 1] : Lanes(0.0f);
      Lanes r2 = count > 2 ? sum[j + 2] : Lanes(0.0f);
      Lanes r3 = count > 3 ? sum[j + 3] : Lanes(0.0f);
      dspkit::Transpose(r0, r1, r2, r3);
      StoreFirst(out + j, r0, count);
      StoreFirst(out + ratio + j, r1, count);
      StoreFirst(out + 2 * ratio + j, r2, count);
      StoreFirst(out + 3 * ratio + j, r3, count);
    }
  }

  // The first count lanes of v to p.
  static void StoreFirst(float* p, Lanes v, int count) {
    if (count == 4) {
      StoreLanes(p, v);
    } else {
      if (count >= 2) {
        dspkit::StoreHalf(p, v);
      }
      if (count == 1) {
        p[0] = v.get(0);
      } else if (count == 3) {
        p[2] = v.get(2);
      }
    }
  }

  // The taps of input i (i samples old) for each output phase j, in all lanes.
  struct PhaseTaps {
    TapLanes taps[kHistory][ratio];
  };
  static constexpr PhaseTaps MakePhaseTaps() {
    PhaseTaps t{};
    for (int i = 0; i < kHistory; ++i) {
      for (int j = 0; j < ratio; ++j) {
        t.taps[i][j] = MakeTapLanes(SrcTaps<ratio, filter_size>::kTable.scaled[ratio * i + j]);
      }
    }
    return t;
  }
  static constexpr PhaseTaps kPhaseTaps = MakePhaseTaps();

  float history_[kHistory];
};

}  // namespace crossmod
