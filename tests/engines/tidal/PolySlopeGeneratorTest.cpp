#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "SlopeHarness.h"
#include "engines/tidal/GateFlags.h"
#include "engines/tidal/RampExtractor.h"

namespace {

using namespace tidal;
using tidal_test::CountUpwardCrossings;
using tidal_test::Settings;
using tidal_test::Slope;

constexpr RampMode kRampModes[] = {RAMP_MODE_AD, RAMP_MODE_LOOPING, RAMP_MODE_AR};
constexpr OutputMode kOutputModes[] = {OUTPUT_MODE_GATES, OUTPUT_MODE_AMPLITUDE,
                                       OUTPUT_MODE_SLOPE_PHASE, OUTPUT_MODE_FREQUENCY};
constexpr Range kRanges[] = {RANGE_CONTROL, RANGE_AUDIO};

// The looping ramp runs at the requested frequency in both ranges, measured on the
// end-of-rise gate (control) or on the raw triangle (audio).
TEST(SlopeGenerator, LoopingFrequencyMatchesRequestInBothRanges) {
  struct Case {
    Range range;
    float frequency;
  };
  for (const Case c : {Case{RANGE_CONTROL, 0.001f}, Case{RANGE_CONTROL, 0.01f},
                       Case{RANGE_AUDIO, 0.01f}, Case{RANGE_AUDIO, 0.0625f}}) {
    Slope slope;
    Settings s;
    s.range = c.range;
    s.frequency = c.frequency;
    const int samples = 40000;
    const auto out = slope.Run(s, samples);
    const int cycles = c.range == RANGE_CONTROL ? CountUpwardCrossings(out, 2, 4.0f)
                                                : CountUpwardCrossings(out, 1, 0.0f);
    EXPECT_NEAR(cycles, c.frequency * samples, 1.5) << "range " << c.range << " f " << c.frequency;
  }
}

// Every ramp mode x output mode x range renders finite outputs within the generator's +-8 V
// for extreme controls, including a non-finite frequency.
TEST(SlopeGenerator, EveryModeCombinationStaysFiniteAndInRangeAtExtremes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float frequencies[] = {0.0f, 1e-5f, 0.01f, 0.25f, 1.0f, nan};
  const float knobs[][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f},
                            {0, 1, 0, 1}, {1, 0, 1, 0}, {0.02f, 0.98f, 0.2f, 0.7f}};
  for (RampMode rm : kRampModes) {
    for (OutputMode om : kOutputModes) {
      for (Range range : kRanges) {
        for (float f : frequencies) {
          for (const auto& k : knobs) {
            Slope slope;
            Settings s{rm, om, range, f, k[0], k[1], k[2], k[3]};
            uint8_t previous = 0;
            for (int i = 0; i < 1500; ++i) {
              const uint8_t flags = ExtractGateFlags(previous, (i % 500) < 200);
              previous = flags;
              const auto o = slope.Step(s, flags);
              for (int c = 0; c < 4; ++c) {
                ASSERT_TRUE(std::isfinite(o[c]))
                    << rm << "/" << om << "/" << range << " f " << f << " sample " << i;
                ASSERT_LE(std::fabs(o[c]), 8.5f)
                    << rm << "/" << om << "/" << range << " f " << f << " sample " << i;
              }
            }
          }
        }
      }
    }
  }
}

// AD: a trigger runs one rise and fall; the end-of-rise gate opens at the slope, the
// end-of-cycle gate at the end, and the ramp then rests at phase 1 (contour 0 V, gates 8 V).
TEST(SlopeGenerator, AttackDecayRunsOnceAndRestsAtTheEnd) {
  for (Range range : kRanges) {
    Slope slope;
    Settings s;
    s.ramp = RAMP_MODE_AD;
    s.range = range;
    s.frequency = 0.001f;
    s.pw = 0.75f;
    int rise_gate = -1, end_gate = -1, peak_at = -1;
    float peak = -1.0f;
    for (int i = 0; i < 3000; ++i) {
      const auto o = slope.Step(s, i == 0 ? GATE_HIGH | GATE_RISING : (i < 10 ? GATE_HIGH : 0));
      if (rise_gate < 0 && o[2] == 8.0f) rise_gate = i;
      if (end_gate < 0 && o[3] == 8.0f) end_gate = i;
      if (o[0] > peak) {
        peak = o[0];
        peak_at = i;
      }
      if (i > 1100) {
        EXPECT_EQ(o[0], 0.0f);
        EXPECT_EQ(o[2], 8.0f);
        EXPECT_EQ(o[3], 8.0f);
      }
    }
    EXPECT_NEAR(rise_gate, 750, 2) << range;
    EXPECT_NEAR(end_gate, 1000, 2) << range;
    EXPECT_NEAR(peak_at, 750, 10) << range;
    EXPECT_NEAR(peak, 8.0f * 32767.0f / 32768.0f, 0.01f) << range;
  }
}

// AR: a held gate rises to the peak and holds; release falls and opens the end gate; a
// retrigger during the fall rises from the level reached, not from 0.
TEST(SlopeGenerator, AttackReleaseHoldsWhileGateIsHighAndRetriggersFromCurrentLevel) {
  Slope slope;
  Settings s;
  s.ramp = RAMP_MODE_AR;
  s.frequency = 0.002f;
  s.pw = 0.5f;
  uint8_t previous = 0;
  auto step = [&](bool high) {
    previous = ExtractGateFlags(previous, high);
    return slope.Step(s, previous);
  };
  int held_at = -1;
  for (int i = 0; i < 2000; ++i) {
    const auto o = step(true);
    if (held_at < 0 && o[2] == 8.0f) held_at = i;
  }
  EXPECT_NEAR(held_at, 250, 3);
  EXPECT_FLOAT_EQ(slope.generator.ramp_generator().phase[0], 0.5f);
  const auto held = step(true);
  EXPECT_EQ(held[2], 8.0f);
  EXPECT_NEAR(held[0], 8.0f, 0.01f);

  float level = 0.0f;
  for (int i = 0; i < 100; ++i) level = step(false)[0];
  EXPECT_LT(level, 7.9f);
  EXPECT_GT(level, 1.0f);
  const float retriggered = step(true)[0];
  EXPECT_NEAR(retriggered, level, 0.5f) << "rises from the present level";

  for (int i = 0; i < 2000; ++i) step(true);
  int end_at = -1;
  for (int i = 0; i < 2000; ++i) {
    if (end_at < 0 && step(false)[3] == 8.0f) end_at = i;
  }
  EXPECT_NEAR(end_at, 250, 3);
}

// Amplitude mode: shift 0.5 silences every output; otherwise the shift pans the contour
// across the four outputs, one window per output.
TEST(SlopeGenerator, AmplitudeModePansTheContourAcrossOutputs) {
  for (Range range : kRanges) {
    Slope silent;
    Settings s;
    s.output = OUTPUT_MODE_AMPLITUDE;
    s.range = range;
    s.shift = 0.5f;
    for (const auto& o : silent.Run(s, 500)) {
      for (float v : o) EXPECT_EQ(v, 0.0f);
    }
    for (int channel = 0; channel < 4; ++channel) {
      Slope slope;
      s.shift = 0.5f + static_cast<float>(channel + 1) / 10.2f;
      float peak[4] = {};
      for (const auto& o : slope.Run(s, 1000)) {
        for (int c = 0; c < 4; ++c) peak[c] = std::max(peak[c], std::fabs(o[c]));
      }
      for (int c = 0; c < 4; ++c) {
        if (c == channel) {
          EXPECT_GT(peak[c], 4.5f) << "range " << range << " channel " << channel;
        } else {
          EXPECT_LT(peak[c], 0.01f) << "range " << range << " channel " << channel << " leak " << c;
        }
      }
    }
  }
}

// Slope/phase mode of the looping ramp: output k lags output 0 by k shift'/4 of a cycle
// (control) or k shift'/3 (audio).
TEST(SlopeGenerator, LoopingPhaseSpreadDelaysEachOutput) {
  struct Case {
    Range range;
    float shift;
    int lag;  // samples per output at a 480-sample period
  };
  for (const Case c : {Case{RANGE_CONTROL, 0.75f, 60}, Case{RANGE_AUDIO, 0.75f, 80}}) {
    Slope slope;
    Settings s;
    s.output = OUTPUT_MODE_SLOPE_PHASE;
    s.range = c.range;
    s.frequency = 1.0f / 480.0f;
    s.shift = c.shift;
    const auto out = slope.Run(s, 4000);
    for (int k = 1; k < 4; ++k) {
      double error = 0.0;
      for (int i = 2000; i < 3000; ++i) error += std::fabs(out[i][k] - out[i - k * c.lag][0]);
      EXPECT_LT(error / 1000.0, 0.05) << "range " << c.range << " output " << k;
    }
  }
}

// A phase spread that returns to exactly 0 keeps each output's last non-zero offset as the one
// it steps from, so outputs 1 to 3 keep the frequency step (0 - last offset) in their slope limit
// and band-limiting; channel 0 and an output never spread run as the plain contour.
TEST(SlopeGenerator, PhaseSpreadBackAtZeroKeepsTheLastOffsetStep) {
  for (Range range : kRanges) {
    Settings s;
    s.output = OUTPUT_MODE_SLOPE_PHASE;
    s.range = range;
    s.frequency = 0.002f;
    s.shift = 0.5f;  // shift' = 0
    Slope never;
    Slope spread;
    Settings wide = s;
    wide.shift = 1.0f;
    for (int i = 0; i < 250; ++i) {
      never.Step(s);
      spread.Step(wide);
    }
    double moved[4] = {};
    float peak = -10.0f;
    float peak_phase = 0.0f;
    for (int i = 0; i < 500; ++i) {  // one whole cycle
      const auto plain = never.Step(s);
      const auto back = spread.Step(s);
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(plain[c], plain[0]) << range << " sample " << i << " channel " << c;
        moved[c] += std::fabs(back[c] - plain[0]);
      }
      if (back[2] > peak) {
        peak = back[2];
        peak_phase = spread.generator.ramp_generator().phase[0];
      }
    }
    EXPECT_EQ(moved[0], 0.0) << range;
    // Mean volts apart from the plain contour: channel 1's step of g + 1/4 barely moves its slope
    // limit in the control range; those of channels 2 and 3 reshape the whole cycle.
    const double least[4] = {0.0, 0.03, 1.0, 1.0};
    for (int c = 1; c < 4; ++c) EXPECT_GT(moved[c] / 500.0, least[c]) << range << " channel " << c;
    if (range == RANGE_CONTROL) {
      EXPECT_GT(peak_phase, 0.99f) << "channel 2's slope limit passes 1: it rises until the wrap";
    }
  }
}

// Slope/phase mode of AD: one ramp, each output with its own slope, so the peaks fall in
// order through the cycle.
TEST(SlopeGenerator, AttackDecaySlopeSpreadOrdersThePeaks) {
  Slope slope;
  Settings s;
  s.ramp = RAMP_MODE_AD;
  s.output = OUTPUT_MODE_SLOPE_PHASE;
  s.frequency = 0.001f;
  s.pw = 0.5f;
  s.shift = 1.0f;  // spread s = 1/3 x 0.5: slopes 0.5, 0.667, 0.833, 1.0
  float peak[4] = {-1, -1, -1, -1};
  int at[4] = {};
  for (int i = 0; i < 1200; ++i) {
    const auto o = slope.Step(s, i == 0 ? GATE_HIGH | GATE_RISING : 0);
    for (int c = 0; c < 4; ++c) {
      if (o[c] > peak[c]) {
        peak[c] = o[c];
        at[c] = i;
      }
    }
  }
  const int expected[4] = {500, 667, 833, 998};
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(at[c], expected[c], 6) << c;
}

// Frequency mode: the shift selects a ratio row; each output runs at its ratio of the
// base frequency.
TEST(SlopeGenerator, FrequencyModeRunsOutputsAtTheRowRatios) {
  for (RampMode rm : {RAMP_MODE_LOOPING}) {
    for (Range range : kRanges) {
      Slope slope;
      Settings s;
      s.ramp = rm;
      s.output = OUTPUT_MODE_FREQUENCY;
      s.range = range;
      s.frequency = 0.002f;
      s.shift = 18.5f / 21.0f;  // row 18: 1, 2, 3, 4
      slope.Run(s, 1000);  // the first master cycle runs at the ratios latched before
      const int samples = 30000;
      const auto out = slope.Run(s, samples);
      EXPECT_EQ(slope.generator.ratio_row(), 18);
      for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(CountUpwardCrossings(out, c, 0.0f), 0.002 * samples * (c + 1), 2)
            << "range " << range << " output " << c;
      }
    }
  }
}

// A latched ratio of 2/3 with denominator 3 completes two cycles for every three master
// cycles and realigns with the master on every third.
TEST(SlopeGenerator, LatchedRatioRealignsEveryDenominatorCycles) {
  Slope slope;
  Settings s;
  s.output = OUTPUT_MODE_FREQUENCY;
  s.frequency = 0.01f;
  s.shift = 3.5f / 21.0f;  // row 3: 1, 2/3 (3), 1/2 (2), 1/4 (4)
  slope.Step(s, GATE_HIGH | GATE_RISING);  // latch the row
  int master_wraps = 0;
  float previous_master = slope.generator.ramp_generator().phase[0];
  for (int i = 0; i < 3000; ++i) {
    slope.Step(s);
    const auto& rg = slope.generator.ramp_generator();
    if (rg.phase[0] < previous_master) {
      ++master_wraps;
      if (master_wraps % 3 == 0) {
        EXPECT_LT(rg.phase[1], 0.011f) << "realigned at wrap " << master_wraps;
      }
    }
    previous_master = rg.phase[0];
  }
  EXPECT_EQ(master_wraps, 29);
}

// The ratio row moves only after the shift passes a boundary by the hysteresis margin.
TEST(SlopeGenerator, RatioRowChangesWithHysteresis) {
  Slope slope;
  Settings s;
  s.output = OUTPUT_MODE_FREQUENCY;
  auto row_at = [&](float shift) {
    s.shift = shift;
    slope.Step(s);
    return slope.generator.ratio_row();
  };
  const float boundary = 10.0f / 21.0f;  // between rows 9 and 10
  const float margin = 0.05f / 21.0f;
  EXPECT_EQ(row_at(9.0f / 21.0f + 0.01f), 9);
  EXPECT_EQ(row_at(boundary + 0.5f * margin), 9);
  EXPECT_EQ(row_at(boundary + 1.5f * margin), 10);
  EXPECT_EQ(row_at(boundary - 0.5f * margin), 10);
  EXPECT_EQ(row_at(boundary - 1.5f * margin), 9);
}

// A render right after a change of any one control sounds as if that control had always been
// set: nothing worked out from the previous controls is reused.
TEST(SlopeGenerator, EveryControlChangeTakesEffectAtOnce) {
  Settings from;
  from.ramp = RAMP_MODE_AR;
  from.output = OUTPUT_MODE_SLOPE_PHASE;
  from.frequency = 0.02f;
  from.pw = 0.3f;
  from.shape = 0.2f;
  from.smoothness = 0.7f;
  std::vector<Settings> changed(7, from);
  changed[0].frequency = 0.05f;
  changed[1].pw = 0.1f;
  changed[2].shape = 0.9f;
  changed[3].smoothness = 0.9f;
  changed[4].ramp = RAMP_MODE_AD;
  changed[5].range = RANGE_AUDIO;
  const float ramp = 0.25f;
  for (size_t k = 0; k < changed.size(); ++k) {
    const Settings& to = changed[k];
    const float* external = k == 6 ? &ramp : nullptr;
    Slope fresh;
    const auto expected = fresh.Step(to, GATE_HIGH | GATE_RISING, external);
    Slope moved;
    PolySlopeGenerator::OutputSample none{};
    const uint8_t flags = 0;
    moved.generator.Render(from.ramp, from.output, from.range, from.frequency, from.pw, from.shape,
                           from.smoothness, from.shift, &flags, nullptr, &none, 0);
    const auto got = moved.Step(to, GATE_HIGH | GATE_RISING, external);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(got[c], expected[c]) << "change " << k << " channel " << c;
  }
}

// A block at steady controls renders what as many one-sample renders do, each sample with its
// own gate flags and external ramp phase, in every mode combination.
TEST(SlopeGenerator, BlockAtSteadyControlsMatchesOneSampleRenders) {
  constexpr size_t kBlock = 24;
  uint8_t flags[kBlock];
  float ramp[kBlock];
  uint8_t previous = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    flags[i] = previous = ExtractGateFlags(previous, (i % 11) < 4);
    ramp[i] = static_cast<float>((7 * i) % kBlock) / kBlock;
  }
  for (RampMode rm : kRampModes) {
    for (OutputMode om : kOutputModes) {
      for (Range range : kRanges) {
        for (const float* external : {static_cast<const float*>(nullptr), static_cast<const float*>(ramp)}) {
          const Settings s{rm, om, range, 0.03f, 0.35f, 0.6f, 0.8f, 0.7f};
          Slope block;
          Slope single;
          block.Step(s, 0, external);  // both land on the same controls first
          single.Step(s, 0, external);
          PolySlopeGenerator::OutputSample out[kBlock];
          block.generator.Render(s.ramp, s.output, s.range, s.frequency, s.pw, s.shape,
                                 s.smoothness, s.shift, flags, external, out, kBlock);
          for (size_t i = 0; i < kBlock; ++i) {
            const auto expected = single.Step(s, flags[i], external != nullptr ? external + i : nullptr);
            for (int c = 0; c < 4; ++c) {
              ASSERT_EQ(out[i].channel[c], expected[c])
                  << rm << "/" << om << "/" << range << (external ? " external" : "") << " sample "
                  << i << " channel " << c;
            }
          }
        }
      }
    }
  }
}

// Rendering nothing changes nothing but the ratio row of the frequency mode.
TEST(SlopeGenerator, EmptyRenderOnlySelectsTheRatioRow) {
  Slope slope;
  Settings s;
  slope.Run(s, 37);
  const auto before = slope.generator.ramp_generator();
  PolySlopeGenerator::OutputSample out{};
  uint8_t flags = GATE_HIGH | GATE_RISING;
  slope.generator.Render(RAMP_MODE_LOOPING, OUTPUT_MODE_FREQUENCY, RANGE_CONTROL, 0.1f, 0.3f, 0.2f,
                         0.9f, 0.99f, &flags, nullptr, &out, 0);
  const auto& after = slope.generator.ramp_generator();
  EXPECT_EQ(after.master_phase, before.master_phase);
  EXPECT_EQ(after.phase[0], before.phase[0]);
  EXPECT_EQ(slope.generator.ratio_row(), 20);
}

// Clocked by an external clock through the extractor, the looping ramp runs at the clock
// ratio: ratio x clock cycles.
TEST(SlopeGenerator, ExternalClockDrivesTheLoopAtEachRatio) {
  const Ratio ratios[] = {{0.25f, 4}, {0.5f, 2}, {1.0f, 1}, {2.0f, 1}, {4.0f, 1}};
  const int period = 2400;
  for (const Ratio ratio : ratios) {
    Slope slope;
    RampExtractor extractor;
    extractor.Init(48000.0f, 40.0f / 48000.0f);
    Settings s;
    uint8_t previous = 0;
    int cycles = 0;
    float last_gate = 0.0f;
    const int periods = 64;
    for (int i = 0; i < periods * period; ++i) {
      previous = ExtractGateFlags(previous, (i % period) < period / 2);
      float ramp = 0.0f;
      s.frequency = extractor.Process(false, false, ratio, &previous, &ramp, 1);
      const auto o = slope.Step(s, 0, &ramp);
      if (i >= 32 * period) {
        if (last_gate == 0.0f && o[2] == 8.0f) ++cycles;
      }
      last_gate = o[2];
    }
    EXPECT_NEAR(cycles, ratio.ratio * 32, 1.01) << "ratio " << ratio.ratio;
  }
}

// A clocked slope whose extracted frequency is 0 stays finite, even with the slope at its end.
TEST(SlopeGenerator, ZeroFrequencyWithFullSlopeStaysFinite) {
  for (RampMode rm : kRampModes) {
    for (Range range : kRanges) {
      Slope slope;
      Settings s{rm, OUTPUT_MODE_GATES, range, 0.0f, 1.0f, 0.5f, 0.5f, 1.0f};
      float ramp = 1.0f;
      for (int i = 0; i < 10; ++i) {
        const auto o = slope.Step(s, 0, &ramp);
        for (float v : o) EXPECT_TRUE(std::isfinite(v)) << rm << "/" << range;
      }
    }
  }
}

// Smoothness below 0.5 low-passes the outputs; the clear resets the filter state.
TEST(SlopeGenerator, LowSmoothnessRoundsTheGates) {
  Slope sharp, smooth;
  Settings s;
  s.frequency = 0.005f;
  Settings soft = s;
  soft.smoothness = 0.0f;
  int sharp_steps = 0, smooth_steps = 0;
  std::array<float, 4> a_prev{}, b_prev{};
  for (int i = 0; i < 2000; ++i) {
    const auto a = sharp.Step(s);
    const auto b = smooth.Step(soft);
    if (std::fabs(a[0] - a_prev[0]) > 0.5f) ++sharp_steps;
    if (std::fabs(b[0] - b_prev[0]) > 0.5f) ++smooth_steps;
    a_prev = a;
    b_prev = b;
  }
  EXPECT_GT(sharp_steps, 0);
  EXPECT_EQ(smooth_steps, 0);
}

}  // namespace

namespace {

// AD and AR in the slope/phase and frequency modes, both ranges: each output peaks when its
// own ramp reaches the top of its rise (ratio rows scale the time, slope spreads move it).
TEST(SlopeGenerator, TriggeredModesPeakAtEachOutputsRiseTime) {
  struct Case {
    RampMode ramp;
    OutputMode output;
    float expected[4];  // samples to the peak at f = 0.002, slope 0.5
  };
  const Case cases[] = {
      {RAMP_MODE_AD, OUTPUT_MODE_FREQUENCY, {250, 125, 83.3f, 62.5f}},
      {RAMP_MODE_AR, OUTPUT_MODE_FREQUENCY, {250, 125, 83.3f, 62.5f}},
      {RAMP_MODE_AD, OUTPUT_MODE_SLOPE_PHASE, {250, 333.3f, 416.7f, 498}},
      {RAMP_MODE_AR, OUTPUT_MODE_SLOPE_PHASE, {250, 333.3f, 416.7f, 500}},
  };
  for (const Case& c : cases) {
    for (Range range : kRanges) {
      Slope slope;
      Settings s{c.ramp, c.output, range, 0.002f, 0.5f, 0.5f, 0.5f,
                 c.output == OUTPUT_MODE_FREQUENCY ? 18.5f / 21.0f : 1.0f};
      std::vector<std::array<float, 4>> out;
      uint8_t previous = 0;
      for (int i = 0; i < 700; ++i) {
        previous = ExtractGateFlags(previous, true);
        out.push_back(slope.Step(s, previous));
      }
      for (int ch = 0; ch < 4; ++ch) {
        float peak = 0.0f;
        for (const auto& o : out) peak = std::max(peak, o[ch]);
        int at = -1;
        for (int i = 0; i < 700 && at < 0; ++i) {
          if (out[i][ch] >= 0.999f * peak) at = i;
        }
        EXPECT_GT(peak, 7.5f) << c.ramp << "/" << c.output << "/" << range << " output " << ch;
        EXPECT_NEAR(at, c.expected[ch], 3.0f)
            << c.ramp << "/" << c.output << "/" << range << " output " << ch;
      }
    }
  }
}

}  // namespace

namespace {

// The shape knob walks the contour rows: at a quarter of the cycle (warped position 0.25,
// row index 256) the looping contour reads the exponential, linear and logarithmic rows.
TEST(SlopeGenerator, ShapeSelectsTheContourRow) {
  struct Case {
    RampMode ramp;
    float shape;
    float volts;  // at phase 0.25, slope 0.5
  };
  const Case cases[] = {
      {RAMP_MODE_LOOPING, 0.0f, 5.0f * (2.0f * 4498.0f / 32768.0f - 1.0f)},
      {RAMP_MODE_LOOPING, 0.5f, 0.0f},
      {RAMP_MODE_LOOPING, 1.0f, 5.0f * (2.0f * 30283.0f / 32768.0f - 1.0f)},
      {RAMP_MODE_AD, 0.0f, 8.0f * 4498.0f / 32768.0f},
      {RAMP_MODE_AD, 0.5f, 4.0f},
      {RAMP_MODE_AD, 1.0f, 8.0f * 30283.0f / 32768.0f},
  };
  for (const Case& c : cases) {
    Slope slope;
    Settings s;
    s.ramp = c.ramp;
    s.frequency = 0.0025f;
    s.shape = c.shape;
    std::array<float, 4> o{};
    for (int i = 0; i < 100; ++i) o = slope.Step(s, i == 0 ? GATE_HIGH | GATE_RISING : 0);
    if (c.ramp == RAMP_MODE_LOOPING) o = slope.Step(s);  // the looping ramp starts one step later
    EXPECT_NEAR(o[0], c.volts, 0.02f) << c.ramp << " shape " << c.shape;
  }
}

// Amplitude windows in every ramp mode and range: each output carries the contour alone at
// its own shift position.
TEST(SlopeGenerator, AmplitudeWindowsInEveryRampMode) {
  for (RampMode rm : kRampModes) {
    for (Range range : kRanges) {
      for (int channel = 0; channel < 4; ++channel) {
        Slope slope;
        Settings s;
        s.ramp = rm;
        s.output = OUTPUT_MODE_AMPLITUDE;
        s.range = range;
        s.frequency = 0.002f;
        s.shift = 0.5f + static_cast<float>(channel + 1) / 10.2f;
        float peak[4] = {};
        uint8_t previous = 0;
        for (int i = 0; i < 1500; ++i) {
          previous = ExtractGateFlags(previous, i < 600);
          const auto o = slope.Step(s, previous);
          for (int c = 0; c < 4; ++c) peak[c] = std::max(peak[c], std::fabs(o[c]));
        }
        for (int c = 0; c < 4; ++c) {
          if (c == channel) {
            EXPECT_GT(peak[c], 4.5f) << rm << "/" << range << " channel " << channel;
          } else {
            EXPECT_LT(peak[c], 0.01f) << rm << "/" << range << " channel " << channel;
          }
        }
      }
    }
  }
}

}  // namespace
