/*
 * Checks the gate generator through the Garden harness, whose Step runs the gates for one sample
 * and then hands their ramps to the voltages. Many tests count rising gates and wraps of the
 * master ramp over a long run and compare pulses per tick with the expected rate. Others examine
 * single frames for triggers, resets, looping and clock lock, or compare whole outputs between
 * generators. Seeds are fixed, so the statistical results repeat exactly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "GardenHarness.h"
#include "engines/tidal/GateFlags.h"

namespace {

using chance::TGenerator;
using chance_test::CountRising;
using chance_test::CountTicks;
using chance_test::Frame;
using chance_test::Garden;

// Integer division gives 62, while the real tick lasts 62.5 samples. Code using this must leave
// room for the missing half sample.
constexpr int kTickSamples = 8000 / 128;

struct Rates {
  double t1, t3;
  int ticks;
};

// Runs a new Garden and returns the pulses per master tick of both outputs. It divides by the
// wraps counted in the frames, not by the requested ticks, so a run that ends part way through a
// tick does not skew the rates.
Rates Measure(int model, float bias, uint32_t seed = 11, int ticks = 3000) {
  Garden g(seed);
  g.gates.model = model;
  g.gates.bias = bias;
  const auto frames = g.Run(static_cast<int>(ticks * 62.5));
  const int n = CountTicks(frames);
  return {static_cast<double>(CountRising(frames, &Frame::t1)) / n,
          static_cast<double>(CountRising(frames, &Frame::t3)) / n, n};
}

TEST(ChanceGates, BernoulliModelsFireWithTheirProbabilities) {
  for (float bias : {0.2f, 0.5f, 0.8f}) {
    const Rates complementary = Measure(TGenerator::MODEL_COMPLEMENTARY_BERNOULLI, bias);
    // At 3000 ticks a fair coin's rate has a standard deviation near 0.009, so 0.03 leaves more
    // than three of them. The sum gets a tighter limit because one output or the other fires at
    // each tick, whatever the coin says.
    EXPECT_NEAR(complementary.t1, 1.0 - bias, 0.03) << bias;
    EXPECT_NEAR(complementary.t3, bias, 0.03) << bias;
    EXPECT_NEAR(complementary.t1 + complementary.t3, 1.0, 0.01) << "never both, never none";

    const Rates independent = Measure(TGenerator::MODEL_INDEPENDENT_BERNOULLI, bias);
    EXPECT_NEAR(independent.t1, 1.0 - bias, 0.03) << bias;
    EXPECT_NEAR(independent.t3, bias, 0.03) << bias;

    const Rates three = Measure(TGenerator::MODEL_THREE_STATES, bias);
    // t is the chance that neither output fires, largest at centre bias. For bias 0.2, t = 0.45,
    // p3 = 0.35 * 0.55 = 0.1925, and T 1 gets the remaining 0.3575.
    const double t = 0.75 - std::fabs(bias - 0.5);
    const double p3 = (0.5 * bias + 0.25) * (1.0 - t);
    EXPECT_NEAR(three.t3, p3, 0.03) << bias;
    EXPECT_NEAR(three.t1, 1.0 - t - p3, 0.03) << bias;
  }
}

TEST(ChanceGates, ComplementaryCoinAtExtremeBias) {
  EXPECT_GT(Measure(TGenerator::MODEL_COMPLEMENTARY_BERNOULLI, 0.0f).t1, 0.99);
  // Exactly zero is possible because CountRising needs a low frame before a high one: a trigger
  // already high in the first frame is not counted.
  EXPECT_EQ(Measure(TGenerator::MODEL_COMPLEMENTARY_BERNOULLI, 1.0f).t1, 0.0);
}

TEST(ChanceGates, MarkovModelFiresBothOutputs) {
  for (float bias : {0.2f, 0.5f, 0.8f}) {
    const Rates markov = Measure(TGenerator::MODEL_MARKOV, bias);
    // The rates have no closed form here, so the bounds are wide and mainly catch an output that
    // is stuck or silent.
    EXPECT_GT(markov.t1, 0.05) << bias;
    EXPECT_GT(markov.t3, 0.05) << bias;
    EXPECT_LT(markov.t1, 0.95) << bias;
  }
}

TEST(ChanceGates, DrumModelAtCentreBiasPlaysTheFirstPattern) {
  const Rates drums = Measure(TGenerator::MODEL_DRUMS, 0.5f, 3, 800);
  EXPECT_NEAR(drums.t1, 1.0 / 8.0, 0.01);
  EXPECT_NEAR(drums.t3, 1.0 / 8.0, 0.01);
}

TEST(ChanceGates, DividerModelSubdividesTheMasterClock) {
  struct Case {
    float bias;
    double t1, t3;  // pulses per master tick
  };
  for (const Case c : {Case{0.0f, 8.0, 1.0 / 8.0}, Case{0.5f, 1.0, 1.0}, Case{1.0f, 1.0 / 8.0, 8.0}}) {
    const Rates divider = Measure(TGenerator::MODEL_DIVIDER, c.bias, 5, 800);
    // The tolerance is relative, since the rates span 1/8 to 8. At 1/8 it is 0.00625, or about 5
    // pulses in 800 ticks.
    EXPECT_NEAR(divider.t1, c.t1, 0.05 * c.t1) << c.bias;
    EXPECT_NEAR(divider.t3, c.t3, 0.05 * c.t3) << c.bias;
  }
  const Rates clusters = Measure(TGenerator::MODEL_CLUSTERS, 0.9f, 5, 800);
  EXPECT_GT(clusters.t1 + clusters.t3, 0.5);
}

TEST(ChanceGates, HalfLoopRepeatRepeatsTheDecisionsEveryLength) {
  Garden g(77);
  g.gates.model = TGenerator::MODEL_COMPLEMENTARY_BERNOULLI;
  g.gates.sequence.loop_repeat = 0.5f;
  g.gates.sequence.length = 5;
  std::vector<int> decisions;
  Frame previous = g.Step();
  for (int i = 0; i < 62 * 80; ++i) {
    const Frame f = g.Step();
    // This model fires one output per tick, so the list gains one entry per tick and an offset of
    // 5 entries equals the loop length of 5 ticks. A model that could skip a tick or fire both
    // would break that match.
    if (f.t1 && !previous.t1) decisions.push_back(1);
    if (f.t3 && !previous.t3) decisions.push_back(3);
    previous = f;
  }
  ASSERT_GT(decisions.size(), 60u);
  for (size_t i = 10; i < decisions.size(); ++i) EXPECT_EQ(decisions[i], decisions[i - 5]) << i;
}

TEST(ChanceGates, PulseWidthFollowsTheMean) {
  for (float mean : {0.0f, 0.5f, 1.0f}) {
    Garden g(9);
    g.gates.bias = 0.0f;  // T 1 at every tick
    g.gates.pulse_width_mean = mean;
    const auto frames = g.Run(62 * 200);
    int high = 0;
    // The first half of the run is left out so that the start does not count. With a pulse at each
    // tick, the share of high samples is the pulse width: 0.05, 0.5 and 0.95 for the three means.
    for (size_t i = 62 * 100; i < frames.size(); ++i) high += frames[i].t1;
    const double duty = high / static_cast<double>(frames.size() - 62 * 100);
    EXPECT_NEAR(duty, 0.05 + 0.9 * mean, 0.03) << mean;
  }
}

TEST(ChanceGates, FreshGeneratorTriggersBothOutputsAtOnce) {
  Garden g(1);
  const Frame first = g.Step();
  EXPECT_TRUE(first.t1);
  EXPECT_TRUE(first.t3);
  // Starts at 1 for the step already taken; the loop then counts the remaining high samples.
  int high = 1;
  while (g.Step().t1) ++high;
  EXPECT_GE(high, 30);
  EXPECT_LE(high, 32) << "a trigger of at most 32 samples";
}

TEST(ChanceGates, ResetParksTheSlavesUntilAScheduledPulse) {
  Garden g(21);
  g.gates.bias = 0.0f;
  // 1010 samples are about 16.2 ticks, so the reset lands inside a period. Bias 0 would otherwise
  // fire T 1 at each tick.
  g.Run(1010);
  g.Step(true);
  EXPECT_EQ(g.gates.slave_ramp(0).phase, 1.0f);
  // Nothing fires before the next master tick.
  const float master = g.gates.master_phase();
  // Ends the watch safely before the tick. At phase 0.2 this gives 0.8 * 62 = 49 after truncation,
  // minus 2 = 47 steps, with 50 samples really left.
  int samples_to_tick = static_cast<int>((1.0f - master) * kTickSamples) - 2;
  for (int i = 0; i < samples_to_tick; ++i) {
    const Frame f = g.Step();
    EXPECT_FALSE(f.t1) << i;
    EXPECT_FALSE(f.t3) << i;
  }
}

TEST(ChanceGates, JitterOnlyMovesTheClockWhenAsked) {
  Garden steady(4), jittery(4);
  jittery.gates.jitter = 1.0f;
  steady.Run(62 * 100);
  EXPECT_EQ(steady.gates.jitter_multiplier(), 1.0f);
  const auto frames = jittery.Run(62 * 400);
  std::vector<int> intervals;
  int last = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].master < frames[i - 1].master) {
      intervals.push_back(static_cast<int>(i) - last);
      last = static_cast<int>(i);
    }
  }
  int min = 1 << 30, max = 0;
  // The first interval is measured from sample 0 rather than from a tick, so the early ones are
  // skipped. A steady clock would alternate between 62 and 63 samples, a spread of 1.
  for (size_t i = 2; i < intervals.size(); ++i) {
    min = std::min(min, intervals[i]);
    max = std::max(max, intervals[i]);
  }
  EXPECT_GT(max - min, 20);
}

TEST(ChanceGates, ExternalClockLocksTheMasterTick) {
  Garden g(8);
  g.gates.range = 1;
  g.gates.rate = 0.0f;  // division 1/1
  uint8_t previous = 0;
  int ticks = 0, edges = 0;
  float last_master = 0.0f;
  const int period = 400;
  for (int i = 0; i < period * 60; ++i) {
    previous = tidal::ExtractGateFlags(previous, (i % period) < 100);
    const Frame f = g.Step(false, previous, true);
    // The first 20 periods let the ramp lock on. last_master is updated outside this branch, so
    // the first counted sample is still compared with its true predecessor.
    if (i >= period * 20) {
      edges += (previous & tidal::GATE_RISING) != 0;
      ticks += f.master < last_master;
    }
    last_master = f.master;
  }
  // One tick of slack covers a wrap that falls just across either end of the window from its clock
  // edge.
  EXPECT_NEAR(ticks, edges, 1);
}

TEST(ChanceGates, SameSeedSameGatesDifferentSeedDifferentGates) {
  auto pattern = [](uint32_t seed) {
    Garden g(seed);
    g.gates.model = TGenerator::MODEL_INDEPENDENT_BERNOULLI;
    std::vector<bool> bits;
    for (const Frame& f : g.Run(62 * 200)) {
      bits.push_back(f.t1);
      bits.push_back(f.t3);
    }
    return bits;
  };
  EXPECT_EQ(pattern(1000), pattern(1000));
  EXPECT_NE(pattern(1000), pattern(1001));
}

// The one-sample calls give what one-sample blocks give, bit for bit: internal and external
// gate clocks, every X clock source, jitter ticks, and a reset part way.
TEST(ChanceGates, OneSampleCallsMatchOneSampleBlocks) {
  struct Case {
    bool t_external;
    chance::ClockSource source;
    int model;
  };
  const Case cases[] = {
      {false, chance::CLOCK_SOURCE_T1_T2_T3, TGenerator::MODEL_COMPLEMENTARY_BERNOULLI},
      {false, chance::CLOCK_SOURCE_T1, TGenerator::MODEL_MARKOV},
      {false, chance::CLOCK_SOURCE_T2, TGenerator::MODEL_DIVIDER},
      {false, chance::CLOCK_SOURCE_T3, TGenerator::MODEL_CLUSTERS},
      {true, chance::CLOCK_SOURCE_EXTERNAL, TGenerator::MODEL_DRUMS},
  };
  for (const Case& c : cases) {
    // Equal seeds give both gardens the same random draws, so any difference comes from the call
    // used.
    Garden one(21), block(21);
    for (Garden* g : {&one, &block}) {
      g->gates.model = c.model;
      g->gates.jitter = 0.7f;
      g->gates.bias = 0.3f;
      g->source = c.source;
      g->x.spread = 0.8f;
      g->x.steps = 0.2f;
      // ProcessOne takes no group settings, so both gardens are configured beforehand. The
      // preconfigured flag then makes the block garden call the Process overload that also takes
      // none.
      g->voltages.Configure(g->x, g->y);
      g->preconfigured = true;
    }
    one.one_sample = true;
    uint8_t clock = 0;
    for (int i = 0; i < 20000; ++i) {
      clock = tidal::ExtractGateFlags(clock, (i % 150) < 40);
      // Sample 9000 is a multiple of 150, so the reset arrives together with a rising clock edge.
      const bool reset = i == 9000;
      const Frame a = one.Step(reset, clock, c.t_external, clock);
      const Frame b = block.Step(reset, clock, c.t_external, clock);
      ASSERT_EQ(a.t1, b.t1) << c.source << " " << i;
      ASSERT_EQ(a.t3, b.t3) << c.source << " " << i;
      // Comparing bits is stricter than comparing floats: it tells 0.0 from -0.0. ASSERT stops at
      // the first mismatch, before it can spread through later samples.
      ASSERT_EQ(std::bit_cast<uint32_t>(a.master), std::bit_cast<uint32_t>(b.master))
          << c.source << " " << i;
      for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(std::bit_cast<uint32_t>(a.xy[k]), std::bit_cast<uint32_t>(b.xy[k]))
            << c.source << " " << i << " " << k;
      }
    }
  }
}

}  // namespace
