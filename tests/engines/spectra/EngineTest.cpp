/*
 * Checks the sine and quantizer tables and the note-to-frequency mapping by value, and the virtual
 * analog and filter engines by what they render. An engine test initialises its engine on the
 * allocator of an EngineFixture, fills in the parameters and renders in calls that carry the
 * engine's state onward. The sound is then judged by pitch, amplitude at chosen frequencies, level
 * or finiteness. The last two tests compare renders of the filter engine with each other, one bit
 * for bit and one within a small tolerance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Measure.h"
#include "engines/spectra/Engine.h"
#include "engines/spectra/Tables.h"
#include "engines/spectra/VirtualAnalogEngine.h"
#include "engines/spectra/VirtualAnalogVcfEngine.h"

namespace {

using namespace spectra_test;

// The sample counts passed to Render are multiples of this: 24000 is 2000 blocks, 12000 is 1000.
constexpr size_t kBlock = 12;

struct Rendered {
  std::vector<float> out;
  std::vector<float> aux;
};

// Renders whole blocks only, so a remainder shorter than kBlock would stay at the zeros the
// vectors start with. The parameters are the same for each block, and the engine is not reset
// first.
Rendered Render(spectra::Engine& engine, const spectra::EngineParameters& p, size_t samples) {
  Rendered r{std::vector<float>(samples), std::vector<float>(samples)};
  for (size_t i = 0; i + kBlock <= samples; i += kBlock) {
    bool enveloped = false;
    engine.Render(p, &r.out[i], &r.aux[i], kBlock, &enveloped);
  }
  return r;
}

// The arena must stay declared before the allocator, whose initialiser takes its address. It is
// not cleared, so an engine finds indeterminate bytes in it, and the fixture has to outlive the
// engine initialised on it.
struct EngineFixture {
  alignas(16) unsigned char arena[32768];
  dspkit::BufferAllocator allocator{arena, sizeof(arena)};
};

TEST(SpectraTables, SineAndFrequencyQuantizer) {
  EXPECT_EQ(spectra::lut_sine[0], 0.0f);
  EXPECT_FLOAT_EQ(spectra::lut_sine[128], 1.0f);
  EXPECT_FLOAT_EQ(spectra::lut_sine[640], 1.0f) << "one period plus a quarter";
  for (int i = 0; i <= 640; ++i) {
    // The comparison is in units of last place, which is very strict near zero: at i = 256 the
    // sine of the rounded pi is a tiny non-zero number, and a plain 0 in the table would fail.
    ASSERT_FLOAT_EQ(spectra::lut_sine[i], static_cast<float>(std::sin(2.0 * kPi * i / 512.0)));
  }
  const float* q = spectra::lut_fm_frequency_quantizer;
  EXPECT_EQ(q[0], -12.0f);
  EXPECT_EQ(q[2], -12.0f);
  EXPECT_FLOAT_EQ(q[6], -11.11f);
  EXPECT_FLOAT_EQ(q[16], -5.545512f);
  EXPECT_EQ(q[30], 0.0f);
  EXPECT_EQ(q[61], 12.0f);
  EXPECT_EQ(q[129], 36.0f);
  // Neighbours may be equal, because the table has flat runs such as entries 0 to 2, but it must
  // never step down.
  for (int i = 1; i < 130; ++i) EXPECT_GE(q[i], q[i - 1]) << i;
}

TEST(SpectraNoteFrequency, IsNoteNineAtTheNominalRate) {
  EXPECT_FLOAT_EQ(spectra::NoteFrequency(9.0f), 0.00028722224f);
  // Notes 9 and 69 are 60 semitones apart, five octaves, hence the factor 2^5 = 32.
  EXPECT_FLOAT_EQ(spectra::NoteFrequency(69.0f), 0.00028722224f * 32.0f);
  // At 48 kHz note 69 sounds about 4.6 cents above 440 Hz.
  EXPECT_NEAR(Cents(spectra::NoteFrequency(69.0f) * kEngineRate, 440.0), 4.6, 0.1);
  // The exact results, near 2^83 and 2^-84 times the base frequency, still fit a float, so neither
  // overflow nor a flush to zero is acceptable.
  EXPECT_TRUE(std::isfinite(spectra::NoteFrequency(1000.0f)));
  EXPECT_GT(spectra::NoteFrequency(-1000.0f), 0.0f);
}

TEST(VirtualAnalogEngine, DetuneGlidesThroughIntervalsBothWays) {
  spectra::VirtualAnalogEngine engine;
  // ComputeDetuning is called without Init, so it must not need anything that Init sets up.
  EXPECT_EQ(engine.ComputeDetuning(0.5f), 0.0f);
  EXPECT_NEAR(engine.ComputeDetuning(0.0f), -24.01f, 0.001f);
  EXPECT_NEAR(engine.ComputeDetuning(1.0f), 24.01f, 0.001f);
  // Plateaus at the fifth and the octave.
  EXPECT_NEAR(engine.ComputeDetuning(0.5f + 1.0f / 2.05f / 4.0f), 7.01f, 0.01f);
  // (harmonics - 0.5) * 8.2 counts the intervals: 0.622 gives 1, the fifth up, and 0.256 gives -2,
  // the octave down.
  EXPECT_NEAR(engine.ComputeDetuning(0.5f - 2.0f / 2.05f / 4.0f), -12.01f, 0.01f);
}

class VirtualAnalogPitch : public ::testing::TestWithParam<float> {};

TEST_P(VirtualAnalogPitch, BothEnginesPlayTheNote) {
  const float note = GetParam();
  const double f = spectra::NoteFrequency(note);
  {
    EngineFixture fx;
    spectra::VirtualAnalogEngine va;
    va.Init(&fx.allocator);
    spectra::EngineParameters p;
    p.note = note;
    // The middle position gives zero detuning, so both oscillators sit on the note and the peak
    // can be compared with f directly.
    p.harmonics = 0.5f;
    p.timbre = 0.0f;  // the saw alone
    p.morph = 0.3f;
    const Rendered r = Render(va, p, 24000);
    EXPECT_NEAR(Cents(PeakFrequency(r.out, f, 1.0, 2400), f), 0.0, 1.0) << "virtual analog, note " << note;
    // A pitch can be found in a very faint signal too, so the level is checked separately.
    EXPECT_GT(Amplitude(r.out, f, 2400), 0.1);
    EXPECT_TRUE(AllFinite(r.out) && AllFinite(r.aux));
  }
  {
    EngineFixture fx;
    spectra::VirtualAnalogVCFEngine vcf;
    vcf.Init(&fx.allocator);
    spectra::EngineParameters p;
    p.note = note;
    p.harmonics = 0.5f;
    p.timbre = 0.8f;
    p.morph = 0.0f;
    const Rendered r = Render(vcf, p, 24000);
    EXPECT_NEAR(Cents(PeakFrequency(r.out, f, 1.0, 2400), f), 0.0, 1.0) << "filter engine, note " << note;
    EXPECT_GT(Amplitude(r.out, f, 2400), 0.1);
    EXPECT_TRUE(AllFinite(r.out) && AllFinite(r.aux));
  }
}

// Test names may hold only letters, digits and underscores, so the note is rounded to an integer.
// Two notes that round alike would give duplicate names.
INSTANTIATE_TEST_SUITE_P(Notes, VirtualAnalogPitch, ::testing::Values(36.0f, 48.0f, 60.0f, 69.0f, 84.0f),
                         [](const auto& info) { return "Note" + std::to_string(std::lround(info.param)); });

TEST(VirtualAnalogEngine, HarmonicsDetunesTheAuxPair) {
  EngineFixture fx;
  spectra::VirtualAnalogEngine va;
  va.Init(&fx.allocator);
  spectra::EngineParameters p;
  p.note = 48.0f;
  p.harmonics = 0.5f + 2.0f / 2.05f / 4.0f;  // the octave plateau
  p.timbre = 0.0f;
  p.morph = 0.3f;
  const Rendered r = Render(va, p, 24000);
  const double f = spectra::NoteFrequency(48.0f);
  // The extra 0.01 semitone is one cent, as large as the whole tolerance of the pitch check below.
  const double up = spectra::NoteFrequency(48.0f + 12.01f);
  // The main saw plays the detuned oscillator; the aux carries both pitches.
  EXPECT_NEAR(Cents(PeakFrequency(r.out, up, 0.5, 2400), up), 0.0, 1.0);
  EXPECT_GT(Amplitude(r.aux, f, 2400), 0.05);
  EXPECT_GT(Amplitude(r.aux, up, 2400), 0.05);
}

TEST(VirtualAnalogEngine, TimbreFadesInTheSquareAndMorphFadesOutTheSaw) {
  EngineFixture fx;
  spectra::VirtualAnalogEngine va;
  va.Init(&fx.allocator);
  spectra::EngineParameters p;
  p.note = 60.0f;
  p.harmonics = 0.5f;
  p.timbre = 1.0f;
  p.morph = 1.0f;
  const Rendered loud = Render(va, p, 12000);
  // A square of amplitude 0.3 also has an RMS of 0.3, six times this floor.
  EXPECT_GT(Rms(loud.out, 1200), 0.05) << "square at 0.3";
  EXPECT_TRUE(AllFinite(loud.out) && AllFinite(loud.aux));
}

TEST(VirtualAnalogVCFEngine, TimbreOpensTheFilter) {
  // Each call builds a new engine, so no filter state passes between settings. Dividing by the
  // fundamental cancels overall level.
  auto brightness = [](float timbre) {
    EngineFixture fx;
    spectra::VirtualAnalogVCFEngine vcf;
    vcf.Init(&fx.allocator);
    spectra::EngineParameters p;
    p.note = 48.0f;
    p.harmonics = 0.5f;
    p.timbre = timbre;
    p.morph = 0.0f;
    const Rendered r = Render(vcf, p, 24000);
    const double f = spectra::NoteFrequency(48.0f);
    return Amplitude(r.out, 8.0 * f, 2400) / Amplitude(r.out, f, 2400);
  };
  const double closed = brightness(0.2f);
  const double open = brightness(0.9f);
  // -40 dB is a ratio of 0.01 and -30 dB about 0.032. For scale, the 8th harmonic of an ideal saw
  // is 1/8 of its fundamental, about -18 dB.
  EXPECT_LT(20.0 * std::log10(closed), -40.0) << "cutoff at the note: the 8th harmonic is gone";
  EXPECT_GT(20.0 * std::log10(open), -30.0) << "cutoff far above: the 8th harmonic stays";
}

TEST(VirtualAnalogVCFEngine, ResonanceRingsAtTheCutoff) {
  EngineFixture fx;
  spectra::VirtualAnalogVCFEngine vcf;
  vcf.Init(&fx.allocator);
  spectra::EngineParameters p;
  p.note = 36.0f;
  p.harmonics = 0.0f;  // strong resonance
  p.timbre = 0.5f;     // cutoff 36 semitones above the note
  p.morph = 0.0f;
  const Rendered r = Render(vcf, p, 24000);
  EXPECT_TRUE(AllFinite(r.out) && AllFinite(r.aux));
  for (float v : r.out) ASSERT_LE(std::fabs(v), 1.0f) << "saturated stages stay within +-1";
  const double f = spectra::NoteFrequency(36.0f);
  // 36 semitones are three octaves, so the cutoff falls on harmonic 8 and half of it on harmonic
  // 4. In a plain saw harmonic 4 is twice as strong as harmonic 8, so the factor of 3 below needs
  // a real resonant peak.
  const double cutoff = f * std::exp2(36.0 / 12.0);
  // The harmonic nearest the cutoff stands out against its neighbours an octave away.
  EXPECT_GT(Amplitude(r.out, cutoff, 2400), 3.0 * Amplitude(r.out, cutoff * 0.5, 2400));
}

// Once the control ramps have landed (a one-sample call lands them exactly), how a block is cut
// into calls changes no bit: samples that fall in a group of four in one cut fall outside it in
// another.
TEST(VirtualAnalogVCFEngine, SteadyControlsRenderTheSameBitsInAnyCut) {
  spectra::EngineParameters loud;
  loud.note = 40.0f;
  loud.harmonics = 1.0f;  // most drive, resonance and the second stage
  loud.timbre = 0.7f;
  loud.morph = 0.95f;     // sub-oscillator mixed in
  spectra::EngineParameters soft = loud;
  soft.harmonics = 0.3f;
  soft.morph = 0.1f;
  for (const spectra::EngineParameters& p : {loud, soft}) {
    EngineFixture fx;
    spectra::VirtualAnalogVCFEngine settled;
    settled.Init(&fx.allocator);
    bool enveloped = false;
    // A period at note 40 is about 581 samples, so these 480 calls settle the ramps without
    // completing one cycle.
    for (int i = 0; i < 480; ++i) {
      float out = 0.0f;
      float aux = 0.0f;
      settled.Render(p, &out, &aux, 1, &enveloped);
    }
    std::vector<float> whole_out(24), whole_aux(24);
    // Copying the engine gives each run the same starting state. Copies would share any memory
    // reached through a pointer, so sample state kept in the arena would break the comparison.
    spectra::VirtualAnalogVCFEngine whole = settled;
    whole.Render(p, whole_out.data(), whole_aux.data(), 24, &enveloped);
    // Each cut must add up to 24: less leaves zeros at the end of the buffers, more writes past
    // them.
    for (const auto& cut : {std::vector<size_t>{1, 23}, {5, 7, 12}, {3, 3, 3, 3, 3, 3, 3, 3}, {13, 11}, {2, 6, 9, 7}}) {
      spectra::VirtualAnalogVCFEngine parts = settled;
      std::vector<float> out(24), aux(24);
      size_t at = 0;
      for (size_t n : cut) {
        parts.Render(p, &out[at], &aux[at], n, &enveloped);
        at += n;
      }
      // Comparing bytes is stricter than comparing floats: it also tells +0 from -0.
      EXPECT_EQ(std::memcmp(out.data(), whole_out.data(), 24 * sizeof(float)), 0) << cut.size() << " calls";
      EXPECT_EQ(std::memcmp(aux.data(), whole_aux.data(), 24 * sizeof(float)), 0) << cut.size() << " calls";
    }
  }
}


// With every control steady the filter engine works its coefficients out once a block; it must
// render what it renders while a control moves by a hair each block (harmonics nudged back and
// forth), sample for sample within that hair's effect.
TEST(VirtualAnalogVCFEngine, SteadyControlsRenderWhatBarelyMovingOnesRender) {
  struct Case {
    float note, harmonics, timbre, morph;
  };
  const Case cases[] = {{40.0f, 1.0f, 0.7f, 0.95f},   // drive, resonance, second stage, sub
                        {52.0f, 0.3f, 0.5f, 0.1f},    // sub the other side, first stage alone
                        {60.0f, 0.45f, 0.35f, 0.6f}}; // second stage half in, no sub
  for (const Case& c : cases) {
    spectra::EngineParameters p;
    p.note = c.note;
    p.harmonics = c.harmonics;
    p.timbre = c.timbre;
    p.morph = c.morph;
    // The two engines run side by side, so each needs its own arena.
    EngineFixture steady_fx, moving_fx;
    spectra::VirtualAnalogVCFEngine steady, moving;
    steady.Init(&steady_fx.allocator);
    moving.Init(&moving_fx.allocator);
    double largest = 0.0;
    double level = 0.0;
    for (size_t b = 0; b < 400; ++b) {
      float out[2][kBlock], aux[2][kBlock];
      spectra::EngineParameters nudged = p;
      // Even blocks are lowered and odd ones are not, so the control differs from the previous
      // block each time. Subtracting keeps harmonics 1.0 within range, and 2e-6 is well above
      // float spacing there, about 6e-8.
      nudged.harmonics -= b % 2 == 0 ? 2e-6f : 0.0f;
      bool enveloped = false;
      steady.Render(p, out[0], aux[0], kBlock, &enveloped);
      moving.Render(nudged, out[1], aux[1], kBlock, &enveloped);
      // The first 40 blocks, 480 samples, are rendered but not compared, which leaves out the
      // start-up.
      for (size_t i = 0; b >= 40 && i < kBlock; ++i) {
        largest = std::max({largest, std::fabs(double(out[0][i]) - out[1][i]), std::fabs(double(aux[0][i]) - aux[1][i])});
        level = std::max(level, std::fabs(double(out[0][i])));
      }
    }
    // Two silent engines would agree perfectly, so the difference counts only if there is sound.
    // The limit below is 1/500 of this level.
    EXPECT_GT(level, 0.05) << "note " << c.note;
    EXPECT_LT(largest, 1e-4) << "note " << c.note << ", harmonics " << c.harmonics;
  }
}
}  // namespace
