#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "engines/tidal/GateFlags.h"
#include "engines/tidal/RampExtractor.h"

namespace {

using namespace tidal;

// Feeds a clock given as a list of periods (high for the first half of each) and records
// the ramp value just before and just after each rising edge.
struct ClockRun {
  RampExtractor extractor;
  uint8_t previous = 0;
  float last_frequency = 0.0f;
  std::vector<float> before_edge, after_edge;

  explicit ClockRun(float rate = 48000.0f) { extractor.Init(rate, 40.0f / rate); }

  void Run(const std::vector<int>& periods, Ratio ratio, bool audio = false, bool quantize = false) {
    float last = 0.0f;
    for (int period : periods) {
      for (int i = 0; i < period; ++i) {
        previous = ExtractGateFlags(previous, i < period / 2);
        float ramp = 0.0f;
        last_frequency = extractor.Process(audio, quantize, ratio, &previous, &ramp, 1);
        if (i == 0) {
          before_edge.push_back(last);
          after_edge.push_back(ramp);
        }
        last = ramp;
      }
    }
  }
};

TEST(ClockRampExtractor, SteadyClockGivesRatioTimesClockFrequency) {
  const Ratio ratios[] = {{0.0625f, 16}, {0.25f, 4}, {0.6666666f, 3}, {1.0f, 1}, {3.0f, 1}, {16.0f, 1}};
  for (const Ratio ratio : ratios) {
    ClockRun run;
    run.Run(std::vector<int>(48, 2400), ratio);
    EXPECT_NEAR(run.last_frequency, ratio.ratio / 2400.0f, 0.02f * ratio.ratio / 2400.0f)
        << ratio.ratio;
  }
}

TEST(ClockRampExtractor, QuarterRatioRestartsOnEveryFourthEdge) {
  ClockRun run;
  run.Run(std::vector<int>(40, 3000), {0.25f, 4});
  for (size_t edge = 20; edge < 40; ++edge) {
    if (edge % 4 == 0) {
      EXPECT_LT(run.after_edge[edge], 0.01f) << edge;
      EXPECT_GT(run.before_edge[edge], 0.97f) << edge;
    } else {
      EXPECT_NEAR(run.after_edge[edge], 0.25f * static_cast<float>(edge % 4), 0.02f) << edge;
    }
  }
}

TEST(ClockRampExtractor, AlternatingLongShortClockStaysAligned) {
  std::vector<int> periods;
  for (int i = 0; i < 40; ++i) periods.push_back(i % 2 == 0 ? 1800 : 3000);
  ClockRun run;
  run.Run(periods, {1.0f, 1});
  for (size_t edge = 24; edge < periods.size(); ++edge) {
    // The span has run out by the edge: near its end, or held at its end (which reads 0).
    const float b = run.before_edge[edge];
    EXPECT_TRUE(b > 0.97f || b == 0.0f) << edge << " " << b;
    EXPECT_LT(run.after_edge[edge], 0.01f) << edge;
  }
}

TEST(ClockRampExtractor, StoppedClockHoldsThenRestartsAfterTimeout) {
  ClockRun run;
  run.Run(std::vector<int>(20, 2400), {0.5f, 2});
  // No edges for four seconds: the ramp holds at the end of its span.
  float ramp = 0.0f, previous_ramp = -1.0f;
  uint8_t low = ExtractGateFlags(run.previous, false);
  for (int i = 0; i < 4 * 48000; ++i) {
    run.extractor.Process(false, false, {0.5f, 2}, &low, &ramp, 1);
    low = 0;
    if (i > 10000) {
      EXPECT_EQ(ramp, previous_ramp);
    }
    previous_ramp = ramp;
  }
  // The next edge restarts the span at phase 0.
  uint8_t edge = GATE_HIGH | GATE_RISING;
  run.extractor.Process(false, false, {0.5f, 2}, &edge, &ramp, 1);
  EXPECT_LT(ramp, 0.01f);
}

TEST(ClockRampExtractor, FirstEdgeOnTheFirstSampleIsFinite) {
  RampExtractor extractor;
  extractor.Init(48000.0f, 40.0f / 48000.0f);
  uint8_t edge = GATE_HIGH | GATE_RISING;
  float ramp = 0.0f;
  const float f = extractor.Process(false, false, {1.0f, 1}, &edge, &ramp, 1);
  EXPECT_TRUE(std::isfinite(f));
  EXPECT_NEAR(f, 1.0f / 24000.0f, 1e-7f);
}

TEST(ClockRampExtractor, AudioRangeLoopLocksToTheClock) {
  for (bool quantize : {false, true}) {
    ClockRun run;
    run.Run(std::vector<int>(400, 100), {1.0f, 1}, true, quantize);
    EXPECT_NEAR(run.last_frequency, 0.01f, 0.0002f) << quantize;
  }
}

TEST(ClockRampExtractor, QuantizedPeriodIgnoresSmallDrift) {
  ClockRun run;
  run.Run(std::vector<int>(400, 100), {1.0f, 1}, true, true);
  const float locked = run.last_frequency;
  std::vector<int> drift;
  for (int i = 0; i < 200; ++i) drift.push_back(i % 2 == 0 ? 100 : 101);
  run.Run(drift, {1.0f, 1}, true, true);
  EXPECT_EQ(run.last_frequency, locked);
}

}  // namespace

// Every ramp sample and reported frequency of a clock that changes tempo, pulse width, ratio and
// range, restarts after a long absence and runs at audio rate, hashed: the extractor's output
// bits must stay what they are.
TEST(ClockRampExtractor, OutputBitsOverAVariedClockStayPinned) {
  struct Stretch {
    int period;
    int high;
    int count;
    Ratio ratio;
    bool audio;
    bool quantize;
  };
  const Stretch stretches[] = {
      {4800, 2400, 6, {1.0f, 1}, false, false}, {1200, 100, 8, {2.0f, 1}, false, false},
      {3000, 2900, 5, {0.75f, 4}, false, false}, {1300, 650, 4, {1.5f, 2}, false, false},
      {200000, 10, 1, {1.0f, 1}, false, false},  {240, 120, 40, {1.0f, 1}, true, false},
      {250, 60, 40, {3.0f, 1}, true, true},       {97, 48, 60, {0.5f, 2}, true, true},
      {2000, 1000, 6, {1.0f, 1}, false, false}};
  RampExtractor extractor;
  extractor.Init(48000.0f, 40.0f / 48000.0f);
  uint8_t flags = 0;
  uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a over the output bits
  const auto add = [&hash](float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    for (int b = 0; b < 32; b += 8) hash = (hash ^ ((bits >> b) & 0xFFu)) * 0x100000001b3u;
  };
  for (const Stretch& s : stretches) {
    for (int k = 0; k < s.count; ++k) {
      for (int i = 0; i < s.period; ++i) {
        flags = ExtractGateFlags(flags, i < s.high);
        float ramp = 0.0f;
        add(extractor.Process(s.audio, s.quantize, s.ratio, &flags, &ramp, 1));
        add(ramp);
      }
    }
  }
  EXPECT_EQ(hash, 0x5f98a104bead84efu);
}
