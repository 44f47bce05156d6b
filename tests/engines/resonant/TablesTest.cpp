/*
 * Pins chosen entries of the engine's lookup tables and the edge behaviour of the functions that
 * read them. Table tests index the arrays directly and compare them with known curve values. The
 * read test goes through InterpolateTable, which scales a 0 to 1 control by the given size, and
 * InterpolateAt, which takes a table index as it is.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engines/resonant/Tables.h"

namespace {

using namespace resonant;

TEST(ResonantTables, StiffnessFollowsItsFourSegments) {
  // Below entry 64 the values fit the straight line (index - 64) / 1024: entry 0 gives -0.0625 and
  // entry 63 gives -0.0009765625.
  struct Case {
    int index;
    float expected;
    float tolerance;
  } cases[] = {
      {0, -0.0625f, 1e-7f},       {63, -0.0009765625f, 1e-9f}, {64, 0.0f, 0.0f},
      {76, 0.0f, 0.0f},           {77, 0.0000602941f, 2e-8f},  {128, 0.0365944f, 2e-6f},
      {230, 0.98949f, 2e-4f},     {231, 1.0000007f, 2e-6f},    {240, 1.048005f, 2e-5f},
      {255, 2.0f, 0.0f},          {256, 2.0f, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(lut_stiffness[c.index], c.expected, c.tolerance) << "entry " << c.index;
  }
}

TEST(ResonantTables, GeneratedTablesSpanTheirRanges) {
  EXPECT_FLOAT_EQ(lut_4_decades[0], 1.0f);
  EXPECT_FLOAT_EQ(lut_4_decades[256], 10000.0f);
  EXPECT_FLOAT_EQ(lut_4_decades[64], 10.0f);
  EXPECT_FLOAT_EQ(lut_svf_shift[0], 0.25f);
  // Twelve entries halve the argument: entry 0 is atan(1) / pi = 0.25 and entry 12 is atan(0.5) /
  // pi.
  EXPECT_NEAR(lut_svf_shift[12], std::atan(0.5) / 3.14159265358979, 1e-7);
  EXPECT_FLOAT_EQ(lut_sine[0], 0.0f);
  EXPECT_NEAR(lut_sine[1024], 1.0f, 1e-7f);
  // One period is 4096 entries, so 5120 repeats entry 1024 and the table runs on past a full turn.
  EXPECT_NEAR(lut_sine[5120], 1.0f, 1e-7f);
}

TEST(ResonantTables, FmQuantizerHasPlateausAndRamps) {
  EXPECT_FLOAT_EQ(lut_fm_frequency_quantizer[0], -12.0f);
  EXPECT_FLOAT_EQ(lut_fm_frequency_quantizer[64], 12.16f);
  EXPECT_FLOAT_EQ(lut_fm_frequency_quantizer[30], 0.0f);
  EXPECT_FLOAT_EQ(lut_fm_frequency_quantizer[128], 36.0f);
  // Between plateaus 3..5 (-11.84) and 13..15 (-6) the entries ramp linearly.
  EXPECT_NEAR(lut_fm_frequency_quantizer[9], -11.84f + (5.84f * 4.0f / 8.0f), 1e-5f);
  for (int i = 1; i <= 128; ++i) {
    EXPECT_GE(lut_fm_frequency_quantizer[i], lut_fm_frequency_quantizer[i - 1]) << "entry " << i;
  }
}

TEST(ResonantTables, ReadsAtTheTopOfAControlStayInsideTheTable) {
  EXPECT_FLOAT_EQ(InterpolateTable(lut_stiffness, 1.0f, 256), 2.0f);
  EXPECT_FLOAT_EQ(InterpolateTable(lut_4_decades, 1.0f, 256), 10000.0f);
  EXPECT_FLOAT_EQ(InterpolateTable(lut_fm_frequency_quantizer, 1.0f, 128), 36.0f);
  EXPECT_FLOAT_EQ(InterpolateAt(lut_svf_shift, 128.0f, 256), lut_svf_shift[128]);
  // Beyond the range, below it and NaN hold at the ends.
  EXPECT_FLOAT_EQ(InterpolateTable(lut_4_decades, 1.5f, 256), 10000.0f);
  EXPECT_FLOAT_EQ(InterpolateTable(lut_4_decades, -0.5f, 256), 1.0f);
  EXPECT_FLOAT_EQ(InterpolateTable(lut_4_decades, std::nanf(""), 256), 1.0f);
  // Just below the top interpolates between the last two entries.
  float x = 255.5f / 256.0f;
  // The two entries differ by about 353, so a read that snapped to either one would miss by far
  // more than 0.01.
  EXPECT_NEAR(InterpolateTable(lut_4_decades, x, 256), 0.5f * (lut_4_decades[255] + lut_4_decades[256]), 0.01f);
}

TEST(ResonantTables, ChordRowsMatchThePolyphony) {
  EXPECT_FLOAT_EQ(chords[0][0][7], 12.0f);
  EXPECT_FLOAT_EQ(chords[1][0][2], 0.01f);
  EXPECT_FLOAT_EQ(chords[1][3][3], 12.0f);
  EXPECT_FLOAT_EQ(chords[1][0][4], 0.0f);
  for (int c = 0; c < kNumChords; ++c) {
    for (int s = 0; s < 8; ++s) EXPECT_EQ(chords[2][c][s], chords[3][c][s]);
  }
  EXPECT_FLOAT_EQ(chords[3][10][0], -12.0f);
}

}  // namespace
