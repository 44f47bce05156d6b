// Bass drum, snare drum and hi-hat engines measured on their outputs: silence until a trigger,
// pitch and pitch envelopes, decay times following MORPH, tone and snappiness, the sustained
// form without a trigger, and the voice leaving self-enveloped engines out of its gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "EngineRender.h"
#include "engines/dspkit/Random.h"
#include "engines/spectra/BassDrumEngine.h"
#include "engines/spectra/HiHatEngine.h"
#include "engines/spectra/SnareDrumEngine.h"
#include "engines/spectra/Voice.h"

namespace {

using namespace spectra_test;

class Drums : public ::testing::Test {
 protected:
  void SetUp() override { dspkit::Random::rng_state_ = 2024; }
};

// Renders a hit: 600 idle samples (trigger patched, low), then a trigger block and `samples`
// more samples; returns everything from the trigger block on.
template <typename E>
Rendered Hit(const spectra::EngineParameters& p, size_t samples, uint32_t seed = 2024) {
  auto rig = MakeEngine<E>();
  dspkit::Random::rng_state_ = seed;
  RenderEngine(rig->engine, p, 600, 100000);
  return RenderEngine(rig->engine, p, samples, 0);
}

template <typename E>
void ExpectSilentUntilTriggered(const char* name) {
  auto rig = MakeEngine<E>();
  const spectra::EngineParameters p = Parameters(48.0f, 0.5f, 0.5f, 0.5f);
  const Rendered idle = RenderEngine(rig->engine, p, 4800, 100000);
  for (size_t i = 0; i < idle.out.size(); ++i) {
    ASSERT_EQ(idle.out[i], 0.0f) << name << " sample " << i;
    ASSERT_EQ(idle.aux[i], 0.0f) << name << " sample " << i;
  }
  const Rendered hit = RenderEngine(rig->engine, p, 4800, 0);
  EXPECT_GT(Rms(hit.out, 0, 2400), 0.02) << name;
  EXPECT_GT(Rms(hit.aux, 0, 2400), 0.02) << name;
}

TEST_F(Drums, AreSilentUntilTriggeredThenSoundOnBothOutputs) {
  ExpectSilentUntilTriggered<spectra::BassDrumEngine>("bass drum");
  ExpectSilentUntilTriggered<spectra::SnareDrumEngine>("snare drum");
  ExpectSilentUntilTriggered<spectra::HiHatEngine>("hi-hat");
}

// ---------------------------------------------------------------------------------------------
// Bass drum

TEST_F(Drums, BassDrumRingsAtTheNoteOnBothModels) {
  for (float note : {36.0f, 43.0f, 50.0f}) {
    const double f = spectra::NoteFrequency(note);
    const Rendered r = Hit<spectra::BassDrumEngine>(Parameters(note, 0.0f, 0.5f, 0.7f), 12000);
    EXPECT_NEAR(Cents(PeakFrequency(r.out, f, 2.0, 1200), f), 0.0, 10.0) << note;
    EXPECT_NEAR(Cents(PeakFrequency(r.aux, f, 2.0, 1200), f), 0.0, 10.0) << note;
  }
}

TEST_F(Drums, BassDrumPitchEnvelopesFollowHarmonics) {
  // Zero crossings in 400-sample windows at note 60 (period about 190 samples).
  const float note = 60.0f;
  auto crossings = [](const std::vector<float>& x, size_t begin) {
    return CrossingRate(x, begin, begin + 400) * 400.0;
  };
  const Rendered plain = Hit<spectra::BassDrumEngine>(Parameters(note, 0.0f, 0.5f, 0.7f), 9600);
  // Analog: harmonics 0.25 gives full attack FM during the 288-sample FM pulse (up to 2.7 f).
  const Rendered attack = Hit<spectra::BassDrumEngine>(Parameters(note, 0.25f, 0.5f, 0.7f), 9600);
  EXPECT_GT(crossings(attack.out, 0), 1.75 * crossings(plain.out, 0));
  EXPECT_NEAR(crossings(attack.out, 4000), crossings(plain.out, 4000), 1.0) << "then back at the note";
  // Synthetic: harmonics 0.5 gives the full FM envelope (up to 4.5 f, decaying over about 400
  // samples) once the 62-sample phase hold is over.
  const Rendered sweep = Hit<spectra::BassDrumEngine>(Parameters(note, 0.5f, 0.5f, 0.7f), 9600);
  EXPECT_GT(crossings(sweep.aux, 62), 2.5 * crossings(plain.aux, 62));
  EXPECT_NEAR(crossings(sweep.aux, 4000), crossings(plain.aux, 4000), 1.0);
}

TEST_F(Drums, BassDrumDecayLengthensWithMorph) {
  size_t previousMain = 0, previousAux = 0;
  for (float morph : {0.3f, 0.6f, 0.9f}) {
    const Rendered r = Hit<spectra::BassDrumEngine>(Parameters(40.0f, 0.0f, 0.5f, morph), 96000);
    const size_t main = DecayTime(r.out, 0.1);
    const size_t aux = DecayTime(r.aux, 0.1);
    EXPECT_GT(main, previousMain * 3 / 2) << morph;
    EXPECT_GT(aux, previousAux * 3 / 2) << morph;
    previousMain = main;
    previousAux = aux;
  }
}

TEST_F(Drums, BassDrumSustainsASteadyToneWithoutATrigger) {
  const float note = 40.0f;
  const double f = spectra::NoteFrequency(note);
  auto steady = [&](float morph, float accent) {
    auto rig = MakeEngine<spectra::BassDrumEngine>();
    return RenderEngine(rig->engine, Parameters(note, 0.0f, 0.5f, morph, accent), 48000);
  };
  const Rendered loud = steady(0.8f, 0.8f);
  EXPECT_NEAR(Cents(PeakFrequency(loud.out, f, 1.0, 4800), f), 0.0, 1.0);
  EXPECT_NEAR(Rms(loud.out, 4800, 24000), Rms(loud.out, 24000), 0.01 * Rms(loud.out, 24000));
  EXPECT_NEAR(Rms(loud.aux, 4800, 24000), Rms(loud.aux, 24000), 0.03 * Rms(loud.aux, 24000));
  // Level follows accent x decay (through a gentle overdrive on main).
  const Rendered half = steady(0.4f, 0.8f);
  EXPECT_NEAR(Rms(loud.out, 4800) / Rms(half.out, 4800), 2.0, 0.35);
  EXPECT_LT(Rms(steady(0.8f, 0.4f).out, 4800), 0.75 * Rms(loud.out, 4800));
  const Rendered silent = steady(0.0f, 0.8f);
  EXPECT_LT(MaxAbs(std::vector<float>(silent.out.begin() + 4800, silent.out.end())), 1e-6);
  EXPECT_LT(MaxAbs(std::vector<float>(silent.aux.begin() + 4800, silent.aux.end())), 1e-6);
}

// ---------------------------------------------------------------------------------------------
// Snare drum

TEST_F(Drums, SnareShellModesFollowTone) {
  const float note = 50.0f;
  const double f = spectra::NoteFrequency(note);
  // No snappiness: the analog output is the shell alone.
  const Rendered low = Hit<spectra::SnareDrumEngine>(Parameters(note, 0.0f, 0.3f, 0.8f), 9600);
  EXPECT_NEAR(Cents(PeakFrequency(low.out, f, 1.0, 600), f), 0.0, 10.0);
  const double fundamental = Amplitude(low.out, f, 600);
  EXPECT_GT(Amplitude(low.out, 2.0 * f, 600), 0.1 * fundamental);
  EXPECT_LT(Amplitude(low.out, 3.18 * f, 600), 0.01 * fundamental) << "below 2/3 only two modes";
  const Rendered high = Hit<spectra::SnareDrumEngine>(Parameters(note, 0.0f, 1.0f, 0.8f), 9600);
  for (double ratio : {3.18, 4.16, 5.62}) {
    EXPECT_GT(Amplitude(high.out, ratio * f, 600), 0.05 * Amplitude(high.out, f, 600)) << ratio;
  }
}

TEST_F(Drums, SnappinessTradesTheShellForNoise) {
  const spectra::EngineParameters shellOnly = Parameters(50.0f, 0.04f, 0.5f, 0.5f);
  // Snappiness 0: no noise on main, whatever the random draws.
  EXPECT_EQ(Hit<spectra::SnareDrumEngine>(shellOnly, 4800, 1).out,
            Hit<spectra::SnareDrumEngine>(shellOnly, 4800, 2).out);
  // Snappiness at 0.96 and above: no shell, so the tone control no longer matters on main.
  EXPECT_EQ(Hit<spectra::SnareDrumEngine>(Parameters(50.0f, 0.97f, 0.1f, 0.5f), 4800, 3).out,
            Hit<spectra::SnareDrumEngine>(Parameters(50.0f, 0.97f, 0.9f, 0.5f), 4800, 3).out);
  EXPECT_NE(Hit<spectra::SnareDrumEngine>(Parameters(50.0f, 0.97f, 0.5f, 0.5f), 4800, 1).out,
            Hit<spectra::SnareDrumEngine>(Parameters(50.0f, 0.97f, 0.5f, 0.5f), 4800, 2).out);
  // The synthetic snare likewise: drum alone at 0, noise alone at 1 (centre far above the note).
  const Rendered drum = Hit<spectra::SnareDrumEngine>(Parameters(50.0f, 0.0f, 0.0f, 0.5f), 9600);
  const Rendered noise = Hit<spectra::SnareDrumEngine>(Parameters(50.0f, 1.0f, 0.0f, 0.5f), 9600);
  EXPECT_NEAR(SpectralCentre(drum.aux, 20.0, 135.0, 0, 4096), 50.0, 8.0);
  EXPECT_GT(SpectralCentre(noise.aux, 20.0, 135.0, 0, 4096), 90.0);
}

TEST_F(Drums, SyntheticSnareHoldsItsNoiseBeforeDecaying) {
  // Noise alone (harmonics 1). The hold lasts 0.04 + 0.03 decay seconds: 1920 samples at morph
  // 0, 3360 at morph 1.
  auto levels = [](float morph) {
    const Rendered r = Hit<spectra::SnareDrumEngine>(Parameters(50.0f, 1.0f, 0.0f, morph), 4800);
    return Rms(r.aux, 2700, 3300) / Rms(r.aux, 1200, 1800);
  };
  EXPECT_LT(levels(0.0f), 0.6);
  EXPECT_NEAR(levels(1.0f), 1.0, 0.1);
}

TEST_F(Drums, SnareDecayLengthensWithMorph) {
  size_t previousMain = 0, previousAux = 0;
  for (float morph : {0.2f, 0.5f, 0.8f}) {
    const Rendered r = Hit<spectra::SnareDrumEngine>(Parameters(50.0f, 0.5f, 0.5f, morph), 48000);
    const size_t main = DecayTime(r.out, 0.1);
    const size_t aux = DecayTime(r.aux, 0.1);
    EXPECT_GT(main, previousMain * 5 / 4) << morph;
    EXPECT_GT(aux, previousAux * 5 / 4) << morph;
    previousMain = main;
    previousAux = aux;
  }
}

TEST_F(Drums, SnareSustainsWithoutATrigger) {
  auto steady = [](float morph) {
    auto rig = MakeEngine<spectra::SnareDrumEngine>();
    return RenderEngine(rig->engine, Parameters(50.0f, 0.3f, 0.5f, morph), 24000);
  };
  const Rendered r = steady(0.7f);
  EXPECT_NEAR(Rms(r.out, 2400, 12000), Rms(r.out, 12000), 0.05 * Rms(r.out, 12000));
  EXPECT_NEAR(Rms(r.aux, 2400, 12000), Rms(r.aux, 12000), 0.05 * Rms(r.aux, 12000));
  EXPECT_GT(Rms(r.out, 2400), 0.01);
  const Rendered silent = steady(0.0f);
  EXPECT_LT(Rms(silent.out, 2400), 1e-6);
  EXPECT_LT(Rms(silent.aux, 2400), 1e-6);
}

// ---------------------------------------------------------------------------------------------
// Hi-hat

TEST_F(Drums, HiHatDecayLengthensWithMorph) {
  size_t previousMain = 0, previousAux = 0;
  for (float morph : {0.2f, 0.5f, 0.8f}) {
    const Rendered r = Hit<spectra::HiHatEngine>(Parameters(60.0f, 0.2f, 0.5f, morph), 96000);
    const size_t main = DecayTime(r.out, 0.1);
    const size_t aux = DecayTime(r.aux, 0.1);
    EXPECT_GT(main, previousMain * 3 / 2) << morph;
    EXPECT_GT(aux, previousAux * 3 / 2) << morph;
    previousMain = main;
    previousAux = aux;
  }
}

TEST_F(Drums, HiHatToneRaisesTheSpectralCentre) {
  auto centres = [](float timbre) {
    const Rendered r = Hit<spectra::HiHatEngine>(Parameters(48.0f, 0.0f, timbre, 0.8f), 12288);
    return std::make_pair(SpectralCentre(r.out, 20.0, 135.0, 0, 12288),
                          SpectralCentre(r.aux, 20.0, 135.0, 0, 12288));
  };
  // The colouration filter's cutoff rises six octaves over the control (capped at a third of
  // the rate); the resonant main band follows it closely.
  double previous = 0.0;
  for (float timbre : {0.4f, 0.7f, 1.0f}) {
    const double main = centres(timbre).first;
    EXPECT_GT(main, previous + 8.0) << timbre;
    previous = main;
  }
  const auto low = centres(0.0f);
  const auto middle = centres(0.5f);
  const auto high = centres(1.0f);
  EXPECT_GT(middle.second, low.second + 5.0);
  EXPECT_GT(high.second, middle.second + 5.0);
}

TEST_F(Drums, HiHatNoisinessBringsInClockedNoise) {
  const spectra::EngineParameters metallic = Parameters(60.0f, 0.0f, 0.5f, 0.5f);
  const Rendered a = Hit<spectra::HiHatEngine>(metallic, 4800, 1);
  const Rendered b = Hit<spectra::HiHatEngine>(metallic, 4800, 2);
  EXPECT_EQ(a.out, b.out) << "harmonics 0: no noise at all";
  EXPECT_EQ(a.aux, b.aux);
  const spectra::EngineParameters noisy = Parameters(60.0f, 1.0f, 0.5f, 0.5f);
  const Rendered c = Hit<spectra::HiHatEngine>(noisy, 4800, 1);
  const Rendered d = Hit<spectra::HiHatEngine>(noisy, 4800, 2);
  EXPECT_NE(c.out, d.out);
  // harmonics 1: the metallic source is replaced entirely, so the note only sets the clock.
  const Rendered e = Hit<spectra::HiHatEngine>(Parameters(61.0f, 1.0f, 0.5f, 0.5f), 4800, 1);
  EXPECT_NE(c.out, e.out);
}

TEST_F(Drums, HiHatAuxEnvelopeSwitchesToItsFasterSecondStage) {
  // Two-stage envelope on aux: slow while above 0.5, then the faster cut. At morph 0.5 the
  // first stage loses 0.027 % per sample and the second 0.088 %.
  const Rendered r = Hit<spectra::HiHatEngine>(Parameters(60.0f, 0.0f, 0.5f, 0.5f), 48000);
  const std::vector<double> e = Envelope(r.aux, 1200);
  auto slope = [&](size_t a, size_t b) { return std::log(e[b] / e[a]) / static_cast<double>((b - a) * 1200); };
  const double first = slope(1, 3);     // 1200..3600 samples: above 0.5
  const double second = slope(6, 12);   // 7200..14400: below 0.5
  EXPECT_NEAR(first, -0.00027, 0.00006);
  EXPECT_NEAR(second, -0.00088, 0.0001);
  // The main output keeps a single rate.
  const std::vector<double> m = Envelope(r.out, 1200);
  const double mainFirst = std::log(m[3] / m[1]) / 2400.0;
  const double mainSecond = std::log(m[12] / m[6]) / 7200.0;
  EXPECT_NEAR(mainSecond / mainFirst, 1.0, 0.1);
}

TEST_F(Drums, HiHatSustainsWithoutATriggerAndCarriesNoDc) {
  auto steady = [](float morph) {
    auto rig = MakeEngine<spectra::HiHatEngine>();
    return RenderEngine(rig->engine, Parameters(60.0f, 0.2f, 0.5f, morph), 24000);
  };
  const Rendered r = steady(0.7f);
  EXPECT_NEAR(Rms(r.out, 2400, 12000), Rms(r.out, 12000), 0.05 * Rms(r.out, 12000));
  EXPECT_NEAR(Rms(r.aux, 2400, 12000), Rms(r.aux, 12000), 0.05 * Rms(r.aux, 12000));
  EXPECT_GT(Rms(r.out, 2400), 0.01);
  EXPECT_LT(std::fabs(Mean(r.out, 2400)), 0.02 * Rms(r.out, 2400)) << "the swing VCA's offset is removed";
  const Rendered silent = steady(0.0f);
  EXPECT_LT(Rms(silent.out, 2400), 1e-6);
  EXPECT_LT(Rms(silent.aux, 2400), 1e-6);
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
          for (float accent : {0.0f, 1.0f}) {
            const Rendered r = RenderEngine(rig->engine, Parameters(note, h, t, m, accent), 2400,
                                            (n++ % 2 == 0) ? 3 : -1);
            ASSERT_TRUE(AllFinite(r.out) && AllFinite(r.aux)) << name << " note " << note << h << t << m;
            ASSERT_LT(MaxAbs(r.out), 8.0) << name << " note " << note << " " << h << t << m << accent;
            ASSERT_LT(MaxAbs(r.aux), 8.0) << name << " note " << note << " " << h << t << m << accent;
          }
        }
      }
    }
  }
}

TEST_F(Drums, StayFiniteAndBoundedAtExtremeControls) {
  ExpectFiniteAtExtremes<spectra::BassDrumEngine>("bass drum");
  ExpectFiniteAtExtremes<spectra::SnareDrumEngine>("snare drum");
  ExpectFiniteAtExtremes<spectra::HiHatEngine>("hi-hat");
}

// ---------------------------------------------------------------------------------------------
// Through the voice

struct VoiceRig {
  alignas(16) unsigned char arena[32768];
  dspkit::BufferAllocator allocator{arena, sizeof(arena)};
  spectra::Voice voice;
  VoiceRig() { voice.Init(&allocator); }

  std::vector<float> Run(int32_t slot, float level, size_t blocks) {
    spectra::Patch p;
    p.engine = slot;
    p.note = 48.0f;
    p.harmonics = 0.3f;
    p.timbre = 0.5f;
    p.morph = 0.7f;
    spectra::Modulations m;
    m.triggerPatched = 1;
    m.levelPatched = 1;
    m.level = level;
    std::vector<float> main;
    spectra::Voice::Frame frames[kEngineBlock];
    for (size_t b = 0; b < blocks; ++b) {
      m.trigger = b >= 10 && b < 20 ? 1.0f : 0.0f;
      voice.Render(p, m, frames, kEngineBlock);
      for (const auto& f : frames) main.push_back(f.main);
    }
    return main;
  }
};

TEST_F(Drums, VoiceLeavesSelfEnvelopedDrumsOutOfItsGate) {
  // LEVEL patched at 0 closes the gate on an ordinary engine; the drums sound regardless (at
  // their lowest accent).
  for (int32_t slot : {21, 22, 23}) {
    auto rig = std::make_unique<VoiceRig>();
    EXPECT_GT(Rms(rig->Run(slot, 0.0f, 400), 14 * 12), 100.0) << "slot " << slot;
  }
  auto fm = std::make_unique<VoiceRig>();
  EXPECT_LT(Rms(fm->Run(10, 0.0f, 400), 14 * 12), 2.0);
}

}  // namespace
