/*
 * Pins the lookup tables that GetLuts returns, reading them directly without running any
 * generator. Spot samples fix the wavetable rows at chosen offsets, a second pass checks the rise
 * and fall of the later rows at nearly every step, and the last test covers both fold curves,
 * including the entries past index 1024. The tests only read the tables, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engines/tidal/Tables.h"

namespace {

using tidal::GetLuts;
using tidal::kWavetableRowSize;

TEST(TidalTables, WavetableRowsHoldTheirReferenceSamples) {
  // Offsets within one row; reading 1024 means a row holds at least 1025 entries.
  const int index[7] = {0, 128, 256, 512, 768, 896, 1024};
  const int expected[12][7] = {
      {0, 13892, 15230, 16384, 17537, 18875, 30553}, {0, 7538, 10922, 16384, 21845, 25229, 32115},
      {0, 4096, 8192, 16384, 24575, 28671, 32735},   {0, 1247, 4799, 16383, 27968, 31520, 32767},
      {0, 2454, 8990, 24861, 28018, 11327, 1},       {0, 1870, 4498, 32767, 28294, 23864, 1708},
      {0, 1870, 4498, 32767, 4498, 1870, 0},         {0, 10922, 16384, 32767, 16424, 10969, 922},
      {0, 8192, 16384, 32767, 16447, 8256, 64},      {0, 4799, 16383, 32767, 16484, 4870, 0},
      {0, 23539, 30283, 32767, 30283, 23539, 0},     {0, 23539, 30283, 32767, 2510, 559, 0},
  };
  const int16_t* table = GetLuts().lut_wavetable;
  for (int row = 0; row < 12; ++row) {
    for (int k = 0; k < 7; ++k) {
      EXPECT_EQ(table[row * kWavetableRowSize + index[k]], expected[row][k])
          << "row " << row << " index " << index[k];
    }
  }
}

TEST(TidalTables, ContourRowsRiseToTheirPeakAndFall) {
  const int16_t* table = GetLuts().lut_wavetable;
  // Rows 0 to 4 are left out because they still climb after the middle: row 4 goes from 24861 at
  // index 512 to 28018 at 768.
  for (int row = 5; row < 12; ++row) {
    const int16_t* r = table + row * kWavetableRowSize;
    // max_element returns the first of equal maxima, so a row holding 32767 at both 511 and 512
    // reports 511.
    const int16_t* peak = std::max_element(r, r + kWavetableRowSize);
    EXPECT_EQ(*peak, 32767) << row;
    const long at = peak - r;
    EXPECT_TRUE(at == 511 || at == 512) << "row " << row << " peaks at " << at;
    // The two loops leave out the step from 511 to 512, since the peak may sit on either side of
    // it. Equal neighbours pass.
    for (int i = 1; i <= 511; ++i) EXPECT_GE(r[i], r[i - 1]) << "row " << row << " rise at " << i;
    for (int i = 513; i <= 1024; ++i) EXPECT_LE(r[i], r[i - 1]) << "row " << row << " fall at " << i;
  }
}

TEST(TidalTables, FoldCurvesHoldTheirReferenceValues) {
  const float* uni = GetLuts().lut_unipolar_fold;
  EXPECT_EQ(uni[0], 0.0f);
  EXPECT_NEAR(uni[32], 0.3783f, 1e-4f);
  EXPECT_NEAR(uni[96], 0.0148f, 1e-4f);
  EXPECT_NEAR(uni[512], 0.925426f, 1e-6f);
  // The entries after 1024 are exactly 1, outside the 0.9701 ceiling checked below. Entry 0 is
  // exactly 0 and lies under the floor, so that loop starts at 1.
  for (int i = 1025; i < 1028; ++i) EXPECT_EQ(uni[i], 1.0f);
  for (int i = 1; i <= 1024; ++i) {
    EXPECT_GE(uni[i], 0.0099f) << i;
    EXPECT_LE(uni[i], 0.9701f) << i;
  }

  const float* bi = GetLuts().lut_bipolar_fold;
  EXPECT_NEAR(bi[0], -0.999021f, 1e-6f);
  EXPECT_EQ(bi[512], 0.0f);
  EXPECT_NEAR(bi[1024], 0.999021f, 1e-6f);
  EXPECT_EQ(bi[1026], 1.0f);
  EXPECT_EQ(bi[1027], 1.0f);
  EXPECT_NEAR(bi[544], 0.78f, 1e-5f);
  EXPECT_NEAR(bi[608], -0.5034f, 1e-5f);
  // The curve is odd about index 512: with about 0.78 at 544, entry 480 must hold about -0.78.
  for (int i = 0; i <= 512; ++i) EXPECT_FLOAT_EQ(bi[512 + i], -bi[512 - i]) << i;
}

}  // namespace
