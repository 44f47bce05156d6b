// Filtered noise and particle engines measured on their outputs: the spectral centre following
// the note and the controls, the clock and impulse rates, trigger behaviour and the aux output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "EngineRender.h"
#include "engines/dspkit/Random.h"
#include "engines/spectra/NoiseEngine.h"
#include "engines/spectra/ParticleEngine.h"

namespace {

using namespace spectra_test;

class FixedSeed : public ::testing::Test {
 protected:
  void SetUp() override { dspkit::Random::rng_state_ = 12345; }
};

// ---------------------------------------------------------------------------------------------
// Sample-and-hold noise

// Fraction of samples that differ from their predecessor by more than a small step.
double ChangeRate(const std::vector<float>& x) {
  size_t changes = 0;
  for (size_t i = 1; i < x.size(); ++i) changes += std::fabs(x[i] - x[i - 1]) > 0.02f ? 1 : 0;
  return static_cast<double>(changes) / static_cast<double>(x.size() - 1);
}

double AdjacentCorrelation(const std::vector<float>& x) {
  double xy = 0.0, xx = 0.0;
  for (size_t i = 1; i < x.size(); ++i) {
    xy += static_cast<double>(x[i]) * x[i - 1];
    xx += static_cast<double>(x[i]) * x[i];
  }
  return xy / xx;
}

TEST_F(FixedSeed, SampleAndHoldNoiseHoldsAtItsClockAndTurnsWhiteAtHalfTheRate) {
  for (float clock : {0.001f, 0.01f, 0.05f}) {
    spectra::SampleAndHoldNoise noise;
    noise.Init();
    std::vector<float> x(48000);
    for (size_t i = 0; i < x.size(); i += 12) noise.Render(clock, &x[i], 12);
    // Each new value spreads its step over two or three samples.
    const double rate = ChangeRate(std::vector<float>(x.begin() + 1200, x.end()));
    EXPECT_GT(rate, 1.0 * clock) << clock;
    EXPECT_LT(rate, 3.0 * clock) << clock;
    EXPECT_GT(AdjacentCorrelation(x), 0.9) << clock;
  }
  spectra::SampleAndHoldNoise white;
  white.Init();
  std::vector<float> x(48000);
  for (size_t i = 0; i < x.size(); i += 12) white.Render(0.5f, &x[i], 12);
  EXPECT_NEAR(AdjacentCorrelation(std::vector<float>(x.begin() + 12, x.end())), 0.0, 0.03);
  EXPECT_NEAR(Rms(x, 12), 1.0 / std::sqrt(3.0), 0.02) << "uniform white noise in -1..1";
}

// ---------------------------------------------------------------------------------------------
// Filtered noise engine

TEST_F(FixedSeed, NoiseBandsFollowTheNote) {
  // Band-pass (harmonics 0.5), resonant, fast clock: the main output centres on the note.
  for (float note : {48.0f, 72.0f, 96.0f}) {
    auto rig = MakeEngine<spectra::NoiseEngine>();
    const Rendered r = RenderEngine(rig->engine, Parameters(note, 0.5f, 1.0f, 0.6f), 48000);
    EXPECT_NEAR(SpectralCentre(r.out, 0.0, 135.0, 2048), note, 2.0) << note;
    // Aux: two bands at the note and at the note + 48 harmonics - 24 = the note again.
    EXPECT_NEAR(SpectralCentre(r.aux, 0.0, 135.0, 2048), note, 2.0) << note;
  }
}

TEST_F(FixedSeed, HarmonicsSweepsLowPassBandPassHighPassAndTheSecondAuxBand) {
  const float note = 72.0f;
  double previous = 0.0;
  for (float harmonics : {0.0f, 0.5f, 1.0f}) {
    auto rig = MakeEngine<spectra::NoiseEngine>();
    const Rendered r = RenderEngine(rig->engine, Parameters(note, harmonics, 1.0f, 0.0f), 48000);
    const double centre = SpectralCentre(r.out, 0.0, 135.0, 2048);
    EXPECT_GT(centre, previous + 10.0) << harmonics;
    previous = centre;
  }
  // The second aux band sits two octaves up at harmonics 1, with its clock four times faster.
  auto low = MakeEngine<spectra::NoiseEngine>();
  auto high = MakeEngine<spectra::NoiseEngine>();
  const double centreLow =
      SpectralCentre(RenderEngine(low->engine, Parameters(note, 0.0f, 0.5f, 0.8f), 48000).aux, 0.0, 135.0, 2048);
  const double centreHigh =
      SpectralCentre(RenderEngine(high->engine, Parameters(note, 1.0f, 0.5f, 0.8f), 48000).aux, 0.0, 135.0, 2048);
  EXPECT_GT(centreHigh, centreLow + 12.0);
}

TEST_F(FixedSeed, HarmonicsPicksLowPassBandPassAndInvertedHighPassOfOneFilter) {
  // The filter obeys x = hp + r bp + lp. With the same noise, harmonics 0, 0.5 and 1 give lp, bp
  // and -hp, so out(0) + r out(0.5) - out(1) must rebuild the scaled held noise: a signal that
  // only moves at the clock's steps.
  auto render = [](float harmonics) {
    dspkit::Random::rng_state_ = 7;
    auto rig = MakeEngine<spectra::NoiseEngine>();
    return RenderEngine(rig->engine, Parameters(90.0f, harmonics, 0.3f, 0.0f), 24000).out;
  };
  const std::vector<float> lp = render(0.0f);
  const std::vector<float> bp = render(0.5f);
  const std::vector<float> hp = render(1.0f);
  std::vector<float> input(lp.size());
  for (size_t i = 0; i < lp.size(); ++i) input[i] = lp[i] + 2.0f * bp[i] - hp[i];  // q 0.5: r = 2
  const std::vector<float> settled(input.begin() + 24, input.end());
  const double clock = spectra::NoteFrequency(0.3f * 128.0f);
  EXPECT_LT(ChangeRate(settled), 3.0 * clock + 0.001);
  EXPECT_GT(Rms(settled), 0.1);
}

TEST_F(FixedSeed, TimbreRaisesTheNoiseClock) {
  // Low-pass mode with the filter wide open (note 120): the clock shapes the spectrum.
  double previous = 0.0;
  for (float timbre : {0.4f, 0.6f, 0.8f}) {
    auto rig = MakeEngine<spectra::NoiseEngine>();
    const Rendered r = RenderEngine(rig->engine, Parameters(120.0f, 0.0f, timbre, 0.0f), 48000);
    const double centre = SpectralCentre(r.out, 0.0, 135.0, 2048);
    EXPECT_GT(centre, previous + 10.0) << timbre;
    previous = centre;
  }
}

TEST_F(FixedSeed, MorphRaisesTheResonanceAtRoughlyConstantLevel) {
  const float note = 72.0f;
  const double f = spectra::NoteFrequency(note);
  std::vector<double> peakiness;
  std::vector<double> level;
  for (float morph : {0.0f, 0.5f, 0.9f}) {
    auto rig = MakeEngine<spectra::NoiseEngine>();
    const Rendered r = RenderEngine(rig->engine, Parameters(note, 0.5f, 1.0f, morph), 48000);
    peakiness.push_back(Amplitude(r.out, f, 2400) / Amplitude(r.out, 2.0 * f, 2400));
    level.push_back(Rms(r.out, 2400));
  }
  EXPECT_GT(peakiness[1], 2.0 * peakiness[0]);
  EXPECT_GT(peakiness[2], 2.0 * peakiness[1]);
  for (double l : level) EXPECT_NEAR(l / level[0], 1.0, 0.75);
}

TEST_F(FixedSeed, TriggerRestartsBothNoiseClocks) {
  // Trigger patched and timbre 0: the clock runs two octaves below 8 Hz. Two engines with the
  // same draws; only one is triggered. The trigger forces a new held value on the first sample
  // of the block, and the resonant filters ring with it.
  const spectra::EngineParameters p = Parameters(72.0f, 0.5f, 0.0f, 0.8f);
  auto a = MakeEngine<spectra::NoiseEngine>();
  auto b = MakeEngine<spectra::NoiseEngine>();
  dspkit::Random::rng_state_ = 3;
  RenderEngine(a->engine, p, 2400, 100000);
  dspkit::Random::rng_state_ = 3;
  RenderEngine(b->engine, p, 2400, 100000);
  dspkit::Random::rng_state_ = 4;
  const Rendered hit = RenderEngine(a->engine, p, 1200, 0);
  dspkit::Random::rng_state_ = 4;
  const Rendered idle = RenderEngine(b->engine, p, 1200, 100000);
  EXPECT_NE(hit.out[0], idle.out[0]) << "half the new step lands on the first sample";
  EXPECT_GT(Rms(hit.out), 1e-3);
  EXPECT_GT(Rms(hit.out), 3.0 * Rms(idle.out));
  EXPECT_GT(Rms(hit.aux), 3.0 * Rms(idle.aux));
}

// ---------------------------------------------------------------------------------------------
// Particle engine

size_t CountImpulses(const std::vector<float>& aux) {
  return static_cast<size_t>(std::count_if(aux.begin(), aux.end(), [](float v) { return v > 0.0f; }));
}

TEST_F(FixedSeed, ParticleDensityFollowsTimbreAndImpulsesAreUniformInHeight) {
  struct Case {
    float timbre;
    size_t samples;
  };
  for (const Case& c : {Case{1.0f, 24000}, Case{0.75f, 96000}}) {
    auto rig = MakeEngine<spectra::ParticleEngine>();
    const Rendered r = RenderEngine(rig->engine, Parameters(60.0f, 0.3f, c.timbre, 0.5f), c.samples);
    const double fd = spectra::NoteFrequency(60.0f + 72.0f * c.timbre * c.timbre);
    const double expected = 6.0 * fd * fd / 6.0 * static_cast<double>(c.samples);
    const double count = static_cast<double>(CountImpulses(r.aux));
    EXPECT_NEAR(count / expected, 1.0, 4.0 / std::sqrt(expected)) << c.timbre;
    double sum = 0.0;
    for (float v : r.aux) {
      ASSERT_GE(v, 0.0f);
      ASSERT_LE(v, 6.0f);
      sum += v;
    }
    EXPECT_NEAR(sum / count, 0.5, 0.06) << "heights s / density are uniform in 0..1";
  }
}

TEST_F(FixedSeed, TriggerFiresAllSixParticlesAtFullHeight) {
  auto rig = MakeEngine<spectra::ParticleEngine>();
  const spectra::EngineParameters p = Parameters(60.0f, 0.0f, 0.0f, 0.5f);
  RenderEngine(rig->engine, p, 1200, 1000);
  const Rendered r = RenderEngine(rig->engine, p, 1200, 0);
  EXPECT_NEAR(r.aux[0], 6.0f, 1e-4f);
  EXPECT_EQ(CountImpulses(std::vector<float>(r.aux.begin() + 1, r.aux.end())), 0u)
      << "timbre 0: about one impulse per 200,000 samples per particle";
  EXPECT_GT(MaxAbs(r.out), 1e-3);
}

TEST_F(FixedSeed, ParticlesRingAtTheNoteWithoutSpreadAndScatterWithIt) {
  const float note = 72.0f;
  const double f = spectra::NoteFrequency(note);
  auto rig = MakeEngine<spectra::ParticleEngine>();
  const Rendered narrow = RenderEngine(rig->engine, Parameters(note, 0.0f, 0.8f, 0.8f), 48000);
  EXPECT_NEAR(Cents(PeakFrequency(narrow.out, f, 1.0, 2400), f), 0.0, 5.0);
  EXPECT_NEAR(SpectralCentre(narrow.out, 30.0, 135.0, 2400), note, 1.5);
  // Spread: energy moves away from the note; its share within a semitone falls.
  auto share = [&](const std::vector<float>& x) {
    const std::vector<double> w = Windowed(x, 2400, x.size());
    double near = 0.0, total = 0.0;
    for (double n = 20.0; n < 130.0; n += 0.25) {
      const double a = WindowedAmplitude(w, spectra::NoteFrequency(static_cast<float>(n)));
      const double p = a * a * spectra::NoteFrequency(static_cast<float>(n));
      total += p;
      if (std::fabs(n - note) <= 1.0) near += p;
    }
    return near / total;
  };
  auto spread = MakeEngine<spectra::ParticleEngine>();
  const Rendered wide = RenderEngine(spread->engine, Parameters(note, 1.0f, 0.8f, 0.8f), 48000);
  EXPECT_GT(share(narrow.out), 0.5);
  EXPECT_LT(share(wide.out), 0.5 * share(narrow.out));
}

TEST_F(FixedSeed, DiffuserLengthensTheTailBelowTheMiddleOfMorph) {
  auto tail = [](float morph) {
    auto rig = MakeEngine<spectra::ParticleEngine>();
    const spectra::EngineParameters p = Parameters(60.0f, 0.0f, 0.0f, morph);
    RenderEngine(rig->engine, p, 1200, 1000);
    const Rendered r = RenderEngine(rig->engine, p, 24000, 0);
    return Rms(r.out, 4800, 9600) / Rms(r.out, 0, 2400);
  };
  // morph 0.5: q 1.5 and no diffusion, the ring dies at once; morph 0: amount 0.8, rt 0.75.
  EXPECT_LT(tail(0.5f), 1e-3);
  EXPECT_GT(tail(0.0f), 0.02);
}

TEST_F(FixedSeed, SelectionClearsTheDiffuser) {
  // Two engines with the same draws ring after one trigger; selecting one again (Reset) clears
  // its diffuser, and only the other keeps the reverberant tail.
  const spectra::EngineParameters p = Parameters(60.0f, 0.0f, 0.0f, 0.0f);
  auto a = MakeEngine<spectra::ParticleEngine>();
  auto b = MakeEngine<spectra::ParticleEngine>();
  for (auto* rig : {a.get(), b.get()}) {
    dspkit::Random::rng_state_ = 9;
    RenderEngine(rig->engine, p, 1200, 1000);
    RenderEngine(rig->engine, p, 4800, 0);
  }
  b->engine.Reset();
  dspkit::Random::rng_state_ = 10;
  const Rendered kept = RenderEngine(a->engine, p, 2400, 100000);
  dspkit::Random::rng_state_ = 10;
  const Rendered cleared = RenderEngine(b->engine, p, 2400, 100000);
  EXPECT_GT(Rms(kept.out), 1e-3);
  EXPECT_LT(Rms(cleared.out, 600), 0.01 * Rms(kept.out, 600));
}

// ---------------------------------------------------------------------------------------------
// Extremes

template <typename E>
void ExpectFiniteAtExtremes(const char* name) {
  auto rig = MakeEngine<E>();
  size_t n = 0;
  for (float note : {-119.0f, 0.0f, 60.0f, 120.0f}) {
    for (float h : {0.0f, 1.0f}) {
      for (float t : {0.0f, 1.0f}) {
        for (float m : {0.0f, 1.0f}) {
          const Rendered r =
              RenderEngine(rig->engine, Parameters(note, h, t, m), 1200, (n++ % 2 == 0) ? 3 : -1);
          ASSERT_TRUE(AllFinite(r.out) && AllFinite(r.aux)) << name << " note " << note << h << t << m;
        }
      }
    }
  }
  const Rendered a = RenderEngine(rig->engine, Parameters(60.0f, 0.5f, 0.5f, 0.5f), 240, -1, 1);
  const Rendered b = RenderEngine(rig->engine, Parameters(60.0f, 0.5f, 0.5f, 0.5f), 240, -1, 24);
  EXPECT_TRUE(AllFinite(a.out) && AllFinite(b.out) && AllFinite(a.aux) && AllFinite(b.aux)) << name;
}

TEST_F(FixedSeed, NoiseAndParticleEnginesStayFiniteAtExtremeControls) {
  // Both pass their main output through the voice's limiter, so only finiteness is required.
  ExpectFiniteAtExtremes<spectra::NoiseEngine>("noise");
  ExpectFiniteAtExtremes<spectra::ParticleEngine>("particle");
}

}  // namespace
