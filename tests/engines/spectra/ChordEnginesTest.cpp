// Chord bank, chord, string machine and chiptune engines: chord selection with hysteresis, the
// inversion layout, chords and inversions measured as the notes present in the output spectrum,
// the string machine's stereo split, and the arpeggiator stepping on triggers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "EngineRender.h"
#include "engines/dspkit/Random.h"
#include "engines/spectra/ChiptuneEngine.h"
#include "engines/spectra/ChordBank.h"
#include "engines/spectra/ChordEngine.h"
#include "engines/spectra/StringMachineEngine.h"

namespace {

using namespace spectra_test;

// Harmonics value at the centre of chord c.
float ChordControl(int c) { return (static_cast<float>(c) + 0.5f) / (11.0f * 1.02f); }

struct BankRig {
  alignas(16) unsigned char arena[1024] = {};
  dspkit::BufferAllocator allocator{arena, sizeof(arena)};
  spectra::ChordBank bank;
  BankRig() {
    bank.Init(&allocator);
    bank.Reset();
  }
};

TEST(ChordBank, TakesItsTablesFromTheArenaAndIsSilentWithoutOne) {
  BankRig rig;
  EXPECT_EQ(rig.allocator.FreeBytes(), sizeof(rig.arena) - 176 - 44 - 16);
  spectra::ChordBank empty;
  empty.Init(nullptr);
  empty.Reset();
  EXPECT_FALSE(empty.ready());
  float ratios[5], amplitudes[5];
  empty.ComputeChordInversion(0.3f, ratios, amplitudes);  // reads no table
}

TEST(ChordBank, SelectsChordsWithHysteresisAcrossTheControl) {
  BankRig rig;
  rig.bank.Quantize(0.0f);
  EXPECT_EQ(rig.bank.chord_index(), 0);
  rig.bank.Quantize(1.0f);
  EXPECT_EQ(rig.bank.chord_index(), 10);
  for (int c = 0; c < 11; ++c) {
    rig.bank.Quantize(ChordControl(c));
    EXPECT_EQ(rig.bank.chord_index(), c);
  }
  // The boundary between chords 4 and 5 sits at v = 4.5; coming from 4 it moves up by 0.075.
  const float boundary = 5.0f / (11.0f * 1.02f);  // v = 4.5
  const float step = 1.0f / (11.0f * 1.02f);
  rig.bank.Quantize(ChordControl(4));
  rig.bank.Quantize(boundary + 0.05f * step);
  EXPECT_EQ(rig.bank.chord_index(), 4) << "hovering just above the boundary keeps chord 4";
  rig.bank.Quantize(boundary + 0.1f * step);
  EXPECT_EQ(rig.bank.chord_index(), 5);
  rig.bank.Quantize(boundary - 0.05f * step);
  EXPECT_EQ(rig.bank.chord_index(), 5) << "and back just below keeps chord 5";
  rig.bank.Quantize(boundary - 0.1f * step);
  EXPECT_EQ(rig.bank.chord_index(), 4);
}

TEST(ChordBank, InversionZeroPutsTheNotesAtAQuarterAndTheRootOctaveSilentOnVoiceFour) {
  BankRig rig;
  rig.bank.Quantize(ChordControl(9));  // 0, 4, 7, 11
  float ratios[5], amplitudes[5];
  const uint32_t mask = rig.bank.ComputeChordInversion(0.0f, ratios, amplitudes);
  const float notes[4] = {0.0f, 4.0f, 7.0f, 11.0f};
  for (int v = 0; v < 4; ++v) {
    EXPECT_NEAR(ratios[v], 0.25f * std::exp2(notes[v] / 12.0f), 1e-3f) << v;
    EXPECT_FLOAT_EQ(amplitudes[v], 0.25f) << v;
  }
  EXPECT_NEAR(ratios[4], 0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(amplitudes[4], 0.0f);
  EXPECT_EQ(mask, (1u << 0) | (1u << 4));
}

TEST(ChordBank, InversionMovesTheLowestNoteUpAnOctaveAndRotatesTheVoices) {
  BankRig rig;
  rig.bank.Quantize(ChordControl(4));  // 0, 3, 7, 10
  float ratios[5], amplitudes[5];
  // Half way through step 0: the root crossfades from voice 0 into voice 4 an octave up.
  rig.bank.ComputeChordInversion(0.5f / 20.0f, ratios, amplitudes);
  EXPECT_NEAR(ratios[0], 0.25f, 1e-4f);
  EXPECT_NEAR(amplitudes[0], 0.125f, 1e-4f);
  EXPECT_NEAR(ratios[4], 0.5f, 1e-4f);
  EXPECT_NEAR(amplitudes[4], 0.125f, 1e-4f);
  // Step 4 (one full rotation): every note an octave up, the root now on voice 4.
  const uint32_t mask = rig.bank.ComputeChordInversion(4.0f / 20.0f, ratios, amplitudes);
  EXPECT_NEAR(ratios[4], 0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(amplitudes[4], 0.25f);
  EXPECT_NEAR(ratios[0], 0.5f * std::exp2(3.0f / 12.0f), 1e-3f);
  EXPECT_EQ(mask, (1u << 3) | (1u << 4));
  float total = 0.0f;
  for (float a : amplitudes) total += a;
  EXPECT_NEAR(total, 1.0f, 1e-5f) << "four notes at 0.25 whatever the inversion";
}

TEST(ChordBank, SortFoldsTheOctaveChordIntoOneOctave) {
  BankRig rig;
  rig.bank.Quantize(0.0f);
  rig.bank.Sort();
  EXPECT_FLOAT_EQ(rig.bank.sorted_ratio(0), 1.0f);
  EXPECT_NEAR(rig.bank.sorted_ratio(1), 1.00045f, 2e-5f);
  EXPECT_NEAR(rig.bank.sorted_ratio(2), 1.9986f, 2e-4f);
  EXPECT_FLOAT_EQ(rig.bank.sorted_ratio(3), 2.0f);
  rig.bank.Quantize(ChordControl(6));  // 0, 3, 10, 17 -> 17 folds to 5
  rig.bank.Sort();
  EXPECT_NEAR(rig.bank.sorted_ratio(1), std::exp2(3.0f / 12.0f), 1e-3f);
  EXPECT_NEAR(rig.bank.sorted_ratio(2), std::exp2(5.0f / 12.0f), 1e-3f);
  EXPECT_NEAR(rig.bank.sorted_ratio(3), std::exp2(10.0f / 12.0f), 1e-3f);
}

// ---------------------------------------------------------------------------------------------
// Chord engine

constexpr float kChordNote = 84.0f;

// Amplitude of the note `semitones` above the chord engine's lowest voice (a quarter of the
// played note) in a settled render.
double NoteLevel(const std::vector<float>& x, float semitones, float octave = 0.0f) {
  const double f = spectra::NoteFrequency(kChordNote) * 0.998 * 0.25 *
                   std::exp2((semitones + 12.0f * octave) / 12.0);
  return Amplitude(x, f, 4800, x.size());
}

Rendered RenderChord(int chord, float timbre, float morph, size_t samples = 4800 + 16384) {
  auto rig = MakeEngine<spectra::ChordEngine>();
  return RenderEngine(rig->engine, Parameters(kChordNote, ChordControl(chord), timbre, morph),
                      samples);
}

TEST(ChordEngine, PlaysTheNotesOfEachChordAndNoOthers) {
  struct Case {
    int chord;
    std::vector<float> present;
    std::vector<float> absent;
  };
  const Case cases[] = {
      {3, {0, 3, 7, 12}, {4, 5, 10}},    // minor
      {10, {0, 4, 7, 12}, {3, 5, 10}},   // major
      {4, {0, 3, 7, 10}, {4, 5, 11}},    // minor 7
      {9, {0, 4, 7, 11}, {3, 5, 10}},    // major 7
      {2, {0, 5, 7, 12}, {3, 4, 10}},    // suspended fourth
  };
  for (const Case& c : cases) {
    // morph 0.46: the plain square registration, no wavetable voice yet.
    const Rendered r = RenderChord(c.chord, 0.0f, 0.46f);
    ASSERT_TRUE(AllFinite(r.out));
    double weakest = 1e9;
    for (float n : c.present) weakest = std::min(weakest, NoteLevel(r.out, n));
    EXPECT_GT(weakest, 0.02) << "chord " << c.chord;
    for (float n : c.absent) {
      EXPECT_LT(NoteLevel(r.out, n), 0.1 * weakest) << "chord " << c.chord << " note " << n;
    }
  }
}

TEST(ChordEngine, InversionLiftsTheRootAnOctaveAndTheAuxCarriesTheRoot) {
  // Minor 7 (0, 3, 7, 10) has no doubled octave, so the root's octave is only the inverted root.
  const Rendered plain = RenderChord(4, 0.0f, 0.46f);
  const Rendered inverted = RenderChord(4, 1.0f / 20.0f, 0.46f);
  EXPECT_GT(NoteLevel(plain.out, 0), 0.02);
  EXPECT_LT(NoteLevel(plain.out, 12), 0.1 * NoteLevel(plain.out, 0));
  EXPECT_LT(NoteLevel(inverted.out, 0), 0.1 * NoteLevel(plain.out, 0)) << "the low root is gone";
  EXPECT_GT(NoteLevel(inverted.out, 12), 0.5 * NoteLevel(plain.out, 0)) << "an octave up";
  EXPECT_GT(NoteLevel(inverted.out, 3), 0.02) << "the other notes stay";

  // Aux: the root voice at three times its level, none of the third.
  EXPECT_GT(NoteLevel(plain.aux, 0), 2.5 * NoteLevel(plain.out, 0) / 1.0);
  EXPECT_LT(NoteLevel(plain.aux, 3), 0.05 * NoteLevel(plain.aux, 0));
  EXPECT_GT(NoteLevel(inverted.aux, 12), 0.02);
  EXPECT_LT(NoteLevel(inverted.aux, 3), 0.05 * NoteLevel(inverted.aux, 12));
}

// Summed amplitude of the first 16 harmonics of a note of the chord engine's lowest octave.
double HarmonicSum(const std::vector<float>& x, float semitones) {
  const std::vector<double> w = Windowed(x, 4800, x.size());
  const double f = spectra::NoteFrequency(kChordNote) * 0.998 * 0.25 * std::exp2(semitones / 12.0);
  double sum = 0.0;
  for (int k = 1; k <= 16 && k * f < 0.45; ++k) sum += WindowedAmplitude(w, k * f);
  return sum;
}

TEST(ChordEngine, MorphCrossfadesIntoTheWavetableVoicesAndKeepsTheChord) {
  // Major chord: the harmonic series of its third is present, that of the minor third is not,
  // from the organ registrations through the crossfade to the last waves.
  for (float morph : {0.0f, 0.3f, 0.52f, 0.6f, 0.8f, 1.0f}) {
    const Rendered r = RenderChord(10, 0.0f, morph);
    ASSERT_TRUE(AllFinite(r.out)) << morph;
    ASSERT_TRUE(AllFinite(r.aux)) << morph;
    EXPECT_GT(Rms(r.out, 4800), 0.02) << morph;
    EXPECT_LT(MaxAbs(r.out), 4.0) << morph;
    EXPECT_GT(HarmonicSum(r.out, 4), 3.0 * HarmonicSum(r.out, 3)) << "morph " << morph;
  }
}

TEST(ChordEngine, OrganVoicesAtAnEighthOfTheRateDropOut) {
  // Fully inverted (eight times the note) at note 100 every voice is above 0.125 cycles per
  // sample: the organ part is silent. At note 60 the same inversion sounds.
  auto high = MakeEngine<spectra::ChordEngine>();
  const Rendered silent = RenderEngine(high->engine, Parameters(100.0f, ChordControl(10), 1.0f, 0.0f), 9600);
  EXPECT_LT(Rms(silent.out, 4800), 1e-4);
  auto low = MakeEngine<spectra::ChordEngine>();
  const Rendered sounding = RenderEngine(low->engine, Parameters(60.0f, ChordControl(10), 1.0f, 0.0f), 9600);
  EXPECT_GT(Rms(sounding.out, 4800), 0.02);
}

TEST(StringMachineEngine, NotesAtAnEighthOfTheRateAreSilent) {
  auto rig = MakeEngine<spectra::StringMachineEngine>();
  // Note 110: about 0.095 cycles per sample; the fifth and octave of a major chord pass 0.125.
  // Morph 1: squares, so the root itself has no second harmonic.
  const Rendered r = RenderEngine(rig->engine, Parameters(110.0f, ChordControl(10), 1.0f, 1.0f), 4800 + 8192);
  ASSERT_TRUE(AllFinite(r.out));
  const double f0 = spectra::NoteFrequency(110.0f) * 0.998;
  EXPECT_GT(Amplitude(r.out, f0, 4800, r.out.size()), 0.01) << "the root sounds";
  EXPECT_LT(Amplitude(r.out, 2.0 * f0, 4800, r.out.size()), 0.001) << "the octave is gone";
}

TEST(ChordEngine, ComputeRegistrationBlendsRowsAndReachesTheLastRowAtZeroMorph) {
  float stops[6];
  spectra::ChordEngine::ComputeRegistration(1.0f, stops);
  const float row7[6] = {0.0f, 0.1f, 0.1f, 0.0f, 0.2f, 0.6f};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(stops[k], row7[k], 1e-3f) << k;
  spectra::ChordEngine::ComputeRegistration(0.0f, stops);
  EXPECT_FLOAT_EQ(stops[1], 1.0f) << "row 0: the square alone";
  spectra::ChordEngine::ComputeRegistration(1.5f / 6.999f, stops);  // half way rows 1 and 2
  EXPECT_NEAR(stops[0], 0.75f, 1e-4f);
  EXPECT_NEAR(stops[2], 0.25f, 1e-4f);
}

// ---------------------------------------------------------------------------------------------
// String machine

TEST(StringMachineEngine, SplitsTheChordAcrossTheStereoPair) {
  // Minor chord 0, 3, 7, 12: notes 0 and 7 on the left, 3 and 12 on the right; each output
  // mixes its own side at 0.66 and the other at 0.33. Timbre 0.5: open filter, dry chorus.
  auto rig = MakeEngine<spectra::StringMachineEngine>();
  const float note = 60.0f;
  const Rendered r = RenderEngine(rig->engine, Parameters(note, ChordControl(3), 0.5f, 0.0f), 4800 + 16384);
  ASSERT_TRUE(AllFinite(r.out));
  const double f0 = spectra::NoteFrequency(note) * 0.998;
  auto level = [&](const std::vector<float>& x, float semitones) {
    return Amplitude(x, f0 * std::exp2(semitones / 12.0), 4800, x.size());
  };
  EXPECT_NEAR(level(r.out, 0) / level(r.out, 3), 2.0, 0.3);
  EXPECT_NEAR(level(r.aux, 0) / level(r.aux, 3), 0.5, 0.08);
  EXPECT_NEAR(level(r.out, 7) / level(r.aux, 7), 2.0, 0.3);
  EXPECT_LT(level(r.out, 4), 0.05 * level(r.out, 3)) << "a minor chord has no major third";
}

TEST(StringMachineEngine, TimbreOpensTheFilterAndStaysBoundedWithTheChorus) {
  const float note = 48.0f;
  auto render = [&](float timbre) {
    auto rig = MakeEngine<spectra::StringMachineEngine>();
    return RenderEngine(rig->engine, Parameters(note, ChordControl(10), timbre, 0.3f), 4800 + 8192);
  };
  const Rendered dark = render(0.0f);
  const Rendered middle = render(0.5f);
  const Rendered bright = render(1.0f);
  for (const Rendered* r : {&dark, &middle, &bright}) {
    ASSERT_TRUE(AllFinite(r->out));
    ASSERT_TRUE(AllFinite(r->aux));
  }
  EXPECT_LT(SpectralCentre(dark.out, 0, 135, 4800), SpectralCentre(middle.out, 0, 135, 4800) - 6.0);
  const Rendered quarter = render(0.25f);
  EXPECT_LT(SpectralCentre(quarter.out, 0, 135, 4800), SpectralCentre(middle.out, 0, 135, 4800) - 2.0);
  EXPECT_LT(SpectralCentre(dark.out, 0, 135, 4800), SpectralCentre(quarter.out, 0, 135, 4800) - 2.0);
  EXPECT_GT(Rms(bright.out, 4800), 0.01);
  EXPECT_LT(MaxAbs(bright.out), 2.0);
}

TEST(Ensemble, IsDryAtAmountZeroAndEchoesBothSidesAt192SamplesWithoutDepth) {
  std::vector<float> line(spectra::Ensemble::kDelaySize, 0.0f);
  spectra::Ensemble ensemble;
  ensemble.Init(line.data());
  ensemble.Reset();
  std::vector<float> left(400, 0.0f), right(400, 0.0f);
  left[0] = 1.0f;
  ensemble.set_amount(0.0f);
  ensemble.set_depth(1.0f);
  ensemble.Process(left.data(), right.data(), left.size());
  EXPECT_FLOAT_EQ(left[0], 1.0f);
  for (size_t i = 1; i < left.size(); ++i) ASSERT_EQ(left[i], 0.0f) << i;

  ensemble.Reset();
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  left[0] = 1.0f;
  ensemble.set_amount(1.0f);
  ensemble.set_depth(0.0f);
  ensemble.Process(left.data(), right.data(), left.size());
  EXPECT_FLOAT_EQ(left[0], 0.5f) << "dry at half";
  EXPECT_NEAR(left[192], 0.66f, 1e-6f) << "two of the three left taps";
  EXPECT_NEAR(right[192], 0.33f, 1e-6f) << "the crossed tap";
  EXPECT_NEAR(Rms(left, 1, 192), 0.0, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Chiptune: arpeggiator

std::vector<int> Steps(int mode, int range, int notes, int count) {
  spectra::Arpeggiator a;
  a.Init();
  a.mode_ = mode;
  a.range_ = range;
  std::vector<int> steps;
  for (int i = 0; i < count; ++i) {
    a.Clock(notes);
    steps.push_back(a.octave_index_ * 10 + a.note_index_);
  }
  return steps;
}

TEST(Arpeggiator, StepsUpDownAndBothWaysThroughNotesAndOctaves) {
  EXPECT_EQ(Steps(0, 2, 3, 7), (std::vector<int>{1, 2, 10, 11, 12, 0, 1}));
  EXPECT_EQ(Steps(1, 2, 3, 7), (std::vector<int>{12, 11, 10, 2, 1, 0, 12}));
  EXPECT_EQ(Steps(2, 1, 2, 6), (std::vector<int>{1, 0, 1, 0, 1, 0})) << "no repeated end notes";
  EXPECT_EQ(Steps(2, 2, 3, 10), (std::vector<int>{1, 2, 10, 11, 12, 11, 10, 2, 1, 0}));
}

TEST(Arpeggiator, OneNoteInOneOctaveStaysAndDrawsNothing) {
  dspkit::Random::rng_state_ = 77;
  EXPECT_EQ(Steps(3, 1, 1, 5), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(dspkit::Random::rng_state_, 77u);
}

TEST(Arpeggiator, RandomModeNeverRepeatsTheSameStep) {
  dspkit::Random::rng_state_ = 5;
  for (int notes : {2, 4}) {
    for (int range : {1, 4}) {
      const std::vector<int> s = Steps(3, range, notes, 400);
      for (size_t i = 1; i < s.size(); ++i) ASSERT_NE(s[i], s[i - 1]) << notes << " " << range;
      for (int v : s) {
        ASSERT_LT(v % 10, notes);
        ASSERT_LT(v / 10, range);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Chiptune engine

TEST(ChiptuneEngine, EachTriggerStepsTheArpeggioToTheNextChordNote) {
  // Major chord (note count 3, sorted ratios 1, 2^(4/12), 2^(7/12)); timbre 0: up over one
  // octave. morph 0.5025: slave ratio about 1, so the square plays the master pitch.
  auto rig = MakeEngine<spectra::ChiptuneEngine>();
  const float note = 60.0f;
  spectra::EngineParameters p = Parameters(note, ChordControl(10), 0.0f, 0.5025f);
  const double f0 = spectra::NoteFrequency(note);
  const float expected[] = {4.0f, 7.0f, 0.0f, 4.0f, 7.0f};
  constexpr size_t kBlocksPerStep = 600;  // 7,200 samples between triggers
  for (size_t step = 0; step < 5; ++step) {
    const Rendered r = RenderEngine(rig->engine, p, kBlocksPerStep * kEngineBlock, 0);
    EXPECT_EQ(rig->engine.arpeggiator().note_index_, static_cast<int>(step + 1) % 3);
    const double f = f0 * std::exp2(expected[step] / 12.0);
    EXPECT_NEAR(Cents(PeakFrequency(r.out, f, 1.5, 1200), f), 0.0, 8.0) << "step " << step;
    // The bass triangle stays an octave below the note (range 1: octave factor 1).
    EXPECT_NEAR(Cents(PeakFrequency(r.aux, f0 * 0.5, 1.0, 1200), f0 * 0.5), 0.0, 8.0);
  }
}

TEST(ChiptuneEngine, ReportsItselfEnvelopedOnlyWithATriggerPatched) {
  auto rig = MakeEngine<spectra::ChiptuneEngine>();
  float out[12], aux[12];
  spectra::EngineParameters p = Parameters(60.0f, 0.5f, 0.5f, 0.5f);
  bool enveloped = true;
  p.trigger = spectra::TRIGGER_UNPATCHED;
  rig->engine.Render(p, out, aux, 12, &enveloped);
  EXPECT_FALSE(enveloped);
  p.trigger = 0;
  rig->engine.Render(p, out, aux, 12, &enveloped);
  EXPECT_TRUE(enveloped);
}

TEST(ChiptuneEngine, EnvelopeShapeDecaysTheSquareAndOnlyPositiveShapesTheTriangle) {
  auto run = [](float shape) {
    auto rig = MakeEngine<spectra::ChiptuneEngine>();
    rig->engine.envelope_shape = shape;
    return RenderEngine(rig->engine, Parameters(60.0f, 0.0f, 0.0f, 0.3f), 24000, 0);
  };
  const Rendered flat = run(2.0f);
  const Rendered negative = run(-1.0f);
  const Rendered positive = run(1.0f);
  const size_t late = 12000;
  EXPECT_GT(Rms(flat.out, late), 0.3) << "2.0 leaves the square unenveloped";
  EXPECT_LT(Rms(negative.out, late), 0.01 * Rms(negative.out, 0, 2400));
  EXPECT_NEAR(Rms(negative.aux, late), Rms(flat.aux, late), 0.02) << "negative: triangle untouched";
  EXPECT_LT(Rms(positive.aux, late), 0.1 * Rms(flat.aux, late)) << "positive: triangle decays too";
}

TEST(ChiptuneEngine, ChordModePlaysTheChordOnSyncedSquares) {
  auto rig = MakeEngine<spectra::ChiptuneEngine>();
  const float note = 72.0f;
  const Rendered r = RenderEngine(rig->engine, Parameters(note, ChordControl(10), 0.0f, 0.5025f), 2400 + 16384);
  ASSERT_TRUE(AllFinite(r.out));
  const double base = spectra::NoteFrequency(note) * 0.25;
  auto level = [&](float s) { return Amplitude(r.out, base * std::exp2(s / 12.0), 2400, r.out.size()); };
  EXPECT_GT(level(0), 0.03);
  EXPECT_GT(level(4), 0.03);
  EXPECT_GT(level(7), 0.03);
  EXPECT_LT(level(3), 0.1 * level(4));
  for (float morph : {0.0f, 1.0f}) {
    auto other = MakeEngine<spectra::ChiptuneEngine>();
    const Rendered s = RenderEngine(other->engine, Parameters(note, 0.7f, 0.6f, morph), 4800);
    EXPECT_TRUE(AllFinite(s.out) && AllFinite(s.aux));
    EXPECT_LT(MaxAbs(s.out), 2.0);
  }
}

}  // namespace
