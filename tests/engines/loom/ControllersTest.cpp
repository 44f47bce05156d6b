// Randomised parameters, the grain trigger generator, the delay controller and its clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engines/dspkit/Random.h"
#include "engines/loom/DelayController.h"
#include "engines/loom/RandomizedParameter.h"
#include "engines/loom/TriggerGenerator.h"

using namespace loom;

// Checks what decides when grains start and where delay taps read: parameters with random offsets,
// trigger trains, and the delay controller with its clock. RenderTriggers and RunController feed
// an object in blocks of up to 12 frames and gather one output per frame, from which the tests
// read gaps, gains and delays at 48 kHz. Random draws come from one global state, so tests that
// need exact values or repeatable trains set it first. Phase and clock counts live on between
// Render calls, so each setting gets a fresh object.
TEST(LoomRandomizedParameter, ModulationRandomisationAndDrawCountsFollowTheCase) {
  dspkit::Random::rng_state_ = 7;
  const RandomizedParameter patched = {0.5f, 1.0f, 0.3f, true};
  // A patched input adds amount times modulation: 0.5 + 1.0 * 0.3 = 0.8.
  EXPECT_FLOAT_EQ(patched.Value(nullptr, 12, 1.0f, true), 0.8f);
  EXPECT_EQ(dspkit::Random::rng_state_, 7u);  // no draw

  const RandomizedParameter negative = {0.4f, -0.5f, -0.7f, true};
  // Multiplying the two negative factors would add 0.35; the knob value must come back unchanged
  // instead.
  EXPECT_EQ(negative.Value(nullptr, 12, 1.0f, true), 0.4f);

  // Unpatched, amount 1, unipolar: a uniform value whatever the knob.
  dspkit::Random::rng_state_ = 7;
  // Works out the first draw from seed 7 by hand: one generator step, divided by 2^32 to lie
  // between 0 and 1.
  const float u = [] {
    uint32_t s = 7;
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s) / 4294967296.0f;
  }();
  dspkit::Random::rng_state_ = 7;
  EXPECT_FLOAT_EQ((RandomizedParameter{0.9f, 1.0f, 0.0f, false}.Value(nullptr, 12, 1.0f, true)), u);

  // Amount 0: the knob value, and two draws consumed.
  dspkit::Random::rng_state_ = 7;
  EXPECT_EQ((RandomizedParameter{0.25f, 0.0f, 0.0f, false}.Value(nullptr, 12, 1.0f, true)), 0.25f);
  // The draws happen even when they have no effect, so turning the amount to 0 does not shift the
  // random numbers used afterwards.
  uint32_t twice = 7;
  twice = twice * 1664525u + 1013904223u;
  twice = twice * 1664525u + 1013904223u;
  EXPECT_EQ(dspkit::Random::rng_state_, twice);

  // Pitch: a symmetric offset of up to amount x range semitones.
  for (int i = 0; i < 200; ++i) {
    // Half of 24 semitones is 12, so the values must stay between -9 and 15.
    const float v = RandomizedParameter{3.0f, 0.5f, 0.0f, false}.Value(nullptr, 12, 24.0f, false);
    EXPECT_GE(v, 3.0f - 12.0f);
    EXPECT_LE(v, 3.0f + 12.0f);
  }
}

TEST(LoomRandomizedParameter, AWalkWrapsToTheOldTargetAndDrawsANewOne) {
  RandomWalkModulation walk;
  walk.Init(0.001f);
  // Just short of the end of a segment, so a single Advance wraps.
  walk.phase = 0.999f;
  walk.previous = 0.2f;
  walk.target = 0.6f;
  const float w = walk.Advance(1.0f, 2);
  EXPECT_EQ(walk.previous, 0.6f);
  // Right after the wrap the walk has barely left its new starting point, the old target. The new
  // target is random, so only its range is checked.
  EXPECT_NEAR(w, 0.6f, 1e-4f);
  EXPECT_GE(walk.target, -1.0f);
  EXPECT_LE(walk.target, 1.0f);
}

namespace {

// A null gate is passed on as null, meaning no clock; otherwise it needs at least frames entries.
// The state of g carries over from block to block.
std::vector<TriggerGenerator::Output> RenderTriggers(TriggerGenerator& g, SeedButtonState state,
                                                     const std::vector<uint8_t>* gate, float density,
                                                     float rate_modulation, size_t frames) {
  std::vector<TriggerGenerator::Output> out(frames);
  for (size_t start = 0; start < frames; start += 12) {
    const size_t n = std::min<size_t>(12, frames - start);
    g.Render(state, gate ? gate->data() + start : nullptr, density, 0.0f, rate_modulation, &out[start], n);
  }
  return out;
}

std::vector<size_t> TriggerFrames(const std::vector<TriggerGenerator::Output>& out) {
  std::vector<size_t> frames;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].trigger) {
      frames.push_back(i);
    }
  }
  return frames;
}

// A clock of the given period: rising flags, high for the first half.
std::vector<uint8_t> Clock(size_t frames, size_t period) {
  // was_high starts false, so frame 0 is a rising edge. Period 4 gives high with rising, high,
  // falling, low.
  std::vector<uint8_t> flags(frames);
  bool was_high = false;
  for (size_t i = 0; i < frames; ++i) {
    const bool high = i % period < period / 2;
    flags[i] = high ? (was_high ? GATE_FLAG_HIGH : GATE_FLAG_HIGH | GATE_FLAG_RISING)
                    : (was_high ? GATE_FLAG_FALLING : GATE_FLAG_LOW);
    was_high = high;
  }
  return flags;
}

}  // namespace

TEST(LoomTriggerGenerator, DensityZeroTriggersAt130HzFromTheFirstFrame) {
  TriggerGenerator g;
  g.Init(48000.0f);
  const auto out = RenderTriggers(g, SEED_BUTTON_LATCHED, nullptr, 0.0f, 0.0f, 48000);
  const auto frames = TriggerFrames(out);
  ASSERT_GT(frames.size(), 100u);
  EXPECT_EQ(frames[0], 0u);
  EXPECT_EQ(out[0].subSample, 0.0f);
  for (size_t i = 1; i < frames.size(); ++i) {
    const size_t gap = frames[i] - frames[i - 1];
    // The period is not a whole number of frames, so the gap varies by one; 48000 / 367 is about
    // 130.8 Hz.
    EXPECT_TRUE(gap == 366 || gap == 367) << gap;
  }
  EXPECT_EQ(out[100].regularity, 1.0f);
  EXPECT_EQ(out[frames[3] + 10].gate, 1);
  // By 200 frames the gate has passed the middle of the roughly 366-frame period and is low again.
  EXPECT_EQ(out[frames[3] + 200].gate, 0);
}

TEST(LoomTriggerGenerator, RandomTrainIsTheSameAtEveryBlockLength) {
  // Each trigger draws the next interval; it applies from the next frame, wherever a block ends.
  const auto render = [](size_t block) {
    // The same seed before every render, so that block length is the only difference between the
    // trains.
    dspkit::Random::rng_state_ = 11;
    TriggerGenerator g;
    g.Init(48000.0f);
    std::vector<TriggerGenerator::Output> out(4800);
    for (size_t start = 0; start < out.size(); start += block) {
      g.Render(SEED_BUTTON_LATCHED, nullptr, 1.0f, 0.0f, 1.0f, &out[start], std::min(block, out.size() - start));
    }
    return out;
  };
  // Single-frame blocks serve as the reference, since no interval can change inside a block.
  const auto reference = render(1);
  ASSERT_GT(TriggerFrames(reference).size(), 40u);
  for (size_t block : {5u, 12u, 64u}) {
    const auto out = render(block);
    EXPECT_EQ(TriggerFrames(out), TriggerFrames(reference)) << block;
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i].phase, reference[i].phase) << "block " << block << " frame " << i;
    }
  }
}

TEST(LoomTriggerGenerator, ManualZoneAndRateLimits) {
  for (float d : {0.48f, 0.5f, 0.52f}) {
    TriggerGenerator g;
    g.Init(48000.0f);
    EXPECT_TRUE(TriggerFrames(RenderTriggers(g, SEED_BUTTON_LATCHED, nullptr, d, 0.0f, 20000)).empty()) << d;
  }
  // The rate input raises the train to its limit: a trigger every 4 frames.
  TriggerGenerator g;
  g.Init(48000.0f);
  const auto frames = TriggerFrames(RenderTriggers(g, SEED_BUTTON_LATCHED, nullptr, 0.0f, 2.0f, 400));
  ASSERT_GT(frames.size(), 10u);
  // Starts at the second gap and leaves the one after the first trigger unchecked.
  for (size_t i = 2; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i] - frames[i - 1], 4u);
  }
  // In the manual zone with the button released, each rising gate edge starts a grain at once.
  TriggerGenerator manual;
  manual.Init(48000.0f);
  const auto clock = Clock(10000, 1000);
  const auto out = RenderTriggers(manual, SEED_BUTTON_RELEASED, &clock, 0.5f, 0.0f, 10000);
  const auto edges = TriggerFrames(out);
  // 10,000 frames at a period of 1,000 hold ten rising edges, at 0, 1000 and so on.
  ASSERT_EQ(edges.size(), 10u);
  for (size_t i = 0; i < edges.size(); ++i) {
    EXPECT_EQ(edges[i], 1000 * i);
    EXPECT_EQ(out[edges[i]].subSample, 0.0f);
  }
  // The expected regularity comes to 0.5.
  EXPECT_NEAR(out[500].regularity, 1.0f - 25.0f * 0.02f, 1e-6f);
}

TEST(LoomTriggerGenerator, LatchedClockIsDividedAndRestartsAfterAPause) {
  TriggerGenerator g;
  g.Init(48000.0f);
  // DENSITY 0.2 selects division 4 (index 3).
  const auto clock = Clock(48000, 2000);
  const auto frames = TriggerFrames(RenderTriggers(g, SEED_BUTTON_LATCHED, &clock, 0.2f, 0.0f, 48000));
  ASSERT_GE(frames.size(), 5u);
  for (size_t i = 1; i < frames.size(); ++i) {
    // Four clock periods of 2,000 frames.
    EXPECT_EQ(frames[i] - frames[i - 1], 8000u);
  }
  // After a pause longer than the timeout the count restarts at the next edge.
  std::vector<uint8_t> paused(250000, GATE_FLAG_LOW);
  paused[0] = GATE_FLAG_HIGH | GATE_FLAG_RISING;
  paused[210000] = GATE_FLAG_HIGH | GATE_FLAG_RISING;
  TriggerGenerator h;
  h.Init(48000.0f);
  const auto restarted = TriggerFrames(RenderTriggers(h, SEED_BUTTON_LATCHED, &paused, 0.2f, 0.0f, 250000));
  // Without a restart the edge at 210000 would be only the second of a group of four and start
  // nothing.
  EXPECT_EQ(restarted, (std::vector<size_t>{0, 210000}));
}

namespace {

struct ControllerRun {
  std::vector<DelayController::Output> out;
};

// Frames beyond the end of freeze count as not frozen, so an empty list means never frozen.
ControllerRun RunController(DelayController& c, SeedButtonState state, const std::vector<uint8_t>* gate,
                            const std::vector<bool>& freeze, float density, float time, float shape,
                            size_t frames) {
  ControllerRun run;
  run.out.resize(frames);
  // With a random amount of 0 the controller gets exactly the given time and shape, though the
  // values still use up draws.
  const RandomizedParameter t = {time, 0.0f, 0.0f, false};
  const RandomizedParameter s = {shape, 0.0f, 0.0f, false};
  for (size_t start = 0; start < frames; start += 12) {
    const size_t n = std::min<size_t>(12, frames - start);
    // vector<bool> packs its flags into bits and offers no bool pointer, so each block is copied
    // to a plain array.
    bool f[12];
    for (size_t i = 0; i < n; ++i) {
      f[i] = start + i < freeze.size() && freeze[start + i];
    }
    c.Render(state, gate ? gate->data() + start : nullptr, f, density, 0.0f, 0.0f, t, s, &run.out[start], n);
  }
  return run;
}

}  // namespace

TEST(LoomDelayController, MiddleDensityRepeatsTheWholeRecordingThroughOneTap) {
  DelayController c;
  c.Init(48000.0f, 192000);
  const auto run = RunController(c, SEED_BUTTON_LATCHED, nullptr, {}, 0.5f, 0.0f, 0.0f, 12000);
  const DelayController::Output& last = run.out.back();
  for (size_t i = 0; i < 8; ++i) {
    if (i == 4) {
      // The density holder stops 0.0025 short of 0.5: 2^(-0.045) of the whole recording.
      EXPECT_NEAR(last.tap[i].delay / 1024.0, 192000.0 * std::pow(2.0, -0.045), 100.0);
      EXPECT_NEAR(last.tap[i].gain, 1.0f, 1e-3f);
    } else {
      EXPECT_EQ(last.tap[i].gain, 0.0f) << i;
    }
  }
  // Every delay stays within 68 samples and the capacity, whatever the settings.
  for (float d : {0.0f, 0.2f, 0.6f, 1.0f}) {
    for (float t : {0.0f, 0.5f, 1.0f}) {
      DelayController e;
      e.Init(48000.0f, 192000);
      const auto r = RunController(e, SEED_BUTTON_LATCHED, nullptr, {}, d, t, 0.3f, 6000);
      for (const auto& o : r.out) {
        for (const auto& tap : o.tap) {
          // ASSERT stops at the first bad tap; this loop visits every tap of every frame.
          ASSERT_GE(tap.delay, 68 * 1024);
          ASSERT_LE(tap.delay, 192000 * 1024);
        }
      }
    }
  }
}

TEST(LoomDelayController, HighDensityBringsInTheShorterSecondTap) {
  DelayController c;
  c.Init(48000.0f, 192000);
  const auto run = RunController(c, SEED_BUTTON_LATCHED, nullptr, {}, 0.6f, 0.0f, 0.0f, 20000);
  const DelayController::Output& last = run.out.back();
  // The cast makes this a floating-point division; the integer quotient would be 0.
  EXPECT_NEAR(static_cast<double>(last.tap[6].delay) / last.tap[4].delay, 0.77, 1e-3);
  EXPECT_GE(last.tap[6].gain, 0.2f - 1e-4f);
  EXPECT_LE(last.tap[6].gain, 0.8f + 1e-4f);
  // The first tap gives way as the second grows: at a second gain of 0.8 it is 0.8, at 0.2 it is
  // 0.95.
  EXPECT_NEAR(last.tap[4].gain + last.tap[6].gain * 0.25f, 1.0f, 1e-3f);
}

TEST(LoomDelayController, ClockedTapsFollowTheClockPeriod) {
  DelayController c;
  c.Init(48000.0f, 192000);
  const auto clock = Clock(48000 * 3, 4800);
  const auto run = RunController(c, SEED_BUTTON_RELEASED, &clock, {}, 0.5f, 0.0f, 0.0f, 48000 * 3);
  EXPECT_NEAR(c.clock().period1, 4800.0f, 1.0f);
  const DelayController::Output& last = run.out.back();
  float total = 0.0f;
  for (const auto& tap : last.tap) {
    // A silent tap's delay cannot be heard, so only taps with gain are checked.
    if (tap.gain > 0.0f) {
      EXPECT_NEAR(tap.delay / 1024.0, 4800.0, 5.0);
      total += tap.gain;
    }
  }
  // Without this the test would pass with all taps silent, as the loop would check nothing.
  EXPECT_GT(total, 0.5f);

  // A clock that stops for longer than 4 s is ignored at its next edge.
  std::vector<uint8_t> slow(48000 * 6, GATE_FLAG_LOW);
  // Edges at 0, 4,800 and 244,800: the last gap is 240,000 frames, or 5 s.
  slow[0] = slow[4800] = slow[4800 + 48000 * 5] = GATE_FLAG_HIGH | GATE_FLAG_RISING;
  DelayController d;
  d.Init(48000.0f, 192000);
  RunController(d, SEED_BUTTON_RELEASED, &slow, {}, 0.5f, 0.0f, 0.0f, slow.size());
  // The exact period of the first two edges remains; the 5 s gap is not taken as a period.
  EXPECT_EQ(d.clock().period2, 4800.0f);
  // Counting from 0 at frame 244,800, the last frame, 287,999, gives 43,199.
  EXPECT_EQ(d.clock().counter, 48000 * 6 - (4800 + 48000 * 5) - 1);  // reset at the late edge
}

TEST(LoomDelayController, FreezeLoopsSegmentsAndSilencesTheBReadersOutsideMidShape) {
  for (float shape : {0.2f, 0.6f, 0.95f}) {
    DelayController c;
    c.Init(48000.0f, 192000);
    std::vector<bool> freeze(30000, false);
    for (size_t i = 10000; i < freeze.size(); ++i) {
      freeze[i] = true;
    }
    const auto run = RunController(c, SEED_BUTTON_LATCHED, nullptr, freeze, 0.3f, 0.4f, shape, freeze.size());
    float b_gain = 0.0f;
    // Starts 2,000 frames after the freeze so that gains from before it have faded out.
    for (size_t i = 12000; i < run.out.size(); ++i) {
      for (size_t h = 0; h < 4; ++h) {
        // Taps come in pairs, with the B reader at the odd index. Its largest gain over the run is
        // kept, so even one audible frame fails the exact zero expected for the outer shapes.
        b_gain = std::max(b_gain, run.out[i].tap[2 * h + 1].gain);
        ASSERT_LE(run.out[i].tap[2 * h].delay, 192000 * 1024);
      }
    }
    if (shape == 0.6f) {
      EXPECT_GT(b_gain, 0.1f);
    } else {
      EXPECT_EQ(b_gain, 0.0f) << shape;
    }
  }
}
