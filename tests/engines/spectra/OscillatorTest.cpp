/*
 * Checks several oscillators mostly by measurement: tests render a signal and compare its pitch,
 * mean, peak level or aliasing with figures worked out from the controls. One test instead pins a
 * hash of the exact output bits. Oscillators are local to each test and get Init before their
 * first Render; later blocks continue from the state the earlier ones left, so call order within a
 * test matters. Long signals are measured from an offset into the buffer, which keeps the
 * start-up, where controls still ramp, out of pitch and mean figures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "Measure.h"
#include "engines/spectra/Oscillator.h"
#include "engines/spectra/StringSynthOscillator.h"
#include "engines/spectra/VariableSawOscillator.h"
#include "engines/spectra/VariableShapeOscillator.h"

namespace {

using namespace spectra_test;

constexpr size_t kBlock = 12;

// Calls render on consecutive whole blocks only. A length that is not a multiple of 12 leaves a
// zero tail: 16384 samples give 1365 blocks, or 16380 samples, and the last 4 stay 0. That is
// harmless to the pitch measurements, whose Hann window is almost zero there.
template <typename RenderBlock>
std::vector<float> RenderBlocks(size_t samples, RenderBlock render) {
  std::vector<float> out(samples, 0.0f);
  for (size_t i = 0; i + kBlock <= samples; i += kBlock) render(&out[i], kBlock);
  return out;
}

struct ShapeCase {
  float waveshape;
  float pw;
};

TEST(VariableShapeOscillator, PitchFollowsFrequencyForEveryShape) {
  for (ShapeCase c : {ShapeCase{0.0f, 0.5f}, ShapeCase{0.5f, 0.5f}, ShapeCase{1.0f, 0.5f},
                      ShapeCase{1.0f, 0.3f}, ShapeCase{0.25f, 0.7f}}) {
    for (double f : {0.001, 0.01, 0.05}) {
      spectra::VariableShapeOscillator osc;
      osc.Init();
      const auto out = RenderBlocks(16384, [&](float* o, size_t n) {
        osc.Render<false, false>(0.0f, static_cast<float>(f), c.pw, c.waveshape, 0.0f, o, n);
      });
      // The search covers one semitone either side of f and ends in steps of 0.05 cents, fine
      // enough for the 0.5 cent tolerance. It starts at sample 1024 to skip the start-up.
      EXPECT_NEAR(Cents(PeakFrequency(out, f, 1.0, 1024), f), 0.0, 0.5)
          << "shape " << c.waveshape << " f " << f;
      EXPECT_TRUE(AllFinite(out));
    }
  }
}

TEST(VariableShapeOscillator, SquareDutyCycleFollowsPulseWidth) {
  for (float pw : {0.2f, 0.5f, 0.8f}) {
    spectra::VariableShapeOscillator osc;
    osc.Init();
    const auto out = RenderBlocks(48000, [&](float* o, size_t n) {
      osc.Render<false, false>(0.0f, 0.004f, pw, 1.0f, 0.0f, o, n);
    });
    // High (+1) for 1 - pw of the cycle, low (-1) for pw.
    EXPECT_NEAR(Mean(out, 4800), 1.0 - 2.0 * pw, 0.01) << "pw " << pw;
  }
}

// Energy that is not at a harmonic of the fundamental: aliasing of a saw at about 4.7 kHz.
double AliasRatioDb(const std::vector<float>& x, double f) {
  // Dropping 1024 samples leaves 8192 of the 9216 rendered by the caller. A Hann peak is then only
  // about 0.00024 wide on each side, well inside the 0.002 guard around each harmonic.
  const std::vector<double> w = Windowed(x, 1024, x.size());
  const double fundamental = WindowedAmplitude(w, f);
  double worst = 0.0;
  for (double a = 0.013; a < 0.5; a += 0.0071) {
    bool nearHarmonic = false;
    // Only harmonics below 0.5 are excluded. Partials that fold back still count: for f 0.0977 the
    // sixth, at 0.5862, lands at 0.4138, away from the true harmonics.
    for (double h = f; h < 0.5; h += f) nearHarmonic = nearHarmonic || std::fabs(a - h) < 0.002;
    if (!nearHarmonic) worst = std::max(worst, WindowedAmplitude(w, a));
  }
  // Decibels relative to the fundamental, so the oscillator's overall level cancels out and a
  // lower figure means less aliasing.
  return 20.0 * std::log10(worst / fundamental);
}

TEST(VariableShapeOscillator, CorrectedSawAliasesFarLessThanANaiveSaw) {
  const double f = 0.0977;
  spectra::VariableShapeOscillator osc;
  osc.Init();
  const auto corrected = RenderBlocks(8192 + 1024, [&](float* o, size_t n) {
    osc.Render<false, false>(0.0f, static_cast<float>(f), 0.5f, 0.5f, 0.0f, o, n);
  });
  std::vector<float> naive(corrected.size());
  double phase = 0.0;
  // The reference is a plain phase ramp whose wrap is a full jump from near 1 to near -1 within
  // one sample, with nothing to soften it.
  for (float& v : naive) {
    phase += f;
    if (phase >= 1.0) phase -= 1.0;
    v = static_cast<float>(2.0 * phase - 1.0);
  }
  const double correctedDb = AliasRatioDb(corrected, f);
  const double naiveDb = AliasRatioDb(naive, f);
  EXPECT_LT(correctedDb, naiveDb - 10.0) << "corrected " << correctedDb << " dB, naive " << naiveDb;
}

TEST(VariableShapeOscillator, HardSyncLocksToTheMasterPitch) {
  spectra::VariableShapeOscillator osc;
  osc.Init();
  const double master = 0.005;
  const auto out = RenderBlocks(16384, [&](float* o, size_t n) {
    osc.Render<true, false>(static_cast<float>(master), 0.0123f, 0.5f, 0.5f, 0.0f, o, n);
  });
  // The slave runs at 2.46 times the master, which is no harmonic of it. Without the resets the
  // energy would sit at multiples of 0.0123 and leave no peak at 0.005.
  EXPECT_NEAR(Cents(PeakFrequency(out, master, 1.0, 1024), master), 0.0, 0.5);
  for (float v : out) ASSERT_LT(std::fabs(v), 1.6f);
}

TEST(VariableShapeOscillator, SyncedSquareDutyFollowsTheSlaveAcrossResets) {
  // Master period 200 samples; the slave restarts at every master reset, so the time spent at
  // or above the pulse width (0.5) per master cycle sets the mean of the synced square.
  struct Case {
    float slave;
    double highFraction;
  };
  // At 0.008 the slave period is 125 samples: it is high from 62.5 to 125, restarts, and is high
  // again from 187.5 to 200, so 75 of 200 samples give a mean of -0.25. At 0.0035 it is reset
  // before finishing a cycle and is high only from about 142.9 to 200, a mean of about -0.43.
  for (Case c : {Case{0.008f, (62.5 + 12.5) / 200.0}, Case{0.0035f, (200.0 - 0.5 / 0.0035) / 200.0}}) {
    spectra::VariableShapeOscillator osc;
    osc.Init();
    const auto out = RenderBlocks(48000, [&](float* o, size_t n) {
      osc.Render<true, false>(0.005f, c.slave, 0.5f, 1.0f, 0.0f, o, n);
    });
    EXPECT_NEAR(Mean(out, 4800), 2.0 * c.highFraction - 1.0, 0.01) << "slave " << c.slave;
  }
}

TEST(VariableShapeOscillator, ExtremeControlsStayFiniteAndBounded) {
  for (float f : {0.0000001f, 0.2f, 0.25f, 0.4f, 1.0f}) {
    for (float pw : {0.0f, 0.5f, 1.0f}) {
      for (float shape : {0.0f, 0.5f, 1.0f}) {
        // One oscillator per template variant, because each carries its own phase and ramps
        // through all 400 blocks. Sharing one would mix the states of the variants.
        spectra::VariableShapeOscillator a, b, c, d;
        a.Init();
        b.Init();
        c.Init();
        d.Init();
        float out[kBlock];
        for (int block = 0; block < 400; ++block) {
          a.Render<true, false>(f * 0.7f, f, pw, shape, 0.0f, out, kBlock);
          for (float v : out) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0f) << f << " " << pw;
          b.Render<false, false>(0.0f, f, pw, shape, 0.0f, out, kBlock);
          for (float v : out) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0f) << f << " " << pw;
          c.Render<true, true>(f * 0.5f, f, pw, shape, 1.0f, out, kBlock);
          // The phase variants run with amount 1 and are held only to finiteness, not to the
          // amplitude bound of 4 used for the audio outputs.
          for (float v : out) ASSERT_TRUE(std::isfinite(v)) << f << " " << pw;
          d.Render<false, true>(f * 0.5f, f, pw, shape, 1.0f, out, kBlock);
          for (float v : out) ASSERT_TRUE(std::isfinite(v)) << f << " " << pw;
        }
      }
    }
  }
}

TEST(VariableShapeOscillator, PhaseOutputsCarryTheMasterPhaseWithoutModulation) {
  // With amount 0 and pulse width 0.5 both phase variants give the master phase itself, which
  // ramps up to its frequency over the first block and then advances by it every sample.
  spectra::VariableShapeOscillator a, b;
  a.Init();
  b.Init();
  float x[kBlock], y[kBlock];
  // Only the third block is inspected, since x and y are overwritten each time; by then the
  // frequency ramp is over.
  for (int block = 0; block < 3; ++block) {
    a.Render<true, true>(0.05f, 0.013f, 0.5f, 0.5f, 0.0f, x, kBlock);
    b.Render<false, true>(0.05f, 0.013f, 0.5f, 0.5f, 0.0f, y, kBlock);
  }
  for (size_t i = 0; i < kBlock; ++i) {
    EXPECT_FLOAT_EQ(x[i], y[i]);
    EXPECT_TRUE(x[i] >= 0.0f && x[i] < 1.0f);
    if (i > 0) {
      const float step = x[i] - x[i - 1];
      // A wrap shows up as a step of about -0.95; adding 1 turns it back into the expected 0.05.
      EXPECT_NEAR(step < 0.0f ? step + 1.0f : step, 0.05f, 1e-5f) << i;
    }
  }
}

TEST(VariableShapeOscillator, SizeZeroLeavesStateAndBufferAlone) {
  spectra::VariableShapeOscillator a, b;
  a.Init();
  b.Init();
  float sentinel[2] = {7.0f, 7.0f};
  a.Render<true, false>(0.01f, 0.02f, 0.4f, 0.3f, 0.0f, sentinel, 0);
  EXPECT_EQ(sentinel[0], 7.0f);
  float x[kBlock], y[kBlock];
  // The oscillator b never saw the empty call. If that call had moved a phase or a ramp in a, this
  // first real block would differ, hence the exact comparison.
  a.Render<true, false>(0.01f, 0.02f, 0.4f, 0.3f, 0.0f, x, kBlock);
  b.Render<true, false>(0.01f, 0.02f, 0.4f, 0.3f, 0.0f, y, kBlock);
  for (size_t i = 0; i < kBlock; ++i) EXPECT_EQ(x[i], y[i]);
}

// Output bits pinned for all four variants over controls that jump, glide and then hold for
// many blocks (the ramps settle on their targets or a bit beside them), in blocks of mixed sizes.
TEST(VariableShapeOscillator, OutputBitsStayPinnedAsControlsMoveAndHold) {
  struct Controls {
    float master, slave, pw, shape, amount;
  };
  const Controls steps[] = {
      {0.01f, 0.023f, 0.5f, 1.0f, 0.3f},  {0.01f, 0.023f, 0.3f, 0.0f, 0.3f},  {0.004f, 0.017f, 0.8f, 0.6f, 0.9f},
      {0.02f, 0.24f, 0.1f, 0.45f, 0.0f},  {0.003f, 0.0051f, 0.97f, 0.2f, 0.5f}, {0.01f, 0.3f, 0.5f, 0.75f, 1.0f},
  };
  const size_t sizes[] = {12, 5, 24, 1, 12, 7};
  uint64_t hash = 0xCBF29CE484222325ull;
  // Hashes the raw bits, so even 0 and -0 count as different. Multiplying by an odd constant loses
  // nothing, so a single changed sample always changes the result; the order of the add calls
  // matters too.
  const auto add = [&hash](const float* values, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      uint32_t bits;
      std::memcpy(&bits, &values[i], sizeof(bits));
      hash = (hash ^ bits) * 0x100000001B3ull;
    }
  };
  spectra::VariableShapeOscillator oscillators[4];
  for (auto& o : oscillators) o.Init();
  // Must hold the largest entry of sizes, which is 24.
  float out[24];
  for (size_t b = 0; b < 600; ++b) {
    // 600 blocks over six entries visit each control set exactly once; changing either count
    // changes the pinned hash.
    const Controls& c = steps[(b / 100) % std::size(steps)];  // each held for 100 blocks
    const size_t n = sizes[b % std::size(sizes)];
    oscillators[0].Render<false, false>(c.master, c.slave, c.pw, c.shape, c.amount, out, n);
    add(out, n);
    oscillators[1].Render<true, false>(c.master, c.slave, c.pw, c.shape, c.amount, out, n);
    add(out, n);
    oscillators[2].Render<false, true>(c.master, c.slave, c.pw, c.shape, c.amount, out, n);
    add(out, n);
    oscillators[3].Render<true, true>(c.master, c.slave, c.pw, c.shape, c.amount, out, n);
    add(out, n);
  }
  EXPECT_EQ(hash, 0x2bd6b53c8074e417ull);
}

TEST(VariableSawOscillator, PitchAndLevelAcrossShapes) {
  for (float shape : {0.0f, 0.5f, 1.0f}) {
    spectra::VariableSawOscillator osc;
    osc.Init();
    const double f = 0.0091;
    const auto out = RenderBlocks(16384, [&](float* o, size_t n) {
      osc.Render(static_cast<float>(f), 0.6f, shape, o, n);
    });
    EXPECT_NEAR(Cents(PeakFrequency(out, f, 1.0, 1024), f), 0.0, 0.5) << shape;
    for (size_t i = 1024; i < out.size(); ++i) ASSERT_LT(std::fabs(out[i]), 1.2f) << i;
  }
}

TEST(Oscillator, PulseAndSlopeShapesPlayTheirPitch) {
  const double f = 0.0137;
  spectra::Oscillator pulse, slope;
  pulse.Init();
  slope.Init();
  const auto p = RenderBlocks(16384, [&](float* o, size_t n) {
    pulse.Render<spectra::OSCILLATOR_SHAPE_PULSE>(static_cast<float>(f), 0.5f, nullptr, o, n);
  });
  const auto s = RenderBlocks(16384, [&](float* o, size_t n) {
    slope.Render<spectra::OSCILLATOR_SHAPE_SLOPE>(static_cast<float>(f), 0.3f, nullptr, o, n);
  });
  EXPECT_NEAR(Cents(PeakFrequency(p, f, 1.0, 1024), f), 0.0, 0.5);
  EXPECT_NEAR(Cents(PeakFrequency(s, f, 1.0, 1024), f), 0.0, 0.5);
  EXPECT_NEAR(Mean(p, 1024), 0.0, 0.01) << "pulse width 0.5 is a square";
  EXPECT_NEAR(Mean(s, 1024), 0.0, 0.01) << "a triangle of any slope averages 0";
  EXPECT_TRUE(AllFinite(p));
}

TEST(Oscillator, FrequencyAndPulseWidthAreClamped) {
  spectra::Oscillator osc;
  osc.Init();
  const auto out = RenderBlocks(4800, [&](float* o, size_t n) {
    osc.Render<spectra::OSCILLATOR_SHAPE_PULSE>(3.0f, -1.0f, nullptr, o, n);
  });
  EXPECT_TRUE(AllFinite(out));
  // Held at 0.25 cycles per sample with pulse width 0.5.
  EXPECT_NEAR(Cents(PeakFrequency(out, 0.25 * 0.98, 0.5, 480), 0.25), 0.0, 5.0);
}

TEST(StringSynthOscillator, AddsItsFundamentalAndRendersNothingAboveTheRange) {
  const float registration[7] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  spectra::StringSynthOscillator osc;
  osc.Init();
  const double f = 0.004;
  // The buffer starts at 0.25 instead of the zeros of RenderBlocks, so that a Render that
  // overwrote it would show in the mean. The constant does not disturb the pitch search, as the
  // window keeps it close to frequency 0.
  std::vector<float> out(16384, 0.25f);
  for (size_t i = 0; i + kBlock <= out.size(); i += kBlock) {
    osc.Render(static_cast<float>(f), registration, 1.0f, &out[i], kBlock);
  }
  EXPECT_NEAR(Cents(PeakFrequency(out, f, 1.0, 2048), f), 0.0, 0.5);
  EXPECT_NEAR(Mean(out, 2048), 0.25, 0.02) << "the oscillator adds around zero";

  spectra::StringSynthOscillator high;
  high.Init();
  // The first stop is at full level here, so an unchanged buffer comes from the frequency and not
  // from a silent registration.
  std::vector<float> untouched(kBlock, 0.5f);
  high.Render(0.6f, registration, 1.0f, untouched.data(), kBlock);  // 8 x f above 4
  for (float v : untouched) EXPECT_EQ(v, 0.5f);
}

TEST(StringSynthOscillator, SeventhStopIsTheSawThreeOctavesUp) {
  const float registration[7] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  spectra::StringSynthOscillator osc;
  osc.Init();
  const double f = 0.002;
  std::vector<float> out(16384, 0.0f);
  for (size_t i = 0; i + kBlock <= out.size(); i += kBlock) {
    osc.Render(static_cast<float>(f), registration, 1.0f, &out[i], kBlock);
  }
  const std::vector<double> w = Windowed(out, 2048, out.size());
  // 8 x 0.002 is 0.016. The second check makes sure that the stops set to 0 leave nothing at the
  // base pitch.
  EXPECT_GT(WindowedAmplitude(w, 8 * f), 0.2);
  EXPECT_LT(WindowedAmplitude(w, f), 0.01);
}

}  // namespace
