// Cross-modulation algorithms and their tables: values at the stated points, sine-input
// spectra of the ring modulators, and table reads that stay inside at the extremes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engines/crossmod/Modulator.h"
#include "engines/crossmod/Tables.h"
#include "Measure.h"

using crossmod::Modulator;
using namespace crossmod_test;

namespace {

constexpr double kOversampledRate = 576000.0;

// Runs one algorithm over sine inputs at the oversampled rate (balance 0, fixed parameter).
template <crossmod::XmodAlgorithm a, crossmod::XmodAlgorithm b>
std::vector<float> RunPair(const std::vector<float>& m, const std::vector<float>& c, float p, float balance) {
  std::vector<float> out(m.size());
  Modulator::ProcessXmod<a, b>(balance, balance, p, p, m.data(), c.data(), out.data(), m.size());
  return out;
}

struct Ramp {
  float balance_start, balance_end, parameter_start, parameter_end;
  size_t size;
};

template <crossmod::XmodAlgorithm a, crossmod::XmodAlgorithm b>
void ExpectRampMatchesSamples(const Ramp& ramp) {
  const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e6f, -1e6f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), 0.05f, 0.0500001f};
  std::vector<float> m(ramp.size);
  std::vector<float> c(ramp.size);
  for (size_t i = 0; i < m.size(); ++i) {
    m[i] = i < 10 ? specials[i] : std::sin(0.37f * static_cast<float>(i)) * 1.3f;
    c[i] = i < 10 ? specials[9 - i] : std::cos(0.23f * static_cast<float>(i)) * 1.1f;
  }
  const float balance_start = ramp.balance_start, balance_end = ramp.balance_end;
  const float parameter_start = ramp.parameter_start, parameter_end = ramp.parameter_end;
  std::vector<float> out(m.size());
  Modulator::ProcessXmod<a, b>(balance_start, balance_end, parameter_start, parameter_end, m.data(), c.data(),
                               out.data(), m.size());
  const float step = 1.0f / static_cast<float>(m.size());
  float balance = balance_start;
  float parameter = parameter_start;
  for (size_t i = 0; i < m.size(); ++i) {
    const float x = Modulator::Xmod<a>(m[i], c[i], parameter);
    const float y = Modulator::Xmod<b>(m[i], c[i], parameter);
    const float expected = x + (y - x) * balance;
    // Which of two NaN operands a lane operation passes on is the compiler's choice: a NaN
    // only has to stay a NaN.
    const bool both_nan = std::isnan(out[i]) && std::isnan(expected);
    ASSERT_TRUE(both_nan || std::memcmp(&out[i], &expected, sizeof(float)) == 0)
        << "pair " << a << ", sample " << i << " of " << ramp.size << ", balance from " << balance_start;
    balance += (balance_end - balance_start) * step;
    parameter += (parameter_end - parameter_start) * step;
  }
}

// The block loop (four samples side by side, then the rest) against one sample at a time, bit
// for bit, over ordinary, extreme and non-finite inputs, with balance and parameter moving or
// held (from -0 too, which the first step turns to +0), in one run or several.
template <crossmod::XmodAlgorithm a, crossmod::XmodAlgorithm b>
void ExpectBlockMatchesSamples() {
  const Ramp ramps[] = {{0.1f, 0.9f, 0.0f, 1.0f, 67}, {0.3f, 0.3f, 0.6f, 0.6f, 67}, {-0.0f, -0.0f, -0.0f, -0.0f, 67},
                        {0.0f, 1.0f, 0.6f, 0.6f, 203}, {0.7f, 0.7f, 0.2f, 0.2f, 203}};
  for (const Ramp& ramp : ramps) {
    ExpectRampMatchesSamples<a, b>(ramp);
  }
}

// The samples laid out in rows (sample i * count + r at entry i of row r, rows of unequal
// strides) give what the same samples in order give, bit for bit, the ramp included.
template <crossmod::XmodAlgorithm a, crossmod::XmodAlgorithm b>
void ExpectRowsMatchOrder(const Ramp& ramp, size_t count) {
  const size_t size = ramp.size;
  std::vector<float> m(count * size);
  std::vector<float> c(count * size);
  for (size_t k = 0; k < m.size(); ++k) {
    m[k] = std::sin(0.37f * static_cast<float>(k)) * 1.3f;
    c[k] = std::cos(0.23f * static_cast<float>(k)) * 1.1f;
  }
  std::vector<float> in_order(m.size());
  Modulator::ProcessXmod<a, b>(ramp.balance_start, ramp.balance_end, ramp.parameter_start, ramp.parameter_end,
                               m.data(), c.data(), in_order.data(), m.size());
  const size_t m_stride = size + 1, c_stride = size + 5, out_stride = size + 3;
  std::vector<float> m_rows(count * m_stride), c_rows(count * c_stride), out_rows(count * out_stride);
  for (size_t k = 0; k < m.size(); ++k) {
    m_rows[(k % count) * m_stride + k / count] = m[k];
    c_rows[(k % count) * c_stride + k / count] = c[k];
  }
  Modulator::ProcessXmodRows<a, b>(ramp.balance_start, ramp.balance_end, ramp.parameter_start, ramp.parameter_end,
                                   {m_rows.data(), m_stride, c_rows.data(), c_stride, out_rows.data(), out_stride,
                                    count, size});
  for (size_t k = 0; k < m.size(); ++k) {
    const float row_value = out_rows[(k % count) * out_stride + k / count];
    ASSERT_EQ(std::memcmp(&row_value, &in_order[k], sizeof(float)), 0)
        << "pair " << a << ", sample " << k << " of " << count << " rows of " << size;
  }
}

}  // namespace

TEST(CrossmodXmod, RowsGiveWhatTheSamplesInOrderGive) {
  const Ramp ramps[] = {{0.1f, 0.9f, 0.0f, 1.0f, 96}, {0.3f, 0.3f, 0.6f, 0.6f, 96}, {0.0f, 1.0f, 0.6f, 0.6f, 7},
                        {0.2f, 0.8f, 1.0f, 0.0f, 130}};
  for (const Ramp& ramp : ramps) {
    for (size_t count : {size_t{1}, size_t{6}}) {
      ExpectRowsMatchOrder<crossmod::ALGORITHM_FOLD, crossmod::ALGORITHM_DIODE_RING>(ramp, count);
      ExpectRowsMatchOrder<crossmod::ALGORITHM_BIT_XOR, crossmod::ALGORITHM_COMPARE>(ramp, count);
    }
  }
}

TEST(CrossmodXmod, BlockLoopGivesEachSampleWhatOneSampleGives) {
  ExpectBlockMatchesSamples<crossmod::ALGORITHM_CROSSFADE, crossmod::ALGORITHM_FOLD>();
  ExpectBlockMatchesSamples<crossmod::ALGORITHM_FOLD, crossmod::ALGORITHM_DIODE_RING>();
  ExpectBlockMatchesSamples<crossmod::ALGORITHM_DIODE_RING, crossmod::ALGORITHM_PRODUCT_RING>();
  ExpectBlockMatchesSamples<crossmod::ALGORITHM_PRODUCT_RING, crossmod::ALGORITHM_BIT_XOR>();
  ExpectBlockMatchesSamples<crossmod::ALGORITHM_BIT_XOR, crossmod::ALGORITHM_COMPARE>();
  ExpectBlockMatchesSamples<crossmod::ALGORITHM_COMPARE, crossmod::ALGORITHM_PASSTHROUGH>();
}

TEST(CrossmodTables, CrossfadeTableIsEqualPowerWithFlatEnds) {
  for (size_t i = 0; i < crossmod::kXfadeSize; ++i) {
    const float in = crossmod::lut_xfade_in[i];
    const float out = crossmod::lut_xfade_out[i];
    EXPECT_NEAR(in * in + out * out, 0.5f, 1e-6f) << "entry " << i;
    if (i >= 1) {
      EXPECT_NEAR(in, crossmod::lut_xfade_out[257 - i], 1e-6f) << "entry " << i;
    }
  }
  for (size_t i = 0; i <= 4; ++i) {
    EXPECT_EQ(crossmod::lut_xfade_in[i], 0.0f);
  }
  EXPECT_GT(crossmod::lut_xfade_in[5], 0.0f);
  EXPECT_LT(crossmod::lut_xfade_in[252], 0.7071068f);
  for (size_t i = 253; i <= 256; ++i) {
    EXPECT_NEAR(crossmod::lut_xfade_in[i], 0.7071068f, 1e-7f);
  }
}

TEST(CrossmodTables, FoldCurvePassesItsLandmarks) {
  const float* fold = crossmod::lut_bipolar_fold;
  auto at = [&](int x) { return fold[2048 + x]; };
  EXPECT_NEAR(at(0), 0.0048f, 1e-6f);
  const struct {
    int x;
    float value;
  } extrema[] = {{16, -0.595f}, {55, 0.614f}, {108, -0.560f}, {176, 0.628f}, {312, -0.506f}};
  for (const auto& e : extrema) {
    EXPECT_NEAR(at(e.x), e.value, 1e-5f) << "at " << e.x;
    // A true extremum: both neighbours lie on the inner side.
    const float sign = e.value > 0.0f ? 1.0f : -1.0f;
    EXPECT_LE(sign * at(e.x - 1), sign * at(e.x)) << "at " << e.x;
    EXPECT_LE(sign * at(e.x + 1), sign * at(e.x)) << "at " << e.x;
  }
  for (int zero : {33, 82, 134, 253, 375}) {
    EXPECT_NEAR(at(zero), 0.0f, 1e-6f) << "at " << zero;
  }
  EXPECT_NEAR(at(1000), 0.82f, 1e-5f);
  EXPECT_NEAR(at(1500), 0.85f, 1e-5f);
  EXPECT_NEAR(at(2048), 0.8677f, 1e-5f);
  EXPECT_NEAR(at(-2048), -0.8678f, 1e-5f);
  // Near odd symmetry, and smooth (no step between neighbours larger than the steepest fold).
  for (int x = 400; x <= 2048; x += 50) {
    EXPECT_NEAR(at(-x), -at(x), 0.05f) << "at " << x;
  }
  for (size_t i = 1; i < crossmod::kFoldSize; ++i) {
    EXPECT_LT(std::fabs(fold[i] - fold[i - 1]), 0.08f) << "entry " << i;
  }
}

TEST(CrossmodXmod, StatedValuesOfEachAlgorithm) {
  using crossmod::XmodAlgorithm;
  // Crossfade at p = 0.5: in = 0.498408, out = 0.501587.
  EXPECT_NEAR(Modulator::Xmod<crossmod::ALGORITHM_CROSSFADE>(1.0f, 0.0f, 0.5f), 0.498408f, 2e-6f);
  EXPECT_NEAR(Modulator::Xmod<crossmod::ALGORITHM_CROSSFADE>(0.0f, 1.0f, 0.5f), 0.501587f, 2e-6f);
  EXPECT_NEAR(Modulator::Xmod<crossmod::ALGORITHM_CROSSFADE>(0.3f, 0.9f, 0.0f), 0.7071068f * 0.9f, 1e-6f);
  // Fold of silence reads the centre entry.
  EXPECT_FLOAT_EQ(Modulator::Xmod<crossmod::ALGORITHM_FOLD>(0.0f, 0.0f, 0.7f), crossmod::lut_bipolar_fold[2048]);
  // Diode ring is dead inside the diodes' threshold.
  EXPECT_EQ(Modulator::Xmod<crossmod::ALGORITHM_DIODE_RING>(0.2f, 0.2f, 1.0f), 0.0f);
  EXPECT_EQ(Modulator::Xmod<crossmod::ALGORITHM_DIODE_RING>(-0.6f, 0.03f, 0.3f), 0.0f);
  EXPECT_GT(Modulator::Xmod<crossmod::ALGORITHM_DIODE_RING>(0.9f, 0.0f, 0.0f), 0.0f);
  // Product ring at p = 1, m = c = 1: 36 / 37.
  EXPECT_NEAR(Modulator::Xmod<crossmod::ALGORITHM_PRODUCT_RING>(1.0f, 1.0f, 1.0f), 36.0f / 37.0f, 1e-6f);
  // XOR of equal inputs is 0, leaving 0.7 * 2m * (1 - p).
  for (float p : {0.0f, 0.25f, 1.0f}) {
    EXPECT_NEAR(Modulator::Xmod<crossmod::ALGORITHM_BIT_XOR>(0.4f, 0.4f, p), 0.7f * 0.8f * (1.0f - p), 1e-6f);
  }
  // XOR of bit patterns: 0x4000 ^ 0x2000 = 0x6000 -> 0.75.
  EXPECT_NEAR(Modulator::Xmod<crossmod::ALGORITHM_BIT_XOR>(0.5f, 0.25f, 1.0f), 0.75f, 1e-6f);
  // Comparator: p = 0 gives min(m, c); p = 1 gives T[2] + 0.995 (T[3] - T[2]).
  EXPECT_EQ(Modulator::Xmod<crossmod::ALGORITHM_COMPARE>(0.3f, -0.2f, 0.0f), -0.2f);
  EXPECT_NEAR(Modulator::Xmod<crossmod::ALGORITHM_COMPARE>(-0.6f, 0.2f, 1.0f), -0.6f + 0.995f * (0.6f + 0.6f), 1e-5f);
  EXPECT_NEAR(Modulator::Xmod<crossmod::ALGORITHM_COMPARE>(0.1f, -0.5f, 1.0f), -0.5f + 0.995f * (-0.5f + 0.5f), 1e-6f);
  EXPECT_EQ(Modulator::Xmod<crossmod::ALGORITHM_PASSTHROUGH>(0.123f, 0.9f, 0.5f), 0.123f);
}

TEST(CrossmodXmod, BalanceAndParameterRampAcrossTheBlock) {
  std::vector<float> m(96, 0.5f);
  std::vector<float> c(96, -0.25f);
  std::vector<float> out(96);
  // Comparator -> pass-through, balance 0 -> 1: starts at min(m, c), ends near m.
  Modulator::ProcessXmod<crossmod::ALGORITHM_COMPARE, crossmod::ALGORITHM_PASSTHROUGH>(
      0.0f, 1.0f, 0.0f, 0.0f, m.data(), c.data(), out.data(), out.size());
  EXPECT_EQ(out.front(), -0.25f);
  EXPECT_NEAR(out.back(), -0.25f + 0.75f * (95.0f / 96.0f), 1e-5f);
  for (size_t i = 1; i < out.size(); ++i) {
    EXPECT_GT(out[i], out[i - 1]);
  }
  // Balance 1 copies the modulator; the output may be the carrier buffer.
  std::vector<float> carrier = Sine(96, 3000.0, kOversampledRate, 0.8);
  const std::vector<float> modulator = Sine(96, 1100.0, kOversampledRate, 0.6);
  Modulator::ProcessXmod<crossmod::ALGORITHM_COMPARE, crossmod::ALGORITHM_PASSTHROUGH>(
      1.0f, 1.0f, 0.4f, 0.4f, modulator.data(), carrier.data(), carrier.data(), carrier.size());
  for (size_t i = 0; i < carrier.size(); ++i) {
    EXPECT_NEAR(carrier[i], modulator[i], 1e-7f);
  }
}

TEST(CrossmodXmod, ProductRingMakesSumAndDifferenceTones) {
  const double fm = 3000.0;
  const double fc = 11000.0;
  const size_t n = 57600;
  const std::vector<float> m = Sine(n, fm, kOversampledRate, 0.5);
  const std::vector<float> c = Sine(n, fc, kOversampledRate, 0.5);
  const std::vector<float> out =
      RunPair<crossmod::ALGORITHM_PRODUCT_RING, crossmod::ALGORITHM_BIT_XOR>(m, c, 0.0f, 0.0f);
  const double sum = ToneAmplitude(out, fc + fm, kOversampledRate);
  const double difference = ToneAmplitude(out, fc - fm, kOversampledRate);
  EXPECT_GT(sum, 0.2);
  EXPECT_NEAR(sum / difference, 1.0, 0.01);
  // Balanced: neither input leaks through.
  EXPECT_LT(ToneAmplitude(out, fc, kOversampledRate), 0.001 * sum);
  EXPECT_LT(ToneAmplitude(out, fm, kOversampledRate), 0.001 * sum);
}

TEST(CrossmodXmod, DiodeRingSwitchesTheModulatorAtTwiceTheCarrier) {
  // Both diode pairs conduct on either half-wave of the carrier: the modulator passes, and is
  // switched at 2 fc, giving sidebands at 2 fc +- fm; nothing at the carrier itself.
  const double fm = 3000.0;
  const double fc = 11000.0;
  const size_t n = 57600;
  const std::vector<float> m = Sine(n, fm, kOversampledRate, 0.5);
  const std::vector<float> c = Sine(n, fc, kOversampledRate, 0.5);
  const std::vector<float> out =
      RunPair<crossmod::ALGORITHM_DIODE_RING, crossmod::ALGORITHM_PRODUCT_RING>(m, c, 0.0f, 0.0f);
  const double upper = ToneAmplitude(out, 2.0 * fc + fm, kOversampledRate);
  const double lower = ToneAmplitude(out, 2.0 * fc - fm, kOversampledRate);
  const double modulator = ToneAmplitude(out, fm, kOversampledRate);
  EXPECT_GT(modulator, 0.1);
  EXPECT_GT(upper, 0.1 * modulator);
  EXPECT_NEAR(upper / lower, 1.0, 0.05);
  EXPECT_LT(ToneAmplitude(out, fc, kOversampledRate), 0.001 * modulator);
  EXPECT_LT(ToneAmplitude(out, fc + fm, kOversampledRate), 0.001 * modulator);
}

TEST(CrossmodXmod, TableReadsStayInsideAtTheExtremes) {
  const float huge = 1.0e6f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Fold: an argument far beyond either end reads the end entries.
  EXPECT_FLOAT_EQ(Modulator::Xmod<crossmod::ALGORITHM_FOLD>(huge, 1.0f, 1.0f), crossmod::lut_bipolar_fold[4096]);
  EXPECT_FLOAT_EQ(Modulator::Xmod<crossmod::ALGORITHM_FOLD>(-huge, 1.0f, 1.0f), crossmod::lut_bipolar_fold[0]);
  EXPECT_FLOAT_EQ(Modulator::Xmod<crossmod::ALGORITHM_FOLD>(1.2f, 1.1f, 1.0f), crossmod::lut_bipolar_fold[4096]);
  EXPECT_TRUE(std::isfinite(Modulator::Xmod<crossmod::ALGORITHM_FOLD>(nan, 0.0f, 0.5f)));
  // Crossfade at p = 1 (and a rounding step past it) reads the last entry.
  EXPECT_NEAR(Modulator::Xmod<crossmod::ALGORITHM_CROSSFADE>(1.0f, 0.0f, 1.0f), 0.7071068f, 1e-7f);
  EXPECT_NEAR(Modulator::Xmod<crossmod::ALGORITHM_CROSSFADE>(1.0f, 1.0f, 1.0000001f), 0.7071068f, 1e-6f);
  EXPECT_EQ(Modulator::Xmod<crossmod::ALGORITHM_CROSSFADE>(0.0f, 1.0f, 1.0f), crossmod::lut_xfade_out[256]);
  EXPECT_TRUE(std::isfinite(Modulator::Xmod<crossmod::ALGORITHM_CROSSFADE>(0.5f, 0.5f, nan)));
  // XOR and comparator with out-of-range inputs and parameters.
  EXPECT_TRUE(std::isfinite(Modulator::Xmod<crossmod::ALGORITHM_BIT_XOR>(huge, -huge, 0.5f)));
  EXPECT_TRUE(std::isfinite(Modulator::Xmod<crossmod::ALGORITHM_COMPARE>(0.5f, 0.2f, 1.0001f)));
}
