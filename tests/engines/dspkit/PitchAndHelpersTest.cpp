/*
 * Checks the pitch tables and the small numeric helpers against closed formulas or hand-worked
 * values. The pitch tests first fix the table entries, then use them to judge the ratio function
 * at exact points, across its range and beyond it. The remaining tests cover saturation, fast
 * approximations, table interpolation and a filter's response to a constant input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/Tables.h"

namespace {

TEST(PitchRatioTables, FollowTheirRules) {
  for (int i = 0; i < 256; ++i) {
    // The high table steps in whole semitones, with ratio 1 at index 128; the low one splits a
    // semitone into 256 parts, hence 3072 = 12 * 256.
    EXPECT_EQ(dspkit::lut_pitch_ratio_high[i], static_cast<float>(std::exp2((i - 128) / 12.0))) << i;
    EXPECT_EQ(dspkit::lut_pitch_ratio_low[i], static_cast<float>(std::exp2(i / 3072.0))) << i;
  }
  EXPECT_EQ(dspkit::atan_lut[0], 0);
  // 30 degrees is a third of a quarter turn, 16384 / 3 = 5461.33, truncated. Half-way along the
  // index this fits an arcsine; an arctangent of 0.5 would be about 26.6 degrees.
  EXPECT_EQ(dspkit::atan_lut[256], 5461) << "30 degrees";
  EXPECT_EQ(dspkit::atan_lut[512], 16383) << "a quarter turn is held one below 16,384";
  for (int i = 1; i <= 512; ++i) {
    EXPECT_GE(dspkit::atan_lut[i], dspkit::atan_lut[i - 1]);
  }
}

TEST(PitchRatio, ExactPointsAndTruncatedFraction) {
  EXPECT_EQ(dspkit::PitchRatio(0.0f), 1.0f);
  EXPECT_EQ(dspkit::PitchRatio(12.0f), 2.0f);
  EXPECT_EQ(dspkit::PitchRatio(-128.0f), static_cast<float>(std::exp2(-128.0 / 12.0)));
  // 0.999 * 256 = 255.7 truncates to entry 255, and the whole-semitone factor is 1.
  EXPECT_EQ(dspkit::PitchRatio(0.999f), dspkit::lut_pitch_ratio_low[255]);
}

TEST(PitchRatio, WithinOne256thSemitoneAcrossTheRange) {
  for (float s = -128.0f; s < 128.0f; s += 0.173f) {
    const double exact = std::exp2(s / 12.0);
    // Truncating the fraction can only flatten the pitch, by less than 100 / 256 = 0.39 cents, so
    // the bounds are lopsided; the extra 0.001 allows for float rounding.
    const double cents = 1200.0 * std::log2(dspkit::PitchRatio(s) / exact);
    EXPECT_LE(cents, 0.001) << s;
    EXPECT_GE(cents, -100.0 / 256.0 - 0.001) << s;
  }
}

TEST(PitchRatio, OutOfRangeAndNonFiniteArgumentsStayInsideTheTables) {
  const float top = dspkit::lut_pitch_ratio_high[255] * dspkit::lut_pitch_ratio_low[255];
  // A NaN takes the lowest pitch, the same as an argument far below the range.
  EXPECT_EQ(dspkit::PitchRatio(std::numeric_limits<float>::quiet_NaN()), dspkit::PitchRatio(-128.0f));
  EXPECT_EQ(dspkit::PitchRatio(-1e30f), dspkit::PitchRatio(-128.0f));
  EXPECT_EQ(dspkit::PitchRatio(std::numeric_limits<float>::infinity()), top);
  EXPECT_EQ(dspkit::PitchRatio(128.0f), top);
}

TEST(InlineHelpers, SaturationClampAndCrossfade) {
  EXPECT_EQ(dspkit::SoftSaturateBounded(3.0f), 1.0f);
  EXPECT_EQ(dspkit::SoftSaturateBounded(-4.0f), -1.0f);
  EXPECT_NEAR(dspkit::SoftSaturate(3.0f), 1.0f, 1e-7f);
  EXPECT_NEAR(dspkit::SoftSaturate(0.1f), 0.1f, 1e-3f);
  EXPECT_EQ(dspkit::Clamp(5.0f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(dspkit::Clamp(-5.0f, 0.0f, 1.0f), 0.0f);
  // 1 + (3 - 1) * 0.25 = 1.5.
  EXPECT_EQ(dspkit::Crossfade(1.0f, 3.0f, 0.25f), 1.5f);
  float state = 0.0f;
  dspkit::OnePoleStep(state, 1.0f, 0.25f);
  EXPECT_EQ(state, 0.25f);
}

TEST(InlineHelpers, FastInverseSqrtAndTangentPrewarpAreClose) {
  for (float x = 0.01f; x < 1000.0f; x *= 1.7f) {
    // Multiplying by the true square root makes the tolerance relative, so one bound serves small
    // and large x alike.
    EXPECT_NEAR(dspkit::FastInverseSqrt(x) * std::sqrt(x), 1.0f, 0.002f) << x;
  }
  for (float f = 0.001f; f < 0.25f; f += 0.01f) {
    EXPECT_NEAR(dspkit::FastTanPi(f) / std::tan(3.14159265 * f), 1.0, 0.002) << f;
  }
}

TEST(InterpolateLinear, ReadsInsideATableOfSizePlusOneEntriesEvenAtPhaseOne) {
  // Exactly size + 1 entries on the heap, so a read past the end shows under AddressSanitizer.
  const size_t size = 16;
  auto table = std::make_unique<float[]>(size + 1);
  for (size_t i = 0; i <= size; ++i) table[i] = static_cast<float>(i * i);
  // Phase 1 lands on entry 16, which has no successor in the table, yet the result must still be
  // exactly 16 * 16.
  EXPECT_EQ(dspkit::InterpolateLinear(table.get(), 1.0f, 16.0f), 256.0f);
  EXPECT_EQ(dspkit::InterpolateLinear(table.get(), 0.0f, 16.0f), 0.0f);
  // Position 2.5 lies midway between entries 4 and 9, giving 6.5.
  EXPECT_FLOAT_EQ(dspkit::InterpolateLinear(table.get(), 2.5f / 16.0f, 16.0f), 6.5f);
  EXPECT_EQ(dspkit::InterpolateLinear(table.get(), 7.0f, 16.0f), 256.0f);
  EXPECT_EQ(dspkit::InterpolateLinear(table.get(), std::numeric_limits<float>::quiet_NaN(), 16.0f), 0.0f);
}

TEST(InterpolateHermite, PassesThroughSamplesAndFollowsACubic) {
  float x[8];
  auto cubic = [](float t) { return 0.5f * t * t * t - t * t + 2.0f; };
  for (int i = 0; i < 8; ++i) x[i] = static_cast<float>(i) * 0.5f + 1.0f;  // a line
  EXPECT_FLOAT_EQ(dspkit::InterpolateHermite(x, 3, 0.0f), x[3]);
  EXPECT_FLOAT_EQ(dspkit::InterpolateHermite(x, 3, 0.5f), 0.5f * (x[3] + x[4]));
  // Samples 2 to 5 become 2, 6.5, 18 and 39.5. Centred slopes of 8 and 16.5 give 12.25 - 8.5 / 8 =
  // 11.1875 midway, which is also the cubic's value at 3.5.
  for (int i = 0; i < 8; ++i) x[i] = cubic(static_cast<float>(i));
  // Hermite with centred slopes is exact for quadratics; on a cubic it stays near.
  EXPECT_NEAR(dspkit::InterpolateHermite(x, 3, 0.5f), cubic(3.5f), 0.1f);
  // The masked form wraps a circular buffer.
  float ring[4] = {10.0f, 20.0f, 30.0f, 40.0f};
  // The last argument is the mask: the neighbours after index 3 wrap to entries 0 and 1.
  EXPECT_FLOAT_EQ(dspkit::InterpolateHermite(ring, 3, 0.0f, 3), 40.0f);
}

TEST(StateVariableFilter, LowPassPassesDcAndBandPassRejectsIt) {
  dspkit::StateVariableFilter lp;
  dspkit::StateVariableFilter bp;
  lp.Init();
  bp.Init();
  lp.SetFrequencyAndDamping(0.01f, 2.0f);
  bp.SetFrequencyAndDamping(0.01f, 2.0f);
  float yl = 0.0f, yb = 0.0f;
  // The long run lets the start-up transient die away, so only the response to the constant input
  // is compared.
  for (int i = 0; i < 20000; ++i) {
    yl = lp.Process<dspkit::FILTER_MODE_LOW_PASS>(1.0f);
    yb = bp.Process<dspkit::FILTER_MODE_BAND_PASS>(1.0f);
  }
  EXPECT_NEAR(yl, 1.0f, 1e-4f);
  EXPECT_NEAR(yb, 0.0f, 1e-4f);
  // Pins the enumerator's number, so reordering the enumeration fails here.
  EXPECT_EQ(dspkit::FILTER_MODE_BAND_PASS, 1);
}

}  // namespace
