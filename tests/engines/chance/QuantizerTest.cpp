/*
 * Checks how Quantizer snaps a value to a scale whose degrees carry weights. Init installs a
 * Scale; Process then turns its amount into a strictness level from 0 to 7 and picks the nearest
 * degree heavy enough for that level, in the value's octave or beside it. The level is kept
 * between calls with hysteresis, so results depend on call order, and most tests start from a new
 * Quantizer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "engines/chance/Quantizer.h"

namespace {

using chance::Quantizer;
using chance::Scale;

// Builds a one-octave scale with degrees at k / 12, so 7 becomes 0.5833. A single weight is shared
// by all degrees; otherwise weights needs an entry for each semitone, because the iterator
// advances without an end check.
Scale MakeScale(std::initializer_list<int> semitones, std::initializer_list<int> weights) {
  Scale s{};
  s.base_interval = 1.0f;
  auto w = weights.begin();
  for (int k : semitones) {
    s.degree[s.num_degrees++] = {static_cast<float>(k) / 12.0f, static_cast<uint8_t>(*w)};
    if (weights.size() > 1) ++w;
  }
  return s;
}

Scale Chromatic() { return MakeScale({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {255}); }
Scale Major() {
  return MakeScale({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                   {255, 16, 128, 16, 192, 64, 8, 224, 16, 96, 32, 160});
}

// Amount that reaches a level from below (rising threshold (k - 0.25) / 7).
float AmountForLevel(int level) { return (static_cast<float>(level) + 0.1f) / 7.0f; }

TEST(ChanceQuantizer, ChromaticScaleSnapsToSemitonesAtEveryLevel) {
  for (int level = 1; level <= 7; ++level) {
    Quantizer q;
    q.Init(Chromatic());
    for (float v = -2.0f; v <= 2.0f; v += 0.013f) {
      const float out = q.Process(v, AmountForLevel(level), false);
      EXPECT_NEAR(out, std::round(v * 12.0f) / 12.0f, 1e-5f) << "level " << level << " v " << v;
    }
  }
}

TEST(ChanceQuantizer, StrictLevelsKeepOnlyTheHeaviestDegrees) {
  Quantizer q;
  q.Init(Major());
  // Level 7 (array level 6): root only.
  EXPECT_NEAR(q.Process(0.45f, 1.0f, false), 0.0f, 1e-6f);
  // With the root alone left, the decision point is halfway between octaves: 0.45 falls to 0 and
  // 0.55 rises to 1.
  EXPECT_NEAR(q.Process(0.55f, 1.0f, false), 1.0f, 1e-6f);
  EXPECT_EQ(q.level_state(), 7);
  // Level 6: root and the fifth (weight 224).
  Quantizer q5;
  q5.Init(Major());
  // The candidates are 0, 0.5833 and 1, with midpoints near 0.292 and 0.792. So 0.3 goes to the
  // fifth, 0.25 to the root and 0.9 to the next octave's root.
  EXPECT_NEAR(q5.Process(0.3f, AmountForLevel(6), false), 7.0f / 12.0f, 1e-6f);
  EXPECT_NEAR(q5.Process(0.25f, AmountForLevel(6), false), 0.0f, 1e-6f);
  EXPECT_NEAR(q5.Process(0.9f, AmountForLevel(6), false), 1.0f, 1e-6f);
  // Level 0 passes the value through.
  EXPECT_EQ(q5.Process(0.123f, 0.0f, false), 0.123f);
}

TEST(ChanceQuantizer, MidpointGoesUpAndNegativeValuesUseTheOctaveBelow) {
  Quantizer q;
  q.Init(Chromatic());
  EXPECT_NEAR(q.Process(0.5f / 12.0f, 1.0f, false), 1.0f / 12.0f, 1e-6f);
  EXPECT_NEAR(q.Process(-0.1f, 1.0f, false), -1.0f / 12.0f, 1e-6f);
  EXPECT_NEAR(q.Process(-1.0f, 1.0f, false), -1.0f, 1e-6f);
}

TEST(ChanceQuantizer, LevelHysteresisIsAQuarterLevel) {
  Quantizer q;
  q.Init(Chromatic());
  q.Process(0.0f, 2.8f / 7.0f, false);
  EXPECT_EQ(q.level_state(), 3);
  // These calls must run in this order. Level 3 was entered above 2.75 / 7; 2.3 / 7 would not
  // reach it from below but does not leave it either, while 2.2 / 7 drops to 2.
  q.Process(0.0f, 2.3f / 7.0f, false);
  EXPECT_EQ(q.level_state(), 3);
  q.Process(0.0f, 2.2f / 7.0f, false);
  EXPECT_EQ(q.level_state(), 2);
}

TEST(ChanceQuantizer, WeightlessSingleDegreeQuantizesOnlyAtTheFirstLevel) {
  Quantizer q;
  q.Init(MakeScale({0}, {0}));
  EXPECT_NEAR(q.Process(1.4f, AmountForLevel(1), false), 1.0f, 1e-6f);
  EXPECT_NEAR(q.Process(-0.6f, AmountForLevel(1), false), -1.0f, 1e-6f);
  for (int level = 2; level <= 7; ++level) {
    EXPECT_EQ(q.Process(1.4f, AmountForLevel(level), false), 1.4f) << level;
  }
}

TEST(ChanceQuantizer, RefusesScalesWithoutDegreesOrInterval) {
  Quantizer q;
  q.Init(Chromatic());
  Scale empty{};
  empty.base_interval = 1.0f;
  // A refused Init leaves the earlier scale in place, which the checks at the end rely on: 0.04 is
  // 0.48 semitone and goes to 0, 0.05 is 0.6 semitone and goes to 1/12.
  q.Init(empty);
  Scale zero = Chromatic();
  zero.base_interval = 0.0f;
  q.Init(zero);
  Scale many = Chromatic();
  many.num_degrees = 17;
  q.Init(many);
  EXPECT_NEAR(q.Process(0.04f, 1.0f, false), 0.0f, 1e-6f) << "still chromatic";
  EXPECT_NEAR(q.Process(0.05f, 1.0f, false), 1.0f / 12.0f, 1e-6f);
  EXPECT_EQ(q.Process(std::nanf(""), 1.0f, false), 0.0f);
}

// With every degree allowed, each value goes to its nearest degree of the unevenly spaced
// 16-degree scale (or of the octave beside it), at every strictness.
TEST(ChanceQuantizer, EveryAllowedDegreeIsReachedAsTheNearest) {
  Scale s{};
  s.base_interval = 1.0f;
  const float degrees[16] = {0.0f,  0.03f, 0.1f,  0.14f, 0.2f,  0.31f, 0.33f, 0.4f,
                             0.52f, 0.55f, 0.61f, 0.7f,  0.74f, 0.83f, 0.9f,  0.97f};
  for (float d : degrees) s.degree[s.num_degrees++] = {d, 255};
  for (int level = 1; level <= 7; ++level) {
    Quantizer q;
    q.Init(s);
    for (int i = 0; i < 4000; ++i) {
      // The midpoints between degrees are multiples of 0.005, so the extra 0.0003 keeps every
      // value off a tie, where float rounding could choose either neighbour.
      const float v = -2.0f + static_cast<float>(i) * 0.001f + 0.0003f;
      const float out = q.Process(v, AmountForLevel(level), false);
      const float octave = std::floor(v);
      float nearest = octave - 1.0f + degrees[15];
      for (float shift : {0.0f, 1.0f}) {
        for (float d : degrees) {
          const float candidate = octave + shift + d;
          if (std::fabs(v - candidate) < std::fabs(v - nearest)) nearest = candidate;
        }
      }
      ASSERT_NEAR(out, nearest, 1e-5f) << "level " << level << " value " << v;
    }
  }
}

}  // namespace
