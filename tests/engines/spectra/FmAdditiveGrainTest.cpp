// Two-operator FM, additive and grain engines measured on their outputs: pitch, the spectrum
// each control moves, the aux output, and finite output at the control extremes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "EngineRender.h"
#include "engines/spectra/AdditiveEngine.h"
#include "engines/spectra/FmEngine.h"
#include "engines/spectra/GrainEngine.h"

namespace {

using namespace spectra_test;

// Share of the power at the harmonics of f (k f, k = 1..n) against the power half-way between.
double HarmonicShareOf(const std::vector<float>& x, double f, int n, size_t begin) {
  const std::vector<double> w = Windowed(x, begin, x.size());
  double on = 0.0, off = 0.0;
  for (int k = 1; k <= n; ++k) {
    const double a = WindowedAmplitude(w, f * k);
    const double b = WindowedAmplitude(w, f * (k + 0.5));
    on += a * a;
    off += b * b;
  }
  return on / (on + off);
}


// ---------------------------------------------------------------------------------------------
// Two-operator FM

TEST(FMEngine, WithoutModulationTheCarrierIsAPureSineAndAuxAnOctaveBelow) {
  for (float note : {36.0f, 60.0f, 81.0f}) {
    auto rig = MakeEngine<spectra::FMEngine>();
    const Rendered r = RenderEngine(rig->engine, Parameters(note, 0.3f, 0.0f, 0.8f), 24000);
    const double f = spectra::NoteFrequency(note);
    EXPECT_NEAR(Cents(PeakFrequency(r.out, f, 1.0, 4800), f), 0.0, 1.0) << note;
    EXPECT_NEAR(Cents(PeakFrequency(r.aux, f / 2, 1.0, 4800), f / 2), 0.0, 1.0) << note;
    EXPECT_NEAR(Amplitude(r.out, f, 4800), 1.0, 0.02) << note;
    EXPECT_NEAR(Amplitude(r.aux, f / 2, 4800), 1.0, 0.02) << note;
    // Pure: the second and third harmonics are far down.
    EXPECT_LT(Amplitude(r.out, 2 * f, 4800), 0.002) << note;
    EXPECT_LT(Amplitude(r.out, 3 * f, 4800), 0.002) << note;
  }
}

TEST(FMEngine, TimbreRaisesBesselSidebandsAtTheQuantisedRatio) {
  const float note = 48.0f;
  const double f = spectra::NoteFrequency(note);
  // harmonics 43/128 reads the run of 6 semitones: the modulator sits at sqrt 2 times f.
  const double fm = f * std::sqrt(2.0);
  for (float timbre : {0.0f, 0.1f, 0.2f, 0.3f, 0.4f}) {
    auto rig = MakeEngine<spectra::FMEngine>();
    const Rendered r = RenderEngine(rig->engine, Parameters(note, 43.0f / 128.0f, timbre, 0.5f), 48000);
    // Phase modulation index: 2 timbre^2 cycles.
    const double beta = 2.0 * kPi * 2.0 * timbre * timbre;
    EXPECT_NEAR(Amplitude(r.out, f, 4800), std::fabs(std::cyl_bessel_j(0.0, beta)), 0.02) << timbre;
    EXPECT_NEAR(Amplitude(r.out, f + fm, 4800), std::fabs(std::cyl_bessel_j(1.0, beta)), 0.02) << timbre;
    EXPECT_NEAR(Amplitude(r.out, fm - f, 4800), std::fabs(std::cyl_bessel_j(1.0, beta)), 0.02) << timbre;
    EXPECT_NEAR(Amplitude(r.out, 2 * fm + f, 4800), std::fabs(std::cyl_bessel_j(2.0, beta)), 0.02) << timbre;
  }
}

TEST(FMEngine, HarmonicsPicksHarmonicOrInharmonicRatios) {
  const float note = 48.0f;
  const double f = spectra::NoteFrequency(note);
  auto render = [&](float harmonics) {
    auto rig = MakeEngine<spectra::FMEngine>();
    return RenderEngine(rig->engine, Parameters(note, harmonics, 0.4f, 0.5f), 24000).out;
  };
  const double between = f * (1.0 + std::sqrt(2.0));
  // Runs at 29-31 (ratio 1) and 60-62 (ratio 2) keep every component on a harmonic of the note.
  for (float harmonics : {30.0f / 128.0f, 61.0f / 128.0f}) {
    const std::vector<float> x = render(harmonics);
    EXPECT_GT(HarmonicShareOf(x, f, 12, 4800), 0.999) << harmonics;
    EXPECT_LT(Amplitude(x, between, 4800), 0.005) << harmonics;
  }
  // The run at 42-44 is ratio sqrt 2: a sideband at f (1 + sqrt 2) falls between the harmonics.
  EXPECT_GT(Amplitude(render(43.0f / 128.0f), between, 4800), 0.1);
}

TEST(FMEngine, MorphFeedbackActsOnlyThroughTheModulator) {
  const float note = 48.0f;
  const double f = spectra::NoteFrequency(note);
  auto render = [&](float timbre, float morph) {
    auto rig = MakeEngine<spectra::FMEngine>();
    return RenderEngine(rig->engine, Parameters(note, 30.0f / 128.0f, timbre, morph), 24000);
  };
  // No modulation depth: feedback has nothing to act on.
  EXPECT_EQ(render(0.0f, 0.0f).out, render(0.0f, 1.0f).out);
  // With depth, feedback either way brightens the sound and keeps the pitch.
  const double centre = SpectralCentre(render(0.5f, 0.5f).out, 20.0, 130.0, 2400);
  for (float morph : {0.0f, 1.0f}) {
    const Rendered r = render(0.5f, morph);
    EXPECT_GT(SpectralCentre(r.out, 20.0, 130.0, 2400), centre + 3.0) << morph;
    EXPECT_NEAR(Cents(PeakFrequency(r.out, f, 1.0, 4800), f), 0.0, 1.0) << morph;
  }
}

TEST(FMEngine, HighModulatorNotesAreTamedToNoModulation) {
  // Note 120 with the ratio at +36 semitones puts the modulator at note 132: depth 0.
  auto a = MakeEngine<spectra::FMEngine>();
  auto b = MakeEngine<spectra::FMEngine>();
  EXPECT_EQ(RenderEngine(a->engine, Parameters(120.0f, 1.0f, 1.0f, 0.5f), 2400).out,
            RenderEngine(b->engine, Parameters(120.0f, 1.0f, 0.0f, 0.5f), 2400).out);
}

TEST(FMEngine, ParametersGlideAcrossABlockInsteadOfJumping) {
  auto rig = MakeEngine<spectra::FMEngine>();
  RenderEngine(rig->engine, Parameters(48.0f, 0.5f, 0.0f, 0.5f), 4800);
  // A jump of the note by two octaves: within the next block the period shortens gradually.
  const Rendered r = RenderEngine(rig->engine, Parameters(72.0f, 0.5f, 0.0f, 0.5f), 4800);
  double largestStep = 0.0;
  for (size_t i = 1; i < r.out.size(); ++i) {
    largestStep = std::max(largestStep, static_cast<double>(std::fabs(r.out[i] - r.out[i - 1])));
  }
  const double f = spectra::NoteFrequency(72.0f);
  EXPECT_LT(largestStep, 2.0 * 3.1416 * f * 1.05) << "no discontinuity at the change";
  EXPECT_NEAR(Cents(PeakFrequency(r.out, f, 1.0, 1200), f), 0.0, 1.0);
}

// ---------------------------------------------------------------------------------------------
// Additive

// Amplitude of harmonic k (1-based) of f in x[begin, end).
std::vector<double> HarmonicAmplitudes(const std::vector<float>& x, double f, int count,
                                       size_t begin) {
  std::vector<double> a;
  const std::vector<double> w = Windowed(x, begin, x.size());
  for (int k = 1; k <= count; ++k) a.push_back(WindowedAmplitude(w, f * k));
  return a;
}

double HarmonicCentroid(const std::vector<double>& a) {
  double weighted = 0.0, total = 0.0;
  for (size_t k = 0; k < a.size(); ++k) {
    weighted += a[k] * a[k] * static_cast<double>(k + 1);
    total += a[k] * a[k];
  }
  return weighted / total;
}

TEST(AdditiveEngine, NarrowPeakAtTimbreZeroPlaysTheFundamental) {
  auto rig = MakeEngine<spectra::AdditiveEngine>();
  const float note = 57.0f;
  const Rendered r = RenderEngine(rig->engine, Parameters(note, 0.0f, 0.0f, 1.0f), 96000);
  const double f = spectra::NoteFrequency(note);
  EXPECT_NEAR(Cents(PeakFrequency(r.out, f, 1.0, 48000), f), 0.0, 1.0);
  EXPECT_NEAR(Cents(PeakFrequency(r.aux, f, 1.0, 48000), f), 0.0, 1.0);
  const std::vector<double> a = HarmonicAmplitudes(r.out, f, 24, 48000);
  EXPECT_GT(a[0], 0.5);
  for (int k = 2; k < 24; ++k) EXPECT_LT(a[k], 0.05 * a[0]) << "harmonic " << k + 1;
}

TEST(AdditiveEngine, TimbreMovesThePeakUpThePartials) {
  const float note = 45.0f;
  const double f = spectra::NoteFrequency(note);
  double previousMain = 0.0, previousAux = 0.0;
  for (float timbre : {0.1f, 0.4f, 0.7f, 1.0f}) {
    auto rig = MakeEngine<spectra::AdditiveEngine>();
    const Rendered r = RenderEngine(rig->engine, Parameters(note, 0.0f, timbre, 0.8f), 96000);
    const double main = HarmonicCentroid(HarmonicAmplitudes(r.out, f, 24, 48000));
    const double aux = HarmonicCentroid(HarmonicAmplitudes(r.aux, f, 12, 48000));
    EXPECT_GT(main, previousMain + 2.0) << timbre;
    EXPECT_GT(aux, previousAux + 0.5) << timbre;
    previousMain = main;
    previousAux = aux;
  }
  EXPECT_GT(previousMain, 20.0) << "timbre 1 puts the peak at the top partial";
  EXPECT_GT(previousAux, 10.0) << "aux: the top partial is harmonic 12";
}

TEST(AdditiveEngine, AuxPartialsSitOnlyOnTheirHarmonics) {
  auto rig = MakeEngine<spectra::AdditiveEngine>();
  const float note = 45.0f;
  const double f = spectra::NoteFrequency(note);
  const Rendered r = RenderEngine(rig->engine, Parameters(note, 0.0f, 0.5f, 0.0f), 96000);
  const std::vector<double> a = HarmonicAmplitudes(r.aux, f, 13, 48000);
  for (int h : {1, 2, 3, 4, 6, 8, 10, 12}) EXPECT_GT(a[h - 1], 0.01) << "harmonic " << h;
  for (int h : {5, 7, 9, 11, 13}) EXPECT_LT(a[h - 1], 1e-3) << "harmonic " << h;
}

TEST(AdditiveEngine, MorphNarrowsThePeak) {
  const float note = 40.0f;
  const double f = spectra::NoteFrequency(note);
  auto countAudible = [&](float morph) {
    auto rig = MakeEngine<spectra::AdditiveEngine>();
    const Rendered r = RenderEngine(rig->engine, Parameters(note, 0.0f, 0.5f, morph), 96000);
    const std::vector<double> a = HarmonicAmplitudes(r.out, f, 24, 48000);
    const double peak = *std::max_element(a.begin(), a.end());
    return std::count_if(a.begin(), a.end(), [&](double v) { return v > 0.1 * peak; });
  };
  EXPECT_GE(countAudible(0.0f), 20);
  EXPECT_LE(countAudible(1.0f), 3);
}

TEST(AdditiveEngine, HarmonicsAboveHalfTheRateAreLeftOut) {
  // f0 near 0.0875: harmonics 6 and up would alias; timbre 1 puts all weight up there.
  auto rig = MakeEngine<spectra::AdditiveEngine>();
  const float note = 108.0f;
  const double f = spectra::NoteFrequency(note);
  const Rendered r = RenderEngine(rig->engine, Parameters(note, 0.0f, 1.0f, 0.6f), 48000);
  for (int h = 6; h <= 11; ++h) {
    const double alias = std::fabs(h * f - std::round(h * f));
    EXPECT_LT(Amplitude(r.out, alias, 24000), 1e-4) << "harmonic " << h;
  }
}

TEST(AdditiveEngine, PartialAmplitudesAreNormalisedToAConstantTotal) {
  // A low note keeps the fade towards half the rate below 3 %. (At morph 1 the peak is narrower
  // than the partial spacing and can fall silent between two partials.)
  const float note = 21.0f;
  const double f = spectra::NoteFrequency(note);
  for (float timbre : {0.0f, 0.5f, 1.0f}) {
    for (float morph : {0.0f, 0.5f, 0.8f}) {
      for (float harmonics : {0.0f, 0.7f}) {
        auto rig = MakeEngine<spectra::AdditiveEngine>();
        const Rendered r = RenderEngine(rig->engine, Parameters(note, harmonics, timbre, morph), 72000);
        double main = 0.0, aux = 0.0;
        for (double a : HarmonicAmplitudes(r.out, f, 24, 24000)) main += a;
        for (double a : HarmonicAmplitudes(r.aux, f, 12, 24000)) aux += a;
        EXPECT_NEAR(main, 0.985, 0.02) << timbre << " " << morph << " " << harmonics;
        EXPECT_NEAR(aux, 0.995, 0.02) << timbre << " " << morph << " " << harmonics;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Grain

TEST(GrainEngine, BothOutputsArePeriodicAtTheNote) {
  for (float note : {36.0f, 48.0f, 60.0f}) {
    auto rig = MakeEngine<spectra::GrainEngine>();
    const Rendered r = RenderEngine(rig->engine, Parameters(note, 0.3f, 0.5f, 0.5f), 24000);
    const double f = spectra::NoteFrequency(note);
    EXPECT_GT(HarmonicShareOf(r.out, f, 30, 4800), 0.99) << note;
    EXPECT_GT(HarmonicShareOf(r.aux, f, 30, 4800), 0.99) << note;
  }
}

TEST(GrainEngine, TimbreSweepsTheFormants) {
  for (float timbre : {0.2f, 0.5f, 0.8f}) {
    // Main: formant at note 24 + 84 timbre (harmonics 0.5: both grainlets there).
    auto rig = MakeEngine<spectra::GrainEngine>();
    const Rendered r = RenderEngine(rig->engine, Parameters(36.0f, 0.5f, timbre, 0.5f), 24000);
    EXPECT_NEAR(SpectralCentre(r.out, 20.0, 135.0, 4096), 24.0 + 84.0 * timbre, 3.0) << timbre;
    // Aux: the Z oscillator's formant at the note + 96 timbre (shape above 2/3: a plain window).
    auto z = MakeEngine<spectra::GrainEngine>();
    const Rendered rz = RenderEngine(z->engine, Parameters(36.0f, 0.5f, timbre, 0.9f), 24000);
    EXPECT_NEAR(SpectralCentre(rz.aux, 20.0, 135.0, 4096), 36.0 + 96.0 * timbre, 5.5) << timbre;
  }
  // Harmonics moves the second formant: two octaves down at 0, two up at 1.
  auto low = MakeEngine<spectra::GrainEngine>();
  auto high = MakeEngine<spectra::GrainEngine>();
  const double lowCentre =
      SpectralCentre(RenderEngine(low->engine, Parameters(36.0f, 0.0f, 0.5f, 0.5f), 24000).out, 20.0, 135.0, 4096);
  const double highCentre =
      SpectralCentre(RenderEngine(high->engine, Parameters(36.0f, 1.0f, 0.5f, 0.5f), 24000).out, 20.0, 135.0, 4096);
  EXPECT_GT(highCentre, lowCentre + 12.0);
}

TEST(GrainEngine, HighNotesHoldTheCarrierAtAnEighthOfTheRate) {
  auto rig = MakeEngine<spectra::GrainEngine>();
  const Rendered r = RenderEngine(rig->engine, Parameters(120.0f, 0.5f, 0.5f, 0.5f), 24000);
  EXPECT_GT(HarmonicShareOf(r.out, 0.125, 3, 4800), 0.99);
  EXPECT_LT(Amplitude(r.out, spectra::NoteFrequency(120.0f), 4800), 1e-3);
}

TEST(GrainEngine, OutputsCarryNoDc) {
  for (float morph : {0.0f, 0.5f, 1.0f}) {
    for (float harmonics : {0.0f, 0.5f, 1.0f}) {
      auto rig = MakeEngine<spectra::GrainEngine>();
      const Rendered r = RenderEngine(rig->engine, Parameters(48.0f, harmonics, 0.4f, morph), 48000);
      const double scale = std::max(Rms(r.out, 24000), 1e-3);
      EXPECT_LT(std::fabs(Mean(r.out, 24000)), 0.02 * scale + 1e-4) << morph << " " << harmonics;
      EXPECT_LT(std::fabs(Mean(r.aux, 24000)), 0.02 * std::max(Rms(r.aux, 24000), 1e-3) + 1e-4)
          << morph << " " << harmonics;
    }
  }
}

TEST(GrainletOscillator, HarmonicsAtTheMiddleMakesBothFormantsEqual) {
  // Ratio 1 and no bleed: the main output is the high-passed sum of two identical grainlets,
  // so it scales exactly like one grainlet at double level.
  spectra::GrainletOscillator a;
  a.Init();
  std::vector<float> one(2400);
  const float f0 = spectra::NoteFrequency(48.0f);
  const float f1 = spectra::NoteFrequency(24.0f + 84.0f * 0.5f);
  for (size_t i = 0; i < one.size(); i += 12) a.Render(f0, f1, 0.5f, 0.0f, &one[i], 12);
  EXPECT_GT(Rms(one, 1200), 0.05);
  // Shape 0 rests the grain after a sixteenth of the period: mostly silence between grains.
  spectra::GrainletOscillator b;
  b.Init();
  std::vector<float> shape0(9600);
  for (size_t i = 0; i < shape0.size(); i += 12) b.Render(f0, f1, 0.0f, 0.0f, &shape0[i], 12);
  const size_t period = static_cast<size_t>(1.0 / f0);
  size_t quiet = 0;
  for (size_t i = 4800; i < 4800 + period; ++i) quiet += std::fabs(shape0[i]) < 1e-3f ? 1 : 0;
  EXPECT_GT(quiet, period * 3 / 4);
}

// ---------------------------------------------------------------------------------------------
// Extremes

template <typename E>
void ExpectFiniteAtExtremes(const char* name, double bound) {
  auto rig = MakeEngine<E>();
  size_t n = 0;
  for (float note : {-119.0f, 0.0f, 60.0f, 120.0f}) {
    for (float h : {0.0f, 1.0f}) {
      for (float t : {0.0f, 1.0f}) {
        for (float m : {0.0f, 1.0f}) {
          const Rendered r =
              RenderEngine(rig->engine, Parameters(note, h, t, m), 600, (n++ % 3 == 0) ? 2 : -1);
          ASSERT_TRUE(AllFinite(r.out) && AllFinite(r.aux)) << name << " note " << note;
          ASSERT_LT(MaxAbs(r.out), bound) << name << " note " << note << " " << h << t << m;
          ASSERT_LT(MaxAbs(r.aux), bound) << name << " note " << note << " " << h << t << m;
        }
      }
    }
  }
  // Block sizes 1 and 24 as well.
  const Rendered a = RenderEngine(rig->engine, Parameters(60.0f, 0.5f, 0.5f, 0.5f), 240, -1, 1);
  const Rendered b = RenderEngine(rig->engine, Parameters(60.0f, 0.5f, 0.5f, 0.5f), 240, -1, 24);
  EXPECT_TRUE(AllFinite(a.out) && AllFinite(b.out) && AllFinite(a.aux) && AllFinite(b.aux)) << name;
}

TEST(FmAdditiveGrainEngines, StayFiniteAndBoundedAtExtremeControls) {
  ExpectFiniteAtExtremes<spectra::FMEngine>("fm", 1.5);
  ExpectFiniteAtExtremes<spectra::AdditiveEngine>("additive", 4.0);
  ExpectFiniteAtExtremes<spectra::GrainEngine>("grain", 4.0);
}

}  // namespace
