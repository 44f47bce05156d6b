// Oversampling and band-rate converters: DC gain, impulse responses, refusal of partial
// groups, and a tone surviving the 6x round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

#include "engines/crossmod/SampleRateConverter.h"
#include "Measure.h"

using namespace crossmod;
using namespace crossmod_test;

namespace {

template <class Converter>
float SettledDcOutput(int ratio, bool decimator) {
  Converter converter;
  converter.Init();
  std::vector<float> in(96, 1.0f);
  std::vector<float> out(96 * 6);
  for (int block = 0; block < 8; ++block) {
    converter.Process(in.data(), out.data(), in.size());
  }
  return decimator ? out[96 / ratio - 1] : out[96 * ratio - 1];
}

}  // namespace

// Decimators have DC gain 1; each interpolator phase has the gain of its polyphase branch,
// within 0.1 % of 1 for these prototypes.
TEST(CrossmodConverter, ConstantInputSettlesToTheSameConstant) {
  EXPECT_NEAR((SettledDcOutput<SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 6, 48>>(6, true)), 1.0f, 1e-5f);
  EXPECT_NEAR((SettledDcOutput<SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 3, 36>>(3, true)), 1.0f, 1e-5f);
  EXPECT_NEAR((SettledDcOutput<SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 4, 48>>(4, true)), 1.0f, 1e-5f);
  EXPECT_NEAR((SettledDcOutput<SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, 6, 48>>(6, false)), 1.0f, 1e-3f);
  EXPECT_NEAR((SettledDcOutput<SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, 4, 48>>(4, false)), 1.0f, 1e-3f);
  EXPECT_NEAR((SettledDcOutput<SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, 3, 36>>(3, false)), 1.0f, 1e-3f);
}

TEST(CrossmodConverter, ImpulseResponsesReadThePrototypeTaps) {
  using Taps = SrcTaps<6, 48>;
  SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, 6, 48> up;
  up.Init();
  std::vector<float> in(8, 0.0f);
  in[0] = 1.0f;
  std::vector<float> out(48);
  up.Process(in.data(), out.data(), in.size());
  for (int k = 0; k < 48; ++k) {
    EXPECT_EQ(out[k], 6.0f * Taps::Tap(k)) << k;
  }

  // An impulse as the first of a group of six reaches the outputs as h[5], h[11], ... h[47].
  SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 6, 48> down;
  down.Init();
  std::vector<float> pulse(48, 0.0f);
  pulse[0] = 1.0f;
  std::vector<float> decimated(8);
  down.Process(pulse.data(), decimated.data(), pulse.size());
  for (int m = 0; m < 8; ++m) {
    EXPECT_EQ(decimated[m], Taps::Tap(6 * m + 5)) << m;
  }
}

namespace {

constexpr size_t kMostGroups = 132;  // at least the longest call of the uneven calls below

// Decimator output against the direct FIR (newest input first, taps from the last down), with
// the input fed in calls of uneven length, in order or split by phase (the entries past a call's
// groups up to the next four hold NaN, whose outputs are dropped).
template <int ratio, int size>
void ExpectDirectFirDecimation(const std::vector<size_t>& calls, bool by_phase) {
  using Taps = SrcTaps<ratio, size>;
  using Decimator = SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, ratio, size>;
  Decimator down;
  down.Init();
  size_t total = 0;
  for (size_t groups : calls) {
    total += groups * ratio;
  }
  std::vector<float> in(total);
  for (size_t i = 0; i < total; ++i) {
    in[i] = static_cast<float>((i * 7919) % 1000) / 500.0f - 1.0f;
  }
  std::vector<float> out(total / ratio);
  size_t offset = 0;
  for (size_t groups : calls) {
    if (by_phase) {
      constexpr size_t kStride = Decimator::kRows + kMostGroups;
      std::vector<float> rows(ratio * kStride, std::numeric_limits<float>::quiet_NaN());
      auto* phases = reinterpret_cast<float(*)[kStride]>(rows.data());
      for (size_t q = 0; q < groups; ++q) {
        for (int r = 0; r < ratio; ++r) {
          phases[r][Decimator::kRows + q] = in[offset + q * ratio + static_cast<size_t>(r)];
        }
      }
      down.ProcessPhases(phases, groups, out.data() + offset / ratio);
    } else {
      down.Process(in.data() + offset, out.data() + offset / ratio, groups * ratio);
    }
    offset += groups * ratio;
  }
  for (size_t m = 0; m < out.size(); ++m) {
    const long newest = static_cast<long>(m * ratio + ratio - 1);
    float sum = 0.0f;
    for (int k = size - 1; k >= 0; --k) {
      const float x = newest - k >= 0 ? in[static_cast<size_t>(newest - k)] : 0.0f;
      sum += Taps::kTable.h[k] * x;
    }
    ASSERT_EQ(out[m], sum) << "output " << m << (by_phase ? " split by phase" : "");
  }
}

}  // namespace

TEST(CrossmodConverter, DecimatorsGiveTheDirectFirAcrossUnevenCalls) {
  const std::vector<size_t> calls = {1, 3, 32, 33, 70, 5, 2, 96};
  for (bool by_phase : {false, true}) {
    ExpectDirectFirDecimation<6, 48>(calls, by_phase);
    ExpectDirectFirDecimation<4, 48>(calls, by_phase);
    ExpectDirectFirDecimation<3, 36>(calls, by_phase);
  }
}

namespace {

// Interpolator output against the direct polyphase FIR (oldest tap first, as the lanes sum),
// with the input fed in calls of uneven length, across the converter's internal chunks; written
// in order or by phase into rows from an odd offset, whose entries before it and past the call's
// inputs rounded up to four stay untouched.
template <int ratio, int size>
void ExpectDirectFirInterpolation(const std::vector<size_t>& calls, bool by_phase) {
  using Taps = SrcTaps<ratio, size>;
  constexpr int history = size / ratio;
  SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, ratio, size> up;
  up.Init();
  size_t total = 0;
  for (size_t n : calls) {
    total += n;
  }
  std::vector<float> in(total);
  for (size_t i = 0; i < total; ++i) {
    in[i] = static_cast<float>((i * 7919) % 1000) / 500.0f - 1.0f;
  }
  std::vector<float> out(total * ratio);
  size_t offset = 0;
  for (size_t n : calls) {
    if (by_phase) {
      constexpr size_t kAt = 3;
      constexpr size_t kStride = kAt + kMostGroups + 1;
      constexpr float kUntouched = -7.0f;
      float phases[ratio][kStride];
      for (auto& row : phases) {
        std::fill(std::begin(row), std::end(row), kUntouched);
      }
      up.ProcessPhases(in.data() + offset, phases, kAt, n);
      const size_t written = (n + 3) / 4 * 4;
      for (int j = 0; j < ratio; ++j) {
        for (size_t e = 0; e < kStride; ++e) {
          if (e < kAt || e >= kAt + written) {
            ASSERT_EQ(phases[j][e], kUntouched) << "phase " << j << " entry " << e;
          } else if (e < kAt + n) {
            out[(offset + e - kAt) * ratio + static_cast<size_t>(j)] = phases[j][e];
          }
        }
      }
    } else {
      up.Process(in.data() + offset, out.data() + offset * ratio, n);
    }
    offset += n;
  }
  for (size_t m = 0; m < total; ++m) {
    for (int j = 0; j < ratio; ++j) {
      float sum = 0.0f;
      for (int i = history - 1; i >= 0; --i) {
        const long at = static_cast<long>(m) - i;
        const float x = at >= 0 ? in[static_cast<size_t>(at)] : 0.0f;
        sum += Taps::kTable.scaled[ratio * i + j] * x;
      }
      ASSERT_EQ(out[m * ratio + static_cast<size_t>(j)], sum)
          << "input " << m << " phase " << j << (by_phase ? " by phase" : "");
    }
  }
}

}  // namespace

TEST(CrossmodConverter, InterpolatorsGiveTheDirectFirAcrossUnevenCalls) {
  const std::vector<size_t> calls = {1, 3, 32, 33, 70, 5, 2, 96, 7, 130};
  for (bool by_phase : {false, true}) {
    ExpectDirectFirInterpolation<6, 48>(calls, by_phase);
    ExpectDirectFirInterpolation<4, 48>(calls, by_phase);
    ExpectDirectFirInterpolation<3, 36>(calls, by_phase);
  }
}

TEST(CrossmodConverter, DecimatorRefusesAPartialGroup) {
  SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 3, 36> refused;
  SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 3, 36> fresh;
  refused.Init();
  fresh.Init();
  float partial[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  float untouched[2] = {-7.0f, -7.0f};
  refused.Process(partial, untouched, 4);
  EXPECT_EQ(untouched[0], -7.0f);
  EXPECT_EQ(untouched[1], -7.0f);
  // History unchanged: both now give identical outputs.
  const std::vector<float> ramp = Sine(36, 1000.0, 96000.0, 0.5);
  float a[12];
  float b[12];
  refused.Process(ramp.data(), a, ramp.size());
  fresh.Process(ramp.data(), b, ramp.size());
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(a[i], b[i]);
  }
}

TEST(CrossmodConverter, SixTimesRoundTripKeepsAudioBandTones) {
  SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, 6, 48> up;
  SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 6, 48> down;
  up.Init();
  down.Init();
  // Flat to 5 kHz, about -0.3 dB at 10 kHz.
  const struct {
    double frequency;
    double tolerance;
  } cases[] = {{100.0, 0.001}, {1000.0, 0.001}, {5000.0, 0.002}, {10000.0, 0.025}};
  for (const auto& c : cases) {
    const double frequency = c.frequency;
    const std::vector<float> in = Sine(9600, frequency, 96000.0, 0.5);
    std::vector<float> oversampled(96 * 6);
    std::vector<float> out;
    std::vector<float> block(96);
    for (size_t b = 0; b < in.size(); b += 96) {
      up.Process(&in[b], oversampled.data(), 96);
      down.Process(oversampled.data(), block.data(), oversampled.size());
      out.insert(out.end(), block.begin(), block.end());
    }
    out.erase(out.begin(), out.begin() + 960);
    EXPECT_NEAR(ToneAmplitude(out, frequency, 96000.0), 0.5, c.tolerance) << frequency;
  }
}
