#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engines/dspkit/SampleRateConverter.h"

namespace {

using Decimator = dspkit::SampleRateConverter<dspkit::SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 2, 48>;
using Interpolator = dspkit::SampleRateConverter<dspkit::SAMPLE_RATE_CONVERSION_DIRECTION_UP, 2, 48>;
using Taps = dspkit::SampleRateConverterFilter<2, 48>;

constexpr double kPi = 3.14159265358979323846;

// Runs in calls of `chunk` input samples, as the engines do.
std::vector<float> Decimate(const std::vector<float>& in, size_t chunk = 12) {
  Decimator d;
  d.Init();
  std::vector<float> out(in.size() / 2);
  for (size_t i = 0; i < in.size(); i += chunk) {
    d.Process(&in[i], &out[i / 2], std::min(chunk, in.size() - i));
  }
  return out;
}

std::vector<float> Interpolate(const std::vector<float>& in, size_t chunk = 6) {
  Interpolator u;
  u.Init();
  std::vector<float> out(in.size() * 2);
  for (size_t i = 0; i < in.size(); i += chunk) {
    u.Process(&in[i], &out[i * 2], std::min(chunk, in.size() - i));
  }
  return out;
}

// Amplitude of the component at frequency k / n (cycles per sample) over n samples from start.
double Amplitude(const std::vector<float>& x, size_t start, size_t n, double k) {
  double re = 0.0, im = 0.0;
  for (size_t i = 0; i < n; ++i) {
    re += x[start + i] * std::cos(2.0 * kPi * k * i / n);
    im -= x[start + i] * std::sin(2.0 * kPi * k * i / n);
  }
  return 2.0 * std::sqrt(re * re + im * im) / n;
}

std::vector<float> Sine(size_t n, double cyclesPerSample) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(std::sin(2.0 * kPi * cyclesPerSample * i));
  return x;
}

TEST(SampleRateConverter, TapsAreSymmetricWithUnitDcGain) {
  double sum = 0.0;
  for (size_t k = 0; k < 48; ++k) {
    EXPECT_EQ(Taps::Tap(k), Taps::Tap(47 - k));
    sum += Taps::Tap(k);
  }
  EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(SampleRateConverter, DecimatorImpulseResponseDependsOnPairPosition) {
  for (int position = 0; position < 2; ++position) {
    std::vector<float> in(96, 0.0f);
    in[position] = 1.0f;
    const std::vector<float> out = Decimate(in);
    for (size_t m = 0; m < 24; ++m) {
      EXPECT_EQ(out[m], Taps::Tap(2 * m + 1 - position)) << "position " << position << " output " << m;
    }
    for (size_t m = 24; m < 48; ++m) EXPECT_EQ(out[m], 0.0f);
  }
}

TEST(SampleRateConverter, InterpolatorImpulseResponseIsTheDoubledTaps) {
  std::vector<float> in(48, 0.0f);
  in[0] = 1.0f;
  const std::vector<float> out = Interpolate(in);
  for (size_t k = 0; k < 48; ++k) EXPECT_EQ(out[k], 2.0f * Taps::Tap(k)) << k;
  for (size_t k = 48; k < out.size(); ++k) EXPECT_EQ(out[k], 0.0f);
}

TEST(SampleRateConverter, ConstantInputSettlesToOne) {
  const std::vector<float> ones(96, 1.0f);
  const std::vector<float> down = Decimate(ones);
  for (size_t m = 23; m < down.size(); ++m) EXPECT_NEAR(down[m], 1.0f, 1e-5f) << m;
  const std::vector<float> up = Interpolate(ones);
  for (size_t m = 46; m < up.size(); ++m) EXPECT_NEAR(up[m], 1.0f, 1e-5f) << m;
}

TEST(SampleRateConverter, DecimatorRefusesAnOddCountWhole) {
  Decimator d;
  d.Init();
  std::vector<float> in(13, 1.0f);
  std::vector<float> out(8, -7.0f);
  d.Process(in.data(), out.data(), 13);
  for (float v : out) EXPECT_EQ(v, -7.0f);
  // The history is untouched: an impulse afterwards gives the fresh response.
  std::vector<float> impulse(2, 0.0f);
  impulse[0] = 1.0f;
  d.Process(impulse.data(), out.data(), 2);
  EXPECT_EQ(out[0], Taps::Tap(1));
}

// Passband: flat to 0.15 of the input rate. Stopband: everything that would alias (above a
// quarter of the input rate) at least 70 dB down.
TEST(SampleRateConverter, DecimatorPassbandAndStopbandMeasured) {
  const size_t n = 4096;
  for (double f : {0.02, 0.07, 0.12, 0.15}) {
    const double k = std::round(f * n);  // whole cycles over the analysis window
    const std::vector<float> out = Decimate(Sine(2 * n + 256, k / n));
    const double a = Amplitude(out, 128, n / 2, k);
    EXPECT_NEAR(20.0 * std::log10(a), 0.0, 0.05) << "passband " << f;
  }
  for (double f : {0.26, 0.3, 0.35, 0.4, 0.45, 0.49}) {
    const double k = std::round(f * n);
    const std::vector<float> out = Decimate(Sine(2 * n + 256, k / n));
    // The tone would alias to 1 - 2f of the output rate: bin n / 2 - k of the analysis window.
    const double a = Amplitude(out, 128, n / 2, static_cast<double>(n / 2) - k);
    double rms = 0.0;
    for (size_t i = 128; i < 128 + n / 2; ++i) rms += out[i] * out[i];
    rms = std::sqrt(rms / (n / 2));
    EXPECT_LT(20.0 * std::log10(a), -70.0) << "stopband " << f;
    EXPECT_LT(20.0 * std::log10(rms * std::sqrt(2.0)), -70.0) << "stopband " << f;
  }
}

TEST(SampleRateConverter, InterpolatorPassbandAndImageRejectionMeasured) {
  const size_t n = 2048;  // input samples analysed; the output has 2n
  for (double f : {0.04, 0.14, 0.24, 0.3}) {  // of the input rate
    const double k = std::round(f * n);
    const std::vector<float> out = Interpolate(Sine(n + 96, k / n));
    const double tone = Amplitude(out, 96, 2 * n, k);
    const double image = Amplitude(out, 96, 2 * n, static_cast<double>(n) - k);
    EXPECT_NEAR(20.0 * std::log10(tone), 0.0, 0.05) << "passband " << f;
    EXPECT_LT(20.0 * std::log10(image), -70.0) << "image of " << f;
  }
}

}  // namespace
