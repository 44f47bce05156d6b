// The four recording media record what they are given and play it back: through a fixed delay
// tap of each medium's granular processor (stereo and mono lines), and through the whole
// processor in granular mode. Measured by normalised correlation with the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LoomHarness.h"
#include "engines/loom/GranularProcessor.h"

using namespace loom;
using namespace loom_test;

namespace {

// Noise through two one-pole low-passes (content mostly below 4 kHz at 48 kHz).
std::vector<float> SmoothNoise(size_t n, float amplitude) {
  std::vector<float> x = Noise(n, amplitude);
  float a = 0.0f, b = 0.0f;
  for (float& v : x) {
    a += 0.35f * (v - a);
    b += 0.35f * (a - b);
    v = 2.0f * b;
  }
  return x;
}

template <class GP, bool kHalfRate = false>
std::vector<float> PlayThroughTap(bool mono, int32_t delay, const std::vector<float>& x, float rate) {
  Buffers buffers;
  auto gp = std::make_unique<GP>();
  gp->Init(rate, buffers.Segments());
  Parameters parameters{};
  std::vector<float> y(x.size());
  constexpr size_t kBlock = 12;
  for (size_t start = 0; start + kBlock <= x.size(); start += kBlock) {
    Frame<float> in[kBlock];
    Frame<float> out[kBlock];
    bool freeze[kBlock] = {};
    DelayController::Output delays[kBlock] = {};
    for (size_t i = 0; i < kBlock; ++i) {
      in[i] = {x[start + i], x[start + i]};
      delays[i].tap[4] = {delay * 1024, 1.0f};
    }
    if constexpr (kHalfRate) {
      gp->Process(nullptr, delays, freeze, parameters, 0.0f, mono, in, out, kBlock);
    } else {
      gp->ProcessInternal(nullptr, delays, freeze, parameters, 0.0f, mono, in, out, kBlock);
    }
    for (size_t i = 0; i < kBlock; ++i) {
      y[start + i] = out[i].l;
    }
  }
  return y;
}

struct MediumCase {
  const char* name;
  std::function<std::vector<float>(bool, int32_t, const std::vector<float>&)> play;
  bool half_rate;
  double min_correlation;
};

}  // namespace

TEST(LoomRecordingMedia, EachMediumPlaysBackItsRecordingAtTheTapDelay) {
  const std::vector<float> x = SmoothNoise(24000, 0.5f);
  const MediumCase cases[] = {
      {"16-bit",
       [](bool mono, int32_t d, const std::vector<float>& in) {
         return PlayThroughTap<GranularProcessor<RESOLUTION_16_BIT, 192000, 1>>(mono, d, in, 48000.0f);
       },
       false, 0.9999},
      {"12-bit",
       [](bool mono, int32_t d, const std::vector<float>& in) {
         return PlayThroughTap<GranularProcessor<RESOLUTION_12_BIT, 256000, 1>>(mono, d, in, 32000.0f);
       },
       false, 0.999},
      {"mu-law",
       [](bool mono, int32_t d, const std::vector<float>& in) {
         return PlayThroughTap<GranularProcessor<RESOLUTION_8_BIT_MULAW, 384000, 1>>(mono, d, in, 24000.0f);
       },
       false, 0.995},
      {"12-bit half rate",
       [](bool mono, int32_t d, const std::vector<float>& in) {
         return PlayThroughTap<GranularProcessor<RESOLUTION_12_BIT, 256000, 2>, true>(mono, d, in, 24000.0f);
       },
       true, 0.98},  // what lies above the half rate's band is lost
  };
  for (const MediumCase& c : cases) {
    for (bool mono : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (mono ? " mono" : " stereo"));
      const int32_t delay = 3000;
      const std::vector<float> y = c.play(mono, delay, x);
      if (!c.half_rate) {
        // Delay 1 is the frame written last: a tap of D samples plays x[i - (D - 1)].
        EXPECT_GT(Correlation(x, y, delay - 1, 6000, x.size()), c.min_correlation);
        EXPECT_NEAR(Rms(y, 6000), Rms(x, 6000), 0.02 * Rms(x, 6000));
      } else {
        // The engine reads D / 2 of its half-rate frames; the converters add their latency.
        const BestLag best = FindLag(x, y, delay + 200, 6000, x.size());
        EXPECT_GT(best.correlation, c.min_correlation);
        EXPECT_GE(best.lag, static_cast<size_t>(delay - 2));
        EXPECT_LE(best.lag, static_cast<size_t>(delay + 60));
      }
    }
  }
}

// The whole processor in granular mode: DENSITY 0 starts a grain every 367 frames, TIME 0 reads
// 257 samples behind the write head at the recorded pitch, a rectangular grain of SIZE 0.9.
TEST(LoomRecordingMedia, GranularModeReplaysTheInputOfEveryMedium) {
  const std::vector<float> x = SmoothNoise(48000, 0.2f);
  struct Case {
    int32_t media;
    size_t window;  // the tape wobble of the mu-law medium moves the lag: short windows there
    double min_correlation;
  };
  for (const Case c : {Case{Processor::MEDIA_16_BIT, 20000, 0.98}, Case{Processor::MEDIA_12_BIT, 20000, 0.97},
                       Case{Processor::MEDIA_12_BIT_HALF_RATE, 20000, 0.95},
                       Case{Processor::MEDIA_ULAW_8_BIT, 400, 0.9}}) {
    SCOPED_TRACE(c.media);
    Rig rig(c.media);
    rig.settings.size = 0.9f;
    rig.settings.shape = 0.0f;
    rig.settings.density = 0.0f;
    const auto out = Left(rig.Run(x.size(), [&](size_t i) { return x[i]; }));
    ASSERT_EQ(rig.processor().media(), c.media);
    EXPECT_GT(Rms(out, 20000), 0.05);
    size_t found = 0;
    for (size_t from = 20000; from + c.window <= x.size() && found < 4; from += 6000, ++found) {
      const BestLag best = FindLag(x, out, 1200, from, from + c.window);
      EXPECT_GT(best.correlation, c.min_correlation) << "window at " << from;
      EXPECT_GE(best.lag, 255u);
    }
  }
}

TEST(LoomRecordingMedia, HalfRateMediumHalvesTriggerPositionsAndTapDelays) {
  const TriggerGenerator::Output none = {0, 0, 0.0f, 1.0f, 0.3f};
  const TriggerGenerator::Output late = {1, 1, 0.3f, 1.0f, 0.3f};
  const TriggerGenerator::Output early = {1, 0, 0.4f, 0.5f, 0.3f};
  EXPECT_FLOAT_EQ(HalfRateTrigger(none, late).subSample, 0.65f);
  EXPECT_EQ(HalfRateTrigger(none, late).trigger, 1);
  EXPECT_EQ(HalfRateTrigger(none, late).gate, 1);
  EXPECT_FLOAT_EQ(HalfRateTrigger(early, late).subSample, 0.2f);
  EXPECT_EQ(HalfRateTrigger(early, none).regularity, 0.5f);
  EXPECT_EQ(HalfRateTrigger(none, none).trigger, 0);

  DelayController::Output record = {};
  record.tap[2] = {1001, 0.7f};
  record.tap[5] = {-7, 0.1f};
  record.gate = true;
  const DelayController::Output half = HalfRateDelays(record);
  EXPECT_EQ(half.tap[2].delay, 500);
  EXPECT_EQ(half.tap[2].gain, 0.7f);
  EXPECT_EQ(half.tap[5].delay, -3);
  EXPECT_FALSE(half.gate);
}

// Consecutive 12-frame blocks through the half-rate converters join without a seam: a slow sine
// through a fixed tap stays smooth across every block boundary.
TEST(LoomRecordingMedia, HalfRateBlocksJoinWithoutASeam) {
  std::vector<float> x(9600);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 200.0 * static_cast<double>(i) / 48000.0));
  }
  const std::vector<float> y =
      PlayThroughTap<GranularProcessor<RESOLUTION_12_BIT, 256000, 2>, true>(false, 1000, x, 24000.0f);
  float largest_step = 0.0f;
  for (size_t i = 3000; i < y.size(); ++i) {
    largest_step = std::max(largest_step, std::fabs(y[i] - y[i - 1]));
  }
  // The sine's own largest step is 0.5 x 2 pi x 200 / 48000 = 0.013.
  EXPECT_LT(largest_step, 0.016f);
  EXPECT_GT(Rms(y, 3000), 0.3);
}
