// Phase distortion, waveshaping, wavetable and wave terrain engines, and the generated wave,
// shaping and fold tables they read: pitch, what each control does, table shapes and spot
// values, the wave map, and coordinates held inside the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "EngineRender.h"
#include "engines/spectra/PhaseDistortionEngine.h"
#include "engines/spectra/WaveTables.h"
#include "engines/spectra/WaveTerrainEngine.h"
#include "engines/spectra/WaveshaperTables.h"
#include "engines/spectra/WaveshapingEngine.h"
#include "engines/spectra/WavetableEngine.h"

namespace {

using namespace spectra_test;

// ---------------------------------------------------------------------------------------------
// Tables

TEST(WaveTables, WavesAreZeroMeanPeriodicIntegralsThatFitSixteenBits) {
  for (size_t w = 0; w < spectra::kNumBuiltInWaves; ++w) {
    const int16_t* wave = spectra::BuiltInWave(w);
    // A wave takes 132 entries: 128 for the cycle, then a copy of its first four, so a read that
    // runs past the end of the cycle meets the start again. The slope loop below relies on
    // wave[128] in the same way.
    for (size_t i = 0; i < 4; ++i) ASSERT_EQ(wave[128 + i], wave[i]) << "wave " << w;
    // The slope over one cycle sums to zero and peaks near 1024.
    long sum = 0;
    int peak = 0;
    int top = 0;
    // The last pass takes wave[128] - wave[127], the step across the wrap. With it the differences
    // telescope to wave[128] - wave[0], so their sum is zero when the cycle closes on itself.
    for (size_t i = 0; i < 128; ++i) {
      const int d = wave[i + 1] - wave[i];
      sum += d;
      peak = std::max(peak, std::abs(d));
      top = std::max(top, std::abs(static_cast<int>(wave[i])));
    }
    EXPECT_EQ(sum, 0) << "wave " << w;
    EXPECT_GT(peak, 300) << "wave " << w;
    EXPECT_LE(peak, 1100) << "wave " << w;
    // The bound is strict, so a wave that reaches full scale fails. Widening to int before
    // std::abs lets a sample of -32768 count as 32768 instead of overflowing sixteen bits.
    EXPECT_LT(top, 32767) << "wave " << w;
    // Waves lie in rows of eight along x. Wave 8 starts a row and its predecessor, 7, ends the one
    // before, so the pair are not neighbours and are skipped.
    if (w % 8 != 0) {
      // Neighbours along x differ.
      int difference = 0;
      const int16_t* previous = spectra::BuiltInWave(w - 1);
      for (size_t i = 0; i < 128; ++i) difference = std::max(difference, std::abs(wave[i] - previous[i]));
      EXPECT_GT(difference, 50) << "wave " << w;
    }
  }
  EXPECT_EQ(spectra::wavetables_table, spectra::wav_integrated_waves);
}

TEST(WaveshaperTables, CurvesAreOddAndHitTheirSpotValues) {
  const int16_t* curves[] = {spectra::lut_ws_inverse_tan, spectra::lut_ws_inverse_sin,
                             spectra::lut_ws_linear, spectra::lut_ws_bump, spectra::lut_ws_double_bump};
  for (const int16_t* t : curves) {
    EXPECT_EQ(t[128], 0);
    // Entry 128 is the centre, and the ends mirror each other exactly: where t[256] is 32767, t[0]
    // must be -32767, so -32768 cannot stand at the left end.
    for (int i = 0; i <= 128; ++i) EXPECT_EQ(t[128 + i], -t[128 - i]) << i;
  }
  for (int i = 0; i <= 256; ++i) {
    const double x = (i - 128) / 128.0;
    // Index i maps to x from -1 to 1. At i = 192, x is 0.5 and 16383.5 rounds to 16384; lround
    // takes halves away from zero, so i = 64 gives -16384 and the curve stays odd.
    EXPECT_EQ(spectra::lut_ws_linear[i], static_cast<int>(std::lround(32767.0 * x)));
    EXPECT_NEAR(spectra::lut_ws_double_bump[i], 32767.0 * std::sin(1.5 * kPi * x), 0.51);
  }
  // Inverse sine: slope 2/pi at +-0.5, steep at 0 and 1.
  EXPECT_NEAR(spectra::lut_ws_inverse_sin[192], 16384, 1);
  // A central difference over two entries spans 2/128 in x. With a slope of 2/pi the expected rise
  // is about 326 units, and the tolerance of 20 allows for curvature and rounding.
  EXPECT_NEAR(spectra::lut_ws_inverse_sin[193] - spectra::lut_ws_inverse_sin[191],
              32767.0 * 2.0 / kPi * 2.0 / 128.0, 20.0);
  // Inverse tangent.
  EXPECT_EQ(spectra::lut_ws_inverse_tan[192], 16384);
  EXPECT_EQ(spectra::lut_ws_inverse_tan[129], 5895);
  EXPECT_EQ(spectra::lut_ws_inverse_tan[144], 13892);
  EXPECT_EQ(spectra::lut_ws_inverse_tan[255], 26872);
  // The last step, 32767 - 26872 = 5895, is as large as the first one from 0 to 5895: this curve
  // is steep at both ends of its half.
  EXPECT_EQ(spectra::lut_ws_inverse_tan[256], 32767);
  for (int i = 129; i <= 256; ++i) EXPECT_GE(spectra::lut_ws_inverse_tan[i], spectra::lut_ws_inverse_tan[i - 1]);
  // Bump: one bump per half, peaking near 0.69.
  EXPECT_EQ(spectra::lut_ws_bump[1], -36);
  EXPECT_EQ(spectra::lut_ws_bump[2], -150);
  EXPECT_NEAR(spectra::lut_ws_bump[192] / 32767.0, 0.76, 0.03);
  const int16_t* peak = std::max_element(spectra::lut_ws_bump + 128, spectra::lut_ws_bump + 257);
  EXPECT_NEAR(*peak / 32767.0, 0.89, 0.01);
  // Subtracting 128 turns the peak's index into a distance from the centre, and dividing by 128
  // gives x. The tolerance admits indices 214 to 218.
  EXPECT_NEAR((peak - spectra::lut_ws_bump - 128) / 128.0, 0.69, 0.02);
  // Close to the centre the bump grows with the square of x: 13 entries along, x is about 0.1 and
  // the value about 0.049.
  EXPECT_NEAR(spectra::lut_ws_bump[128 + 13] / 32767.0, 4.9 * 0.1 * 0.1, 0.01);
}

TEST(WaveshaperTables, FoldCurvesHitTheirSpotValues) {
  const float* fold = spectra::lut_fold;
  const float* fold2 = spectra::lut_fold_2;
  // The mirror runs about entry 256 and covers 0 to 512. At k = 0 it also forces the centre to
  // zero. Entries beyond 512 have no mirror and are checked by value below.
  for (int k = 0; k <= 256; ++k) {
    EXPECT_FLOAT_EQ(fold[256 + k], -fold[256 - k]) << k;
    EXPECT_FLOAT_EQ(fold2[256 + k], -fold2[256 - k]) << k;
  }
  EXPECT_NEAR(fold[257], 0.0783f, 5e-5f);
  // The search stops short of entry 290 because the curve climbs to about 0.998 at entry 512,
  // which would hide the first peak of 0.7793. The trough search is windowed for the same reason.
  const float* peak = std::max_element(fold + 257, fold + 290);
  EXPECT_NEAR(*peak, 0.7793f, 5e-5f);
  EXPECT_NEAR(peak - fold, 272, 3);
  const float* trough = std::min_element(fold + 290, fold + 320);
  EXPECT_NEAR(*trough, -0.5155f, 5e-5f);
  EXPECT_NEAR(trough - fold, 302, 3);
  EXPECT_FLOAT_EQ(fold[512], 0.99805f);
  EXPECT_FLOAT_EQ(fold[514], 1.0f);
  EXPECT_FLOAT_EQ(fold[515], 1.0f);
  EXPECT_FLOAT_EQ(fold2[0], 1.0f);
  EXPECT_NEAR(fold2[257], 0.0964f, 5e-5f);
  // The mirror makes fold2[512] equal to -fold2[0], or -1, so these last entries lie slightly
  // beyond the end value.
  EXPECT_FLOAT_EQ(fold2[514], -1.0014f);
  EXPECT_FLOAT_EQ(fold2[515], -1.0014f);
  // The second curve folds several times on each side.
  int turns = 0;
  for (int i = 258; i < 512; ++i) {
    // A negative product means the slope changed sign at entry i. Flat steps give zero and are not
    // counted. The loop covers the right half; the left follows from the mirror checked above.
    if ((fold2[i] - fold2[i - 1]) * (fold2[i + 1] - fold2[i]) < 0.0f) ++turns;
  }
  EXPECT_GE(turns, 3);
}

// ---------------------------------------------------------------------------------------------
// Pitch of every engine

template <typename E>
Rendered RenderFresh(const spectra::EngineParameters& p, size_t samples) {
  // Each call builds its own engine, so no state from one render reaches the next and two renders
  // differ by their parameters alone. Tests that load user data or keep an engine running call
  // MakeEngine themselves.
  auto rig = MakeEngine<E>();
  return RenderEngine(rig->engine, p, samples);
}

class WaveEnginePitch : public ::testing::TestWithParam<float> {};

TEST_P(WaveEnginePitch, EveryEnginePlaysTheNote) {
  const float note = GetParam();
  const double f = spectra::NoteFrequency(note);
  // After the note, the arguments are harmonics, timbre and morph, in that order.
  const std::vector<std::pair<const char*, Rendered>> renders = {
      {"phase distortion", RenderFresh<spectra::PhaseDistortionEngine>(Parameters(note, 0.3f, 0.4f, 0.2f), 24000)},
      {"waveshaping", RenderFresh<spectra::WaveshapingEngine>(Parameters(note, 0.3f, 0.3f, 0.4f), 24000)},
      {"wavetable", RenderFresh<spectra::WavetableEngine>(Parameters(note, 0.2f, 0.5f, 0.5f), 24000)},
      {"wave terrain", RenderFresh<spectra::WaveTerrainEngine>(Parameters(note, 0.3f, 0.5f, 0.5f), 24000)},
  };
  for (const auto& [name, r] : renders) {
    ASSERT_TRUE(AllFinite(r.out)) << name;
    ASSERT_TRUE(AllFinite(r.aux)) << name;
    // Two cents is about 0.12 % in frequency, roughly 0.5 Hz at 440 Hz.
    EXPECT_NEAR(Cents(PeakFrequency(r.out, f, 1.0, 7200), f), 0.0, 2.0) << name << " note " << note;
    // The fundamental carries a real share of the signal.
    EXPECT_GT(Amplitude(r.out, f, 7200), 0.1 * Rms(r.out, 7200, 24000)) << name << " note " << note;
    EXPECT_NEAR(Cents(PeakFrequency(r.aux, f, 1.0, 7200), f), 0.0, 2.0) << name << " aux, note " << note;
  }
}

INSTANTIATE_TEST_SUITE_P(Notes, WaveEnginePitch, ::testing::Values(36.0f, 48.0f, 60.0f, 72.0f, 84.0f),
                         [](const auto& info) { return "Note" + std::to_string(std::lround(info.param)); });

// ---------------------------------------------------------------------------------------------
// Phase distortion

TEST(PhaseDistortionEngine, WithoutDistortionBothOutputsAreTheSameCosine) {
  const double f = spectra::NoteFrequency(55.0f);
  const Rendered r = RenderFresh<spectra::PhaseDistortionEngine>(Parameters(55.0f, 0.5f, 0.0f, 0.0f), 24000);
  EXPECT_NEAR(Amplitude(r.out, f, 4800), 1.0, 0.02);
  EXPECT_LT(Amplitude(r.out, 2 * f, 4800), 0.01);
  double difference = 0.0;
  // Comparing sample by sample catches a phase shift between the outputs, which equal amplitudes
  // would hide.
  for (size_t i = 4800; i < r.out.size(); ++i) difference = std::max<double>(difference, std::fabs(r.out[i] - r.aux[i]));
  EXPECT_LT(difference, 0.01);
}

TEST(PhaseDistortionEngine, TimbreBendsThePhaseIntoHarmonics) {
  const float note = 48.0f;
  double previous = 0.0;
  for (float timbre : {0.0f, 0.3f, 0.6f, 0.9f}) {
    const Rendered r = RenderFresh<spectra::PhaseDistortionEngine>(Parameters(note, 0.25f, timbre, 0.3f), 24000);
    const double centre = SpectralCentre(r.out, 30.0, 135.0, 4096);
    // The first pass compares with 0, so a positive centre is enough; each later timbre must raise
    // the centre by more than 2.
    EXPECT_GT(centre, previous + (timbre > 0.0f ? 2.0 : 0.0)) << timbre;
    previous = centre;
  }
}

// ---------------------------------------------------------------------------------------------
// Waveshaping

TEST(WaveshapingEngine, TameIsOneBelowTheLimitAndZeroAtNyquist) {
  EXPECT_FLOAT_EQ(spectra::Tame(0.001f, 3.0f, 16.0f), 1.0f);
  // 0.25 times 2 is 0.5 cycles per sample, the Nyquist limit.
  EXPECT_FLOAT_EQ(spectra::Tame(0.25f, 2.0f, 16.0f), 0.0f);
  // The limit here is 0.5 / 12, about 0.042, and the first argument lies halfway from it to 0.5.
  // The expected 0.125 is one half cubed; a straight-line fall would give 0.5.
  EXPECT_NEAR(spectra::Tame(0.5f / 12.0f + 0.5f * (0.5f - 0.5f / 12.0f), 1.0f, 12.0f), 0.125f, 1e-5f);
}

TEST(WaveshapingEngine, TimbreFoldsInOvertonesOnBothOutputs) {
  const float note = 48.0f;
  const double f = spectra::NoteFrequency(note);
  const Rendered soft = RenderFresh<spectra::WaveshapingEngine>(Parameters(note, 0.5f, 0.0f, 0.0f), 24000);
  const Rendered hard = RenderFresh<spectra::WaveshapingEngine>(Parameters(note, 0.5f, 1.0f, 0.0f), 24000);
  // Timbre 0: aux is the sine of a triangle, a nearly pure tone.
  EXPECT_GT(Amplitude(soft.aux, f, 4800), 0.9);
  // A plain unit triangle has a fundamental of 8/pi^2, about 0.81, and a third harmonic of about
  // 0.09, so the two bounds tell the sine from the triangle.
  EXPECT_LT(Amplitude(soft.aux, 3 * f, 4800), 0.05);
  EXPECT_GT(SpectralCentre(hard.out, 30.0, 135.0, 4096), SpectralCentre(soft.out, 30.0, 135.0, 4096) + 6.0);
  EXPECT_GT(SpectralCentre(hard.aux, 30.0, 135.0, 4096), SpectralCentre(soft.aux, 30.0, 135.0, 4096) + 6.0);
  EXPECT_LE(MaxAbs(hard.out), 1.05);
}

TEST(WaveshapingEngine, HarmonicsChangesTheCurveOnlyAtLowNotes) {
  auto centre = [](float note, float harmonics) {
    const Rendered r = RenderFresh<spectra::WaveshapingEngine>(Parameters(note, harmonics, 0.5f, 0.2f), 24000);
    return SpectralCentre(r.out, 30.0, 135.0, 4096);
  };
  // The absolute value leaves open which end of the control sounds brighter.
  EXPECT_GT(std::fabs(centre(40.0f, 0.0f) - centre(40.0f, 1.0f)), 2.0);
  // Far up, the shape is tamed back to the middle curve.
  EXPECT_NEAR(centre(118.0f, 0.0f), centre(118.0f, 1.0f), 0.5);
}

// ---------------------------------------------------------------------------------------------
// Wavetable

TEST(WavetableEngine, WaveMapScattersLayerThreeOrFollowsUserData) {
  auto rig = MakeEngine<spectra::WavetableEngine>();
  for (size_t i = 0; i < 192; ++i) EXPECT_EQ(rig->engine.wave(i), spectra::BuiltInWave(i));
  EXPECT_EQ(rig->engine.wave(192), spectra::BuiltInWave(0));
  // Entries from 192 on fit (i - 192) * 101 modulo 192: 193 gives 101, and 255 gives 63 * 101 =
  // 6363, which leaves 27.
  EXPECT_EQ(rig->engine.wave(193), spectra::BuiltInWave(101));
  EXPECT_EQ(rig->engine.wave(255), spectra::BuiltInWave(27));

  // The layout is 64 map bytes, then 16 waves of 132 int16_t, 264 bytes each. The alignment allows
  // the int16_t view below. The engine hands out pointers into this buffer, so it must outlive the
  // engine's use of it.
  alignas(2) static uint8_t user[64 + 16 * 264];
  // These bytes stop at 189, below 192, so they name built-in waves; entry 2 holds 6. The next two
  // lines replace entries 0 and 1 with user wave numbers.
  for (size_t i = 0; i < 64; ++i) user[i] = static_cast<uint8_t>(i * 3);
  user[0] = 255;
  user[1] = 200;
  rig->engine.LoadUserData(user);
  const int16_t* user_waves = reinterpret_cast<const int16_t*>(user + 64);
  // Map bytes from 192 up select user waves: 200 gives wave 8, while 255 gives 15, the last one in
  // the buffer, and not 255 - 192 = 63.
  EXPECT_EQ(rig->engine.wave(192), user_waves + 15 * 132);
  EXPECT_EQ(rig->engine.wave(193), user_waves + 8 * 132);
  EXPECT_EQ(rig->engine.wave(194), spectra::BuiltInWave(6));
  // Waves below 192 bypass the map: byte 5 holds 15, yet wave 5 is still the built-in one.
  EXPECT_EQ(rig->engine.wave(5), spectra::BuiltInWave(5));
}

TEST(WavetableEngine, ControlsMoveThroughDifferentWavesAndAuxIsFiveBits) {
  const float note = 48.0f;
  std::vector<double> centres;
  for (float timbre : {0.0f, 1.0f}) {
    for (float morph : {0.0f, 1.0f}) {
      for (float harmonics : {0.0f, 0.3f}) {
        const Rendered r = RenderFresh<spectra::WavetableEngine>(Parameters(note, harmonics, timbre, morph), 24000);
        ASSERT_TRUE(AllFinite(r.out));
        EXPECT_LT(MaxAbs(r.out), 1.5);
        EXPECT_GT(Rms(r.out, 4800, 24000), 0.1);
        centres.push_back(SpectralCentre(r.out, 30.0, 135.0, 4096));
        for (size_t i = 0; i < r.aux.size(); ++i) {
          const float scaled = r.aux[i] * 32.0f;
          // Scaling by 32 is exact in float, so a fraction left here means aux is off the five-bit
          // grid.
          ASSERT_EQ(scaled, std::trunc(scaled));
          // This holds when aux is cut towards zero: -0.99 becomes -31/32, where rounding down
          // would give -1.
          ASSERT_LE(std::fabs(r.aux[i]), std::fabs(r.out[i]));
        }
      }
    }
  }
  const auto [lo, hi] = std::minmax_element(centres.begin(), centres.end());
  EXPECT_GT(*hi - *lo, 6.0);
}

TEST(WavetableEngine, CornerCoordinatesStayInsideTheGrid) {
  // Quantised snapping at the top corner would carry a coordinate to 7.0.
  auto rig = MakeEngine<spectra::WavetableEngine>();
  const Rendered r = RenderEngine(rig->engine, Parameters(60.0f, 1.0f, 1.0f, 1.0f), 48000);
  ASSERT_TRUE(AllFinite(r.out));
  EXPECT_LT(MaxAbs(r.out), 1.5);
  // harmonics 1 ends on layer 0 again: the same wave as harmonics 0 at the same x and y.
  auto other = MakeEngine<spectra::WavetableEngine>();
  const Rendered s = RenderEngine(other->engine, Parameters(60.0f, 0.0f, 1.0f, 1.0f), 48000);
  const double f = spectra::NoteFrequency(60.0f);
  for (int k = 1; k <= 4; ++k) {
    // Comparing harmonic amplitudes instead of samples keeps a phase difference between the two
    // renders from counting.
    EXPECT_NEAR(Amplitude(r.out, k * f, 24000), Amplitude(s.out, k * f, 24000), 0.02) << k;
  }
}

// ---------------------------------------------------------------------------------------------
// Wave terrain

TEST(WaveTerrainEngine, TerrainsHoldCoordinatesInsideTheTables) {
  auto rig = MakeEngine<spectra::WaveTerrainEngine>();
  static int8_t heights[64 * 64];
  // Since 37 and 255 share no factor, the heights run through all values from -127 to 127, and
  // neighbours differ by 37 or 218, so a read from the wrong cell shows up.
  for (int i = 0; i < 64 * 64; ++i) heights[i] = static_cast<int8_t>((i * 37) % 255 - 127);
  rig->engine.LoadUserData(reinterpret_cast<const uint8_t*>(heights));
  const float points[][2] = {{1.7f, -2.0f}, {-3.0f, 1.2f}, {1.0f, 1.0f}, {-1.0f, -1.0f}};
  for (int index = 0; index <= 8; ++index) {
    for (const auto& p : points) {
      const float held = rig->engine.Terrain(std::clamp(p[0], -1.0f, 1.0f), std::clamp(p[1], -1.0f, 1.0f), index);
      const float h = rig->engine.Terrain(p[0], p[1], index);
      ASSERT_TRUE(std::isfinite(h)) << index;
      // Equality is exact: (1.7, -2.0) must give the very height of (1, -1).
      EXPECT_EQ(h, held) << index << " at " << p[0] << ", " << p[1];
      EXPECT_LE(std::fabs(h), 1.5f) << index;
    }
  }
  // The user terrain corner reads its byte.
  EXPECT_FLOAT_EQ(rig->engine.Terrain(-1.0f, -1.0f, 8), heights[0] / 128.0f);
  // Index 8 is the user terrain; one past it yields a height of 0.
  EXPECT_FLOAT_EQ(rig->engine.Terrain(0.0f, 0.0f, 9), 0.0f);
}

TEST(WaveTerrainEngine, TimbreWidensTheCircleAndHarmonicsChangesTheTerrain) {
  const float note = 48.0f;
  const Rendered small = RenderFresh<spectra::WaveTerrainEngine>(Parameters(note, 0.3f, 0.0f, 0.5f), 24000);
  const Rendered wide = RenderFresh<spectra::WaveTerrainEngine>(Parameters(note, 0.3f, 1.0f, 0.5f), 24000);
  // Removing the mean first keeps the terrain's average height out of the measure, leaving the
  // movement that the circle's size controls.
  auto ac = [](const std::vector<float>& x) {
    const double m = Mean(x, 4800, x.size());
    double s = 0.0;
    for (size_t i = 4800; i < x.size(); ++i) s += (x[i] - m) * (x[i] - m);
    return std::sqrt(s / static_cast<double>(x.size() - 4800));
  };
  EXPECT_GT(ac(wide.out), 3.0 * ac(small.out));
  std::vector<double> centres;
  for (float harmonics : {0.0f, 0.3f, 0.6f, 1.0f}) {
    const Rendered r = RenderFresh<spectra::WaveTerrainEngine>(Parameters(note, harmonics, 0.8f, 0.4f), 24000);
    ASSERT_TRUE(AllFinite(r.out));
    centres.push_back(SpectralCentre(r.out, 30.0, 135.0, 4096));
  }
  const auto [lo, hi] = std::minmax_element(centres.begin(), centres.end());
  EXPECT_GT(*hi - *lo, 3.0);
}

TEST(WaveTerrainEngine, ExtremeControlsAndAUserTerrainStayFinite) {
  auto rig = MakeEngine<spectra::WaveTerrainEngine>();
  static int8_t heights[64 * 64];
  std::fill(std::begin(heights), std::end(heights), static_cast<int8_t>(64));
  rig->engine.LoadUserData(reinterpret_cast<const uint8_t*>(heights));
  for (float morph : {0.0f, 1.0f}) {
    for (float note : {-119.0f, 120.0f}) {
      // One engine runs through all four extremes and the flat render below, so state left by one
      // setting carries into the next and a lasting NaN would surface.
      const Rendered r = RenderEngine(rig->engine, Parameters(note, 1.0f, 1.0f, morph), 4800);
      ASSERT_TRUE(AllFinite(r.out));
      ASSERT_TRUE(AllFinite(r.aux));
      EXPECT_LE(MaxAbs(r.out), 1.5);
    }
  }
  // Harmonics 1 with a user terrain reads it (almost) alone: a flat height of 0.5.
  const Rendered flat = RenderEngine(rig->engine, Parameters(48.0f, 1.0f, 0.5f, 0.5f), 24000);
  // On a flat terrain the path makes no difference, so the mean is the height itself: 64 / 128 =
  // 0.5. The first half of the render is left out.
  EXPECT_NEAR(Mean(flat.out, 12000, 24000), 0.5, 0.01);
}

}  // namespace
