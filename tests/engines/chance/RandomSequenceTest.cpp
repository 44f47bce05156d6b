/*
 * Checks RandomSequence, which yields values from a loop that is replayed, refreshed or read at
 * random depending on loop_repeat. Fixture links a seed, a RandomStream and a sequence, and Draw
 * collects successive NextValue results. Fixed seeds make even the statistical checks repeatable.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engines/chance/RandomSequence.h"

namespace {

using chance::RandomSequence;
using chance::RandomStream;

struct Fixture {
  uint32_t state;
  RandomStream stream;
  RandomSequence sequence;

  explicit Fixture(uint32_t seed, float loop_repeat, int length = 8) : state(seed) {
    // Both Init calls come before the settings, so nothing they assign can override loop_repeat or
    // length.
    stream.Init(&state);
    sequence.Init(&stream);
    sequence.loop_repeat = loop_repeat;
    sequence.length = length;
  }

  std::vector<float> Draw(int n, bool deterministic = false, float value = 0.0f) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(sequence.NextValue(deterministic, value));
    return v;
  }
};

TEST(ChanceRandomSequence, HalfLoopRepeatReplaysTheLoopForever) {
  for (int length : {1, 5, 8, 16}) {
    Fixture f(1234, 0.5f, length);
    const auto values = f.Draw(20 * length);
    // The comparison starts with the very first pass, so the loop must already hold its values
    // before any draw.
    for (size_t i = length; i < values.size(); ++i) {
      ASSERT_EQ(values[i], values[i - length]) << "length " << length << " step " << i;
    }
  }
}

TEST(ChanceRandomSequence, ZeroLoopRepeatDrawsAFreshValueEveryStep) {
  Fixture f(99, 0.0f);
  const auto values = f.Draw(500);
  const std::set<float> distinct(values.begin(), values.end());
  EXPECT_EQ(distinct.size(), values.size());
  double sum = 0.0;
  for (float v : values) sum += v;
  EXPECT_NEAR(sum / values.size(), 0.5, 0.05);
}

TEST(ChanceRandomSequence, FullLoopRepeatPicksLoopValuesAtRandom) {
  Fixture f(7, 1.0f);
  // The snapshot covers all 16 slots and is taken before drawing; with length 8, just 8 of those
  // values may turn up.
  const std::set<float> loop(f.sequence.loop + 0, f.sequence.loop + 16);
  const auto values = f.Draw(400);
  std::set<float> seen;
  for (float v : values) {
    EXPECT_TRUE(loop.count(v)) << "only loop values";
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 8u) << "all of the loop's length, in random order";
  int repeats_in_order = 0;
  // Independent picks among 8 values match the one 8 steps back about 392 / 8 = 49 times, while an
  // ordered replay would match all 392 times.
  for (size_t i = 8; i < values.size(); ++i) repeats_in_order += values[i] == values[i - 8];
  EXPECT_LT(repeats_in_order, 150);
}

TEST(ChanceRandomSequence, RegisterModeReadsRegisterValuesAndHalfForRandomOnes) {
  Fixture f(5, 0.5f);
  EXPECT_EQ(f.Draw(1, true, 0.3f)[0], 0.5f) << "a random loop value reads 0.5";
  Fixture g(5, 0.0f);
  EXPECT_FLOAT_EQ(g.Draw(1, true, 0.3f)[0], 0.3f) << "a written register value reads back";
}

TEST(ChanceRandomSequence, SameSeedGivesTheSameSequence) {
  Fixture a(42, 0.3f), b(42, 0.3f), c(43, 0.3f);
  const auto va = a.Draw(100), vb = b.Draw(100), vc = c.Draw(100);
  EXPECT_EQ(va, vb);
  EXPECT_NE(va, vc);
}

TEST(ChanceRandomSequence, CopyRebasesItsSlotPointers) {
  Fixture a(3, 0.0f);
  // Drawing first moves the slot pointers. Copied as they are, they would still point into a's
  // arrays, which the range checks on copy would catch.
  a.Draw(5);
  RandomSequence copy;
  copy.CopyFrom(a.sequence);
  EXPECT_GE(copy.last_read_slot, copy.loop);
  EXPECT_LT(copy.last_read_slot, copy.loop + 16);
  EXPECT_GE(copy.last_history_slot, copy.history);
  EXPECT_LT(copy.last_history_slot, copy.history + 16);
  EXPECT_EQ(copy.last_written_slot - copy.loop, a.sequence.last_written_slot - a.sequence.loop);
}

}  // namespace
