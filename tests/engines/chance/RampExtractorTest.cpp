// Random clock ramp extractor: the period predictors keep the ramp aligned on a clock that
// alternates long and short periods, and three short periods switch to the phase-locked loop,
// whose frequency glides to a small period change instead of jumping.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engines/chance/RampExtractor.h"
#include "engines/tidal/GateFlags.h"

namespace {

constexpr float kRate = 48000.0f;

// Feeds a clock given as a list of periods (high for `high` samples, or half of each period when
// 0) and keeps every ramp sample with the index of the period it belongs to.
struct ClockRun {
  chance::RampExtractor extractor;
  uint8_t flags = 0;
  std::vector<float> ramp;
  std::vector<size_t> starts;  // first sample of each period

  chance::Ratio ratio{1, 1};

  explicit ClockRun(float max_frequency, chance::Ratio r = {1, 1}) : ratio(r) { extractor.Init(max_frequency); }

  void Run(const std::vector<int>& periods, int high = 0) {
    for (int period : periods) {
      starts.push_back(ramp.size());
      for (int i = 0; i < period; ++i) {
        flags = tidal::ExtractGateFlags(flags, i < (high > 0 ? high : period / 2));
        bool reset = false;
        float r = 0.0f;
        extractor.Process(ratio, false, &reset, &flags, &r, 1);
        ramp.push_back(r);
      }
    }
  }

  // Phase advance per sample at sample n (the ramp wraps below 1).
  float Increment(size_t n) const {
    float d = ramp[n] - ramp[n - 1];
    return d < 0.0f ? d + 1.0f : d;
  }
};

TEST(ChanceRampExtractor, AlternatingPeriodsAreLearntAndTheRampStaysAlignedOnBoth) {
  // Short 10-sample pulses: no pulse-width steering, the period predictions alone set the pace.
  std::vector<int> periods;
  for (int i = 0; i < 40; ++i) {
    periods.push_back(i % 2 == 0 ? 1200 : 3600);
  }
  ClockRun run(1000.0f / kRate);
  run.Run(periods, 10);
  for (size_t p = 30; p < periods.size(); ++p) {
    const size_t start = run.starts[p];
    const size_t length = static_cast<size_t>(periods[p]);
    EXPECT_NEAR(run.ramp[start + length / 4], 0.25f, 0.02f) << "period " << p << " (" << length << ")";
    EXPECT_NEAR(run.ramp[start + length / 2], 0.5f, 0.02f) << "period " << p << " (" << length << ")";
    EXPECT_NEAR(run.ramp[start + length - 2], 1.0f, 0.02f) << "period " << p << " (" << length << ")";
  }
}

TEST(ChanceRampExtractor, ThreeShortPeriodsLockALoopThatGlidesToSmallPeriodChanges) {
  ClockRun run(8000.0f / kRate);
  run.Run(std::vector<int>(3, 200));
  EXPECT_FALSE(run.extractor.audio_rate()) << "two short periods are not enough";
  run.Run(std::vector<int>(10, 200));
  ASSERT_TRUE(run.extractor.audio_rate());
  const size_t locked = run.ramp.size() - 50;
  EXPECT_NEAR(run.Increment(locked), 1.0f / 200.0f, 1e-6f) << "the loop runs at the clock frequency";

  // 204 samples lies within the loop's band: from the edge that ends the first longer period the
  // frequency follows with the coefficient 0.00001 x 204 per sample, 1 - e^-1 of the way after
  // about 490 samples.
  run.Run(std::vector<int>(16, 204));
  const size_t change = run.starts[run.starts.size() - 15];
  const double step = 1.0 / 200.0 - 1.0 / 204.0;
  const auto travelled = [&](size_t n) { return (1.0 / 200.0 - run.Increment(change + n)) / step; };
  EXPECT_NEAR(travelled(10), 0.0, 0.05) << "no jump";
  EXPECT_NEAR(travelled(490), 1.0 - std::exp(-1.0), 0.05);
  EXPECT_NEAR(travelled(2400), 1.0, 0.02);

  // Periods up to 352 samples keep the loop; a 400-sample clock leaves it.
  run.Run(std::vector<int>(4, 340));
  EXPECT_TRUE(run.extractor.audio_rate());
  EXPECT_NEAR(run.Increment(run.ramp.size() - 10), 1.0f / 340.0f, 1e-6f) << "a larger change is taken at once";
  run.Run(std::vector<int>(2, 400));
  EXPECT_FALSE(run.extractor.audio_rate());
}

// The ramp runs at p/q times the clock, on slow clocks (period predictors) and on fast ones
// (the phase-locked loop).
TEST(ChanceRampExtractor, RampRunsAtTheRatioOfTheClock) {
  for (const int period : {4800, 96}) {
    for (const chance::Ratio ratio : {chance::Ratio{2, 1}, chance::Ratio{1, 2}, chance::Ratio{3, 2}}) {
      ClockRun run(0.25f, ratio);
      const int periods = period > 1000 ? 40 : 400;
      run.Run(std::vector<int>(static_cast<size_t>(periods), period));
      int wraps = 0;
      for (size_t n = run.starts[periods / 2] + 1; n < run.starts[periods - 1]; ++n) {
        wraps += run.ramp[n] < run.ramp[n - 1];
      }
      const float expected = static_cast<float>((periods - 1 - periods / 2) * ratio.p) / static_cast<float>(ratio.q);
      EXPECT_NEAR(static_cast<float>(wraps), expected, 1.5f) << "period " << period << " ratio " << ratio.p << "/"
                                                             << ratio.q;
    }
  }
}

}  // namespace

// Every ramp sample of a clock that changes tempo, pulse width and ratio, asks for and gets
// restarts, finishes spans and runs at audio rate, hashed with the audio-rate flag: the
// extractor's output bits must stay what they are.
TEST(ChanceRampExtractor, OutputBitsOverAVariedClockStayPinned) {
  struct Stretch {
    int period;
    int high;
    int count;
    chance::Ratio ratio;
    bool finish_span;
    bool reset;
  };
  const Stretch stretches[] = {
      {4800, 2400, 6, {1, 1}, false, false}, {1200, 10, 8, {2, 1}, false, false},
      {3000, 2900, 5, {3, 4}, true, false},  {1300, 650, 4, {3, 2}, true, true},
      {200000, 10, 1, {1, 1}, false, false}, {240, 120, 40, {1, 1}, false, false},
      {250, 60, 40, {3, 1}, false, false},   {97, 48, 60, {1, 2}, false, false},
      {2000, 1000, 6, {1, 1}, false, true},  {1200, 600, 8, {1, 1}, false, false}};
  chance::RampExtractor extractor;
  extractor.Init(8000.0f / kRate);
  uint8_t flags = 0;
  uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a over the output bits
  const auto add = [&hash](uint32_t bits) {
    for (int b = 0; b < 32; b += 8) hash = (hash ^ ((bits >> b) & 0xFFu)) * 0x100000001b3u;
  };
  for (const Stretch& s : stretches) {
    for (int k = 0; k < s.count; ++k) {
      for (int i = 0; i < s.period; ++i) {
        flags = tidal::ExtractGateFlags(flags, i < s.high);
        bool reset = s.reset && k == 0 && i == 0;
        float ramp = 0.0f;
        extractor.Process(s.ratio, s.finish_span, &reset, &flags, &ramp, 1);
        add(std::bit_cast<uint32_t>(ramp));
        add((reset ? 2u : 0u) | (extractor.audio_rate() ? 1u : 0u));
      }
    }
  }
  EXPECT_EQ(hash, 0x82a0a91ccd1da98bu);
}
