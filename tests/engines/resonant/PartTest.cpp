// The resonator part measured as the RESONANT BODY module hears it: every model struck by a
// strum and excited by audio, pitch and decay against the controls, voice allocation, outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Measure.h"
#include "engines/dspkit/Random.h"
#include "engines/resonant/Part.h"

namespace {

using namespace resonant;
using namespace resonant_test;

constexpr double kRate = 48000.0;
// Render works in whole blocks of this size and rounds up: 2400 + 16384 samples become 783 blocks,
// or 18792 samples.
constexpr size_t kBlock = 24;

// The tests that cover all the models walk this list, so a new model must be added here to be
// covered by them.
const PartModel kModels[] = {PartModel::Modal,    PartModel::SympatheticStrings, PartModel::String,
                             PartModel::FmVoice,  PartModel::QuantizedStrings,   PartModel::StringAndReverb};

std::string Name(PartModel m) { return "model " + std::to_string(static_cast<int>(m)); }

// Installs a private random state for the scope, so string models render reproducibly.
struct ScopedRandom {
  uint32_t state;
  uint32_t* previous;
  // Saves the previous override so that scopes can nest. The generator points at this object's own
  // member, so the object must stay where it is and must not be copied. Tests declare it before
  // the rig, which puts Init as well as the rendering under the seed.
  explicit ScopedRandom(uint32_t seed) : state(seed), previous(dspkit::Random::override_) {
    dspkit::Random::override_ = &state;
  }
  ~ScopedRandom() { dspkit::Random::override_ = previous; }
};

// Owns a part, its reverb memory and the controls, and collects both outputs over successive
// Render calls. Tests change patch and performance between calls; the next block picks the changes
// up.
struct PartRig {
  std::unique_ptr<Part> part = std::make_unique<Part>();
  // Starts non-zero, so a part that relied on being lent cleared memory would not pass unnoticed.
  std::vector<uint16_t> memory = std::vector<uint16_t>(32768, 0xffff);
  // Structure comes first and position last; several tests replace the whole patch by position.
  Patch patch{0.25f, 0.5f, 0.5f, 0.3f};
  // The default note 57 sounds at 220 Hz, 12 semitones below 440 Hz at 69, which is the pitch most
  // tests expect.
  PerformanceState performance{false, true, 0.0f, 57.0f, 0.0f, 0};
  std::vector<float> out;
  std::vector<float> aux;

  explicit PartRig(PartModel model, int polyphony = 1) {
    part->Init(memory.data());
    part->SetModel(model);
    part->SetPolyphony(polyphony);
  }

  // Renders n samples (whole blocks) and appends them; strums in the first block if asked.
  void Render(size_t n, bool strum, const std::vector<float>* input = nullptr) {
    std::vector<float> zeros(kBlock, 0.0f);
    for (size_t done = 0; done < n; done += kBlock) {
      // The strum flag is set on a copy, so it lasts one block and the caller's performance stays
      // as it was.
      PerformanceState p = performance;
      p.strum = strum && done == 0;
      // Input is read from its start again on each Render call, so four strums of 1200 samples
      // hear the same first 1200 samples four times. Once less than a whole block of input is
      // left, the part is fed silence.
      const float* in = input != nullptr && done + kBlock <= input->size() ? input->data() + done : zeros.data();
      size_t at = out.size();
      // Both vectors grow before their pointers are taken, because resizing may move the storage.
      out.resize(at + kBlock);
      aux.resize(at + kBlock);
      part->Process(p, patch, in, out.data() + at, aux.data() + at, kBlock);
    }
  }
};

// The generator state is fixed, so bursts differ just in length and amplitude and do not touch the
// engine's random state. The burst must not be longer than length.
std::vector<float> NoiseBurst(size_t length, size_t burst, float amplitude) {
  std::vector<float> x(length, 0.0f);
  uint32_t state = 7;
  for (size_t i = 0; i < burst; ++i) {
    state = state * 1664525u + 1013904223u;
    x[i] = amplitude * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
  }
  return x;
}

// FM voice settings whose spectrum stays on the carrier: a ratio of exactly 12 semitones, the
// feedback control at its centre (no feedback) and a low brightness. A deep, changing
// modulation index moves the phase of the carrier's own partial and so its apparent pitch.
constexpr float kFmOctaveRatio = 61.0f / 128.0f;
// Does nothing for the other models, so loops over models can call it unconditionally. Call it
// after replacing the whole patch and before changing damping or brightness for the test.
void MakeFmHarmonic(PartModel model, Patch& patch) {
  if (model != PartModel::FmVoice) return;
  patch.structure = kFmOctaveRatio;
  patch.position = 0.5f;
  patch.brightness = 0.2f;
}

// Skips the first 50 ms, where the attack would blur the pitch, so x needs 2400 + 16384 samples to
// fill the window. The first search spans 15 percent around hz and finds the exact pitch there.
// The second guards against accepting a trace of energy in that window while the sound sits
// elsewhere: the peak may be at most 30 times, about 29.5 dB, below the strongest one.
void ExpectPitchNear(const std::vector<float>& x, double hz, double cents, const std::string& what) {
  std::vector<double> spectrum = Spectrum(x, 2400, 16384);
  SpectralPeak near = PeakIn(spectrum, kRate, hz * 0.85, hz * 1.15);
  SpectralPeak overall = PeakIn(spectrum, kRate, 40.0, 12000.0);
  EXPECT_NEAR(Cents(near.frequency, hz), 0.0, cents) << what;
  EXPECT_GT(near.magnitude, overall.magnitude / 30.0) << what << ": the fundamental is buried";
}

// Output bits of both outputs pinned for the modal, FM and reverb models at one and two voices,
// strummed loud enough to drive the output limiter, in whole and partial blocks.
TEST(ResonatorPart, OutputBitsStayPinnedThroughTheLimiter) {
  ScopedRandom random(5);
  uint64_t hash = 0xCBF29CE484222325ull;
  // Folds in the raw bits of each sample in order, so a swapped sample, a changed sign of zero or
  // a rounding difference in the last bit changes the hash.
  const auto add = [&hash](const std::vector<float>& values) {
    for (float v : values) {
      uint32_t bits;
      std::memcpy(&bits, &v, sizeof(bits));
      hash = (hash ^ bits) * 0x100000001B3ull;
    }
  };
  const std::vector<float> burst = NoiseBurst(4800, 600, 1.9f);
  for (const PartModel model : {PartModel::Modal, PartModel::FmVoice, PartModel::StringAndReverb}) {
    for (const int polyphony : {1, 2}) {
      PartRig rig(model, polyphony);
      rig.patch = {0.4f, 0.9f, 0.8f, 0.35f};
      for (int strum = 0; strum < 4; ++strum) {
        rig.Render(1200, true, &burst);
      }
      // 13 samples is less than one block, so this call takes the partial-block path, with the
      // part still ringing from the strums.
      std::vector<float> out(13), aux(13);
      rig.part->Process(rig.performance, rig.patch, burst.data(), out.data(), aux.data(), out.size());
      add(rig.out);
      add(rig.aux);
      add(out);
      add(aux);
    }
  }
  // Holds for bit-identical float results; a change that merely reorders arithmetic in the engine
  // also moves it. Replace the constant just when a change of output is intended.
  EXPECT_EQ(hash, 0x35fff8b647e65ae8ull);
}

TEST(ResonatorPart, EveryModelStruckByAStrumSoundsAtTheNote) {
  for (PartModel model : kModels) {
    ScopedRandom random(1);
    PartRig rig(model);
    MakeFmHarmonic(model, rig.patch);
    rig.patch.damping = 0.7f;
    // The length is the 2400 samples that ExpectPitchNear skips plus its 16384-sample window.
    rig.Render(2400 + 16384, true);
    EXPECT_TRUE(AllFinite(rig.out)) << Name(model);
    EXPECT_GT(Rms(rig.out, 2400, 4800), 1e-3) << Name(model);
    ExpectPitchNear(rig.out, 220.0, 12.0, Name(model) + " struck");
  }
}

TEST(ResonatorPart, EveryModelExcitedByAudioSoundsAtTheNote) {
  std::vector<float> input = NoiseBurst(2400 + 16384, 480, 0.5f);
  for (PartModel model : kModels) {
    ScopedRandom random(2);
    PartRig rig(model);
    // With the internal exciter off and no strum, the sound can come just from the input. The
    // noise lasts 480 samples, 10 ms, and is over well before the analysis starts at 2400, so the
    // measured pitch is the resonator's own.
    rig.performance.internal_exciter = false;
    MakeFmHarmonic(model, rig.patch);
    rig.patch.damping = 0.7f;
    rig.Render(input.size(), false, &input);
    EXPECT_TRUE(AllFinite(rig.out)) << Name(model);
    EXPECT_GT(Rms(rig.out, 2400, 4800), 1e-4) << Name(model);
    ExpectPitchNear(rig.out, 220.0, 12.0, Name(model) + " excited");
  }
}

TEST(ResonatorPart, WithoutExcitationEveryModelIsSilent) {
  for (PartModel model : kModels) {
    PartRig rig(model);
    rig.performance.internal_exciter = false;
    rig.Render(4800, false);
    // The comparison is with exact zero, so even a tiny residue or leftover state fails. No random
    // seed is installed, since silence may not depend on one.
    EXPECT_EQ(Peak(rig.out), 0.0) << Name(model);
    EXPECT_EQ(Peak(rig.aux), 0.0) << Name(model);
  }
}

TEST(ResonatorPart, PitchFollowsNoteTransposeAndFm) {
  struct Case {
    // The three offsets add up in semitones: 57 + 12 = 69 gives 440 Hz, 57 - 12 = 45 gives 110 Hz,
    // and 64 is seven semitones above 220 Hz, 329.6276 Hz.
    float note, transpose, fm;
    double hz;
  } cases[] = {{45.0f, 0.0f, 0.0f, 110.0}, {57.0f, 12.0f, 0.0f, 440.0}, {57.0f, 0.0f, -12.0f, 110.0},
               {64.0f, 0.0f, 0.0f, 329.6276}};
  for (PartModel model : {PartModel::Modal, PartModel::String, PartModel::FmVoice}) {
    for (const Case& c : cases) {
      ScopedRandom random(3);
      PartRig rig(model);
      MakeFmHarmonic(model, rig.patch);
      rig.patch.damping = 0.7f;
      rig.performance.note = c.note;
      rig.performance.transpose = c.transpose;
      rig.performance.fm = c.fm;
      rig.Render(2400 + 16384, true);
      ExpectPitchNear(rig.out, c.hz, 8.0, Name(model) + " note " + std::to_string(c.note));
    }
  }
}

TEST(ResonatorPart, DampingLengthensTheDecayOfEveryModel) {
  for (PartModel model : kModels) {
    // Large enough for the first damping value to pass with a finite drop. A late window of pure
    // silence gives an infinite drop and fails, so the shortest decay must still leave some signal
    // there.
    double previous_drop = 1e9;
    for (float damping : {0.2f, 0.5f, 0.8f}) {
      ScopedRandom random(4);
      PartRig rig(model);
      rig.patch.damping = damping;
      rig.patch.brightness = 0.4f;
      rig.Render(48000, true);
      // Compares the level at 50 to 150 ms with that at 800 to 900 ms. A larger drop means a
      // faster decay, and each higher damping value must give a smaller one than the value before.
      double drop = Db(Rms(rig.out, 2400, 7200) / Rms(rig.out, 38400, 43200));
      EXPECT_LT(drop, previous_drop) << Name(model) << " damping " << damping;
      previous_drop = drop;
    }
  }
}

TEST(ResonatorPart, BrightnessRaisesTheSpectralCentroidOfEveryModel) {
  for (PartModel model : kModels) {
    double centroid[2];
    int i = 0;
    for (float brightness : {0.15f, 0.9f}) {
      ScopedRandom random(5);
      PartRig rig(model);
      rig.patch.brightness = brightness;
      rig.patch.damping = 0.6f;
      rig.Render(2400 + 8192, true);
      // The darker setting is rendered first and lands in index 0, which the ratio below relies
      // on.
      centroid[i++] = Centroid(rig.out, kRate, 1200, 8192);
    }
    EXPECT_GT(centroid[1], 1.2 * centroid[0]) << Name(model);
  }
}

TEST(ResonatorPart, ModalPositionHalfSilencesTheOddOutput) {
  PartRig rig(PartModel::Modal);
  rig.patch.position = 0.5f;
  rig.Render(kBlock, false);  // the pickup position glides there over one block
  // Drops the glide block from the capture, so the exact-zero check below covers just the strum at
  // the settled position.
  rig.out.clear();
  rig.aux.clear();
  rig.Render(9600, true);
  EXPECT_GT(Rms(rig.out, 0, 9600), 1e-3);
  EXPECT_EQ(Peak(rig.aux), 0.0);
}

TEST(ResonatorPart, ModalStructureBendsTheSecondPartial) {
  // With one voice the odd output carries modes 1, 3, 5..., so its lowest peak is the second partial.
  double second[3];
  int i = 0;
  for (float structure : {0.0f, 0.27f, 0.6f}) {
    PartRig rig(PartModel::Modal);
    rig.patch.structure = structure;
    rig.patch.position = 0.2f;
    rig.patch.damping = 0.7f;
    rig.performance.note = 45.0f;  // 110 Hz
    rig.Render(2400 + 16384, true);
    // The search range of 150 to 300 Hz leaves out the 110 Hz fundamental and the third partial
    // near 330 Hz.
    second[i++] = StrongestPeak(rig.aux, kRate, 2400, 16384, 150.0, 300.0).frequency;
  }
  EXPECT_LT(second[0], 215.0);
  // 220 Hz is twice the 110 Hz note, so structure 0.27 is harmonic; the lower setting pulls the
  // partial flat and the higher one pushes it sharp.
  EXPECT_NEAR(second[1], 220.0, 1.0);
  EXPECT_GT(second[2], 225.0);
}

// Magnitude of the strongest peak within a quarter-tone of hz.
double PeakAt(const std::vector<double>& spectrum, double hz) {
  // The range is 1.5 percent to each side, 216.7 to 223.3 Hz at 220 Hz. That is little more than
  // one bin of a 16384-point spectrum, so a tone a semitone away stays out.
  return PeakIn(spectrum, kRate, hz * 0.985, hz * 1.015).magnitude;
}

TEST(ResonatorPart, SympatheticStructureMovesTheIntervalStrings) {
  // Structure 2/7 holds the first interval string a fifth below the note; 4/7 moves the interval
  // strings up to the fifth and octave above it.
  std::vector<float> input = NoiseBurst(2400 + 16384, 480, 0.5f);
  // 7.01955 semitones is the pure fifth, a ratio of 3/2, so this is 146.67 Hz.
  const double fifth_below = 220.0 * std::pow(2.0, -7.01955 / 12.0);
  double level[2];
  int i = 0;
  for (float structure : {2.0f / 7.0f, 4.0f / 7.0f}) {
    ScopedRandom random(12);
    PartRig rig(PartModel::SympatheticStrings);
    rig.performance.internal_exciter = false;
    rig.patch = {structure, 0.5f, 0.7f, 0.3f};
    rig.Render(input.size(), false, &input);
    std::vector<double> spectrum = Spectrum(rig.out, 2400, 16384);
    // Dividing by the level at the note cancels overall loudness, which may differ between the two
    // structures.
    level[i++] = PeakAt(spectrum, fifth_below) / PeakAt(spectrum, 220.0);
  }
  EXPECT_GT(level[0], 0.1);
  EXPECT_GT(level[0], 10.0 * level[1]);
}

TEST(ResonatorPart, QuantizedStringsSoundTheChord) {
  std::vector<float> input = NoiseBurst(2400 + 16384, 480, 0.5f);
  // Four semitones above 220 Hz, about 277.2 Hz: a note of the major seventh chord that the octave
  // chord lacks, so its level tells the two apart.
  const double third = 220.0 * std::pow(2.0, 4.0 / 12.0);
  double level[2];
  int i = 0;
  for (int chord : {0, 8}) {  // octaves only, then a major seventh chord
    ScopedRandom random(13);
    PartRig rig(PartModel::QuantizedStrings);
    rig.performance.internal_exciter = false;
    rig.performance.chord = chord;
    rig.patch.damping = 0.7f;
    rig.Render(input.size(), false, &input);
    std::vector<double> spectrum = Spectrum(rig.out, 2400, 16384);
    level[i++] = PeakAt(spectrum, third) / PeakAt(spectrum, 220.0);
  }
  EXPECT_GT(level[1], 0.1);
  EXPECT_GT(level[1], 10.0 * level[0]);
}

TEST(ResonatorPart, StringStructureStretchesThePartials) {
  double fifth_partial_cents[2];
  int i = 0;
  for (float structure : {0.25f, 0.9f}) {
    ScopedRandom random(14);
    PartRig rig(PartModel::String);
    rig.patch = {structure, 0.8f, 0.7f, 0.3f};
    rig.performance.note = 45.0f;  // 110 Hz
    rig.Render(2400 + 32768, true);
    std::vector<double> spectrum = Spectrum(rig.out, 2400, 32768);
    // The range runs from 533.5 to 605 Hz, wider above 550 Hz because stretching moves the partial
    // upwards, yet short of the sixth harmonic at 660 Hz. The 32768-point window narrows the bins
    // to about 1.5 Hz.
    SpectralPeak partial = PeakIn(spectrum, kRate, 5.0 * 110.0 * 0.97, 5.0 * 110.0 * 1.1);
    fifth_partial_cents[i++] = Cents(partial.frequency, 5.0 * 110.0);
  }
  EXPECT_NEAR(fifth_partial_cents[0], 0.0, 5.0);
  EXPECT_GT(fifth_partial_cents[1], 15.0);
}

TEST(ResonatorPart, FmStructureSelectsTheModulatorRatio) {
  // Each structure is paired with the modulator's interval above the 220 Hz note: 61/128 is an
  // octave, 440 Hz, 96/128 two octaves, 880 Hz, and 43/128 half an octave, about 311.1 Hz.
  struct Case {
    float structure;
    float semitones;
  } cases[] = {{30.0f / 128.0f, 0.0f}, {61.0f / 128.0f, 12.0f}, {96.0f / 128.0f, 24.0f}, {43.0f / 128.0f, 6.0f}};
  for (const Case& c : cases) {
    PartRig rig(PartModel::FmVoice);
    rig.patch = {c.structure, 0.0f, 0.8f, 0.5f};
    rig.Render(2400 + 16384, true);
    double expected = 220.0 * std::pow(2.0, c.semitones / 12.0);
    // With one voice the modulator is measured on aux, where it must be the strongest peak between
    // 100 and 2000 Hz.
    SpectralPeak modulator = StrongestPeak(rig.aux, kRate, 2400, 16384, 100.0, 2000.0);
    EXPECT_NEAR(Cents(modulator.frequency, expected), 0.0, 3.0) << "structure " << c.structure;
  }
}

TEST(ResonatorPart, StringPositionAtTheMiddleCancelsEvenHarmonicsOfAVoice) {
  // With two voices each voice sounds as the string minus its pickup tap; a tap half a period
  // away cancels the even harmonics.
  double second[2];
  int i = 0;
  for (float position : {0.2f, 0.5f}) {
    ScopedRandom random(15);
    PartRig rig(PartModel::String, 2);
    rig.patch = {0.25f, 0.7f, 0.7f, position};
    rig.performance.note = 45.0f;
    rig.Render(2400 + 16384, true);  // the strum lands in voice 1, heard on aux
    std::vector<double> spectrum = Spectrum(rig.aux, 2400, 16384);
    // In half a period the second harmonic completes one whole cycle, so subtracting the tap
    // removes it. The fundamental completes half a cycle and is reinforced, which makes it a
    // steady reference.
    second[i++] = PeakAt(spectrum, 220.0) / PeakAt(spectrum, 110.0);
  }
  EXPECT_LT(second[1], 0.1 * second[0]);
}

TEST(ResonatorPart, StrumsWalkTheVoicesInTheirPatterns) {
  struct Case {
    int polyphony;
    std::vector<int> voices;
  } cases[] = {{1, {0, 0, 0}}, {2, {1, 0, 1, 0}}, {3, {1, 0, 2, 1, 0, 2, 1, 0, 1, 0, 2}}, {4, {1, 2, 3, 0, 1}}};
  // With more than one voice the first strum goes to voice 1, not voice 0. The three-voice row
  // runs to eleven strums to show the order 1, 0, 2, 1, 0, 2, 1, 0 starting over at the ninth.
  for (const Case& c : cases) {
    PartRig rig(PartModel::Modal, c.polyphony);
    for (size_t i = 0; i < c.voices.size(); ++i) {
      rig.Render(kBlock, true);
      // Read after rendering, because the strum takes effect inside Process.
      EXPECT_EQ(rig.part->active_voice(), c.voices[i]) << "polyphony " << c.polyphony << " strum " << i;
    }
  }
}

TEST(ResonatorPart, RaisingPolyphonyDetunesTheNewVoices) {
  PartRig rig(PartModel::Modal, 1);
  rig.performance.note = 60.0f;
  rig.Render(kBlock, true);
  rig.part->SetPolyphony(3);
  // The added voices take voice 0's note plus 0.05 semitones per voice index: 60.05 for voice 1
  // and 60.1 for voice 2.
  EXPECT_FLOAT_EQ(rig.part->note(1), 60.05f);
  EXPECT_FLOAT_EQ(rig.part->note(2), 60.1f);
  rig.part->SetPolyphony(2);
  // Lowering the polyphony leaves the notes alone, and a voice no longer in use can still be read.
  EXPECT_FLOAT_EQ(rig.part->note(2), 60.1f);
}

TEST(ResonatorPart, TwoVoicesSplitAcrossOddAndEvenOutputs) {
  for (PartModel model : kModels) {
    ScopedRandom random(6);
    PartRig rig(model, 2);
    MakeFmHarmonic(model, rig.patch);
    rig.patch.damping = 0.75f;
    rig.performance.note = 45.0f;  // 110 Hz, struck into voice 1 (aux)
    rig.Render(kBlock * 100, true);
    rig.performance.note = 64.0f;  // 329.6 Hz, struck into voice 0 (out)
    // Clears just the captured audio. The part keeps its state, so voice 1 goes on ringing on aux
    // while voice 0 is struck.
    rig.out.clear();
    rig.aux.clear();
    rig.Render(2400 + 16384, true);
    std::vector<double> out_spectrum = Spectrum(rig.out, 2400, 16384);
    std::vector<double> aux_spectrum = Spectrum(rig.aux, 2400, 16384);
    double out_high = PeakIn(out_spectrum, kRate, 300.0, 360.0).magnitude;
    double out_low = PeakIn(out_spectrum, kRate, 100.0, 120.0).magnitude;
    double aux_low = PeakIn(aux_spectrum, kRate, 100.0, 120.0).magnitude;
    // The low note may leak into out at no more than a quarter of the high note's level, about 12
    // dB down.
    EXPECT_GT(out_high, 4.0 * out_low) << Name(model);
    // A loose bound that shows the first note is still sounding on aux, since the models decay at
    // different rates.
    EXPECT_GT(aux_low, 1e-3 * out_high) << Name(model);
    EXPECT_NEAR(Cents(PeakIn(out_spectrum, kRate, 300.0, 360.0).frequency, 329.6276), 0.0, 12.0) << Name(model);
  }
}

TEST(ResonatorPart, EveryPolyphonyRingsItsStruckNotes) {
  const float notes[4] = {45.0f, 52.0f, 57.0f, 64.0f};
  for (PartModel model : kModels) {
    for (int polyphony = 1; polyphony <= 4; ++polyphony) {
      ScopedRandom random(7);
      PartRig rig(model, polyphony);
      MakeFmHarmonic(model, rig.patch);
      rig.patch.damping = 0.8f;
      for (float note : notes) {
        rig.performance.note = note;
        // Strums follow each other every 960 samples, 20 ms, so with several voices the earlier
        // notes are still ringing when the next one arrives.
        rig.Render(kBlock * 40, true);
      }
      std::string what = Name(model) + " polyphony " + std::to_string(polyphony);
      EXPECT_TRUE(AllFinite(rig.out)) << what;
      EXPECT_TRUE(AllFinite(rig.aux)) << what;
      size_t end = rig.out.size();
      // The window is the last strum's own 960 samples. Both outputs are summed because the struck
      // voice may be heard on either one.
      EXPECT_GT(Rms(rig.out, end - 960, end) + Rms(rig.aux, end - 960, end), 1e-3) << what;
      for (int v = 0; v < polyphony; ++v) EXPECT_TRUE(std::isfinite(rig.part->note(v))) << what;
    }
  }
}

TEST(ResonatorPart, RepeatingTheConfigurationKeepsRingingAndAChangeRestarts) {
  PartRig rig(PartModel::Modal, 2);
  rig.patch.damping = 0.8f;
  rig.Render(kBlock, true);
  for (int i = 0; i < 100; ++i) {
    // Setting the model and polyphony already in use must not reset the voices, so a caller may
    // repeat both before each block.
    rig.part->SetModel(PartModel::Modal);
    rig.part->SetPolyphony(2);
    rig.Render(kBlock, false);
  }
  size_t end = rig.out.size();
  EXPECT_GT(Rms(rig.out, end - 480, end) + Rms(rig.aux, end - 480, end), 1e-3);
  rig.part->SetModel(PartModel::FmVoice);
  // No strum follows the change of model, so exact silence shows that the ringing of the old model
  // was dropped.
  rig.Render(kBlock * 10, false);
  end = rig.out.size();
  EXPECT_EQ(Peak(std::vector<float>(rig.out.end() - kBlock * 10, rig.out.end())), 0.0);
}

TEST(ResonatorPart, SmallNoteMovesAreSmoothedAndJumpsAreTakenAtOnce) {
  PartRig rig(PartModel::Modal);
  rig.performance.note = 69.0f;
  rig.Render(kBlock, false);
  rig.performance.note = 69.3f;
  rig.Render(kBlock, false);
  // After one block at 69.3 the recent notes still hold a majority of 69.0, so the median stays
  // put and a single stray reading has no effect.
  EXPECT_FLOAT_EQ(rig.part->note(0), 69.0f);  // one new value does not move the median
  rig.Render(kBlock * 4, false);
  // Once the new value fills the median the note glides, so after four more blocks it lies between
  // the old and the new value.
  EXPECT_GT(rig.part->note(0), 69.05f);
  EXPECT_LT(rig.part->note(0), 69.3f);
  rig.performance.note = 71.0f;
  rig.Render(kBlock, false);
  // A move of about 1.7 semitones or more skips the median and the glide, so a played note is in
  // tune from its first block.
  EXPECT_FLOAT_EQ(rig.part->note(0), 71.0f);
}

TEST(ResonatorPart, BypassCopiesTheInputToBothOutputs) {
  PartRig rig(PartModel::String);
  rig.part->SetBypass(true);
  std::vector<float> input = NoiseBurst(480, 480, 0.7f);
  // The strum must have no effect under bypass. 480 samples are 20 whole blocks, so Render passes
  // on all of the input and the vectors can be compared for equality.
  rig.Render(480, true, &input);
  EXPECT_EQ(rig.out, input);
  EXPECT_EQ(rig.aux, input);
}

TEST(ResonatorPart, LongBlocksRenderAsTwentyFourSamplePieces) {
  PartRig whole(PartModel::Modal);
  PartRig pieces(PartModel::Modal);
  std::vector<float> input = NoiseBurst(96, 96, 0.3f);
  std::vector<float> out(96), aux(96);
  PerformanceState strum = whole.performance;
  strum.strum = true;
  // One call of 96 samples must match four calls of 24 with the strum in the first alone. The
  // split inside Process therefore has to drop the strum after its first piece and to smooth the
  // controls once per piece.
  whole.part->Process(strum, whole.patch, input.data(), out.data(), aux.data(), 96);
  pieces.Render(96, true, &input);
  EXPECT_EQ(out, pieces.out);
  EXPECT_EQ(aux, pieces.aux);
}

TEST(ResonatorPart, StringModelsAreReproducibleForOneRandomState) {
  for (PartModel model : {PartModel::SympatheticStrings, PartModel::String, PartModel::StringAndReverb}) {
    std::vector<float> first, second;
    for (std::vector<float>* target : {&first, &second}) {
      // Each pass seeds a new state and builds a new part, so nothing carries over from the first
      // render to the second.
      ScopedRandom random(42);
      PartRig rig(model, 2);
      rig.Render(4800, true);
      *target = rig.out;
    }
    EXPECT_EQ(first, second) << Name(model);
  }
}

TEST(ResonatorPart, SympatheticNotesFollowTheIntervalsAndChords) {
  PartRig rig(PartModel::SympatheticStrings, 1);
  float d[8];
  // The arguments are the tonic, the note, the structure, the output array and its length. With
  // eight strings, entries 5 to 7 are slightly sharp copies of entries 0 to 2, so d[6] is 3.011
  // here.
  rig.part->ComputeSympatheticStringsNotes(3.0f, 60.0f, 0.0f, d, 8);
  EXPECT_FLOAT_EQ(d[0], 60.0f);
  EXPECT_FLOAT_EQ(d[1], 3.0f);  // structure 0: the first interval string sits on the tonic
  EXPECT_FLOAT_EQ(d[5], 60.013f);
  EXPECT_FLOAT_EQ(d[6], d[1] + 0.011f);
  EXPECT_FLOAT_EQ(d[7], d[2] + 0.007f);

  rig.part->ComputeSympatheticStringsNotes(0.0f, 60.0f, 4.0f / 7.0f, d, 8);
  // 60 plus the pure fifth of 7.01955 semitones.
  EXPECT_NEAR(d[1], 67.01955f, 1e-3f);  // held on the fifth for most of the control's travel

  rig.part->SetPolyphony(2);
  // With more than one voice the third argument is a chord number instead of a structure. Chord 2
  // puts the strings at -12, 0, 0.01 and 12 semitones from the note.
  rig.part->ComputeSympatheticStringsNotes(0.0f, 60.0f, 2.0f, d, 4);
  EXPECT_FLOAT_EQ(d[0], 48.0f);
  EXPECT_FLOAT_EQ(d[1], 60.0f);
  EXPECT_FLOAT_EQ(d[2], 60.01f);
  EXPECT_FLOAT_EQ(d[3], 72.0f);

  rig.part->SetPolyphony(4);
  rig.part->ComputeSympatheticStringsNotes(0.0f, 60.0f, 99.0f, d, 2);  // chord beyond 10 holds at 10
  EXPECT_FLOAT_EQ(d[0], 48.0f);
  EXPECT_FLOAT_EQ(d[1], 72.0f);
}

TEST(ResonatorPart, ReverbModelKeepsATailAfterTheStringHasDied) {
  std::vector<float> input = NoiseBurst(48000, 480, 2.0f);
  double tail[2];
  int i = 0;
  for (PartModel model : {PartModel::String, PartModel::StringAndReverb}) {
    PartRig rig(model);
    rig.performance.internal_exciter = false;
    rig.patch.damping = 0.0f;  // the shortest string; reverb amount 0.1, time 0.35
    rig.Render(input.size(), false, &input);
    // Measures from 300 to 600 ms, long after the 10 ms burst. Both outputs are summed, so the
    // result does not depend on how a model shares its sound between them.
    tail[i++] = Rms(rig.out, 14400, 28800) + Rms(rig.aux, 14400, 28800);
  }
  EXPECT_GT(tail[1], 5.0 * tail[0]);
  EXPECT_GT(tail[1], 1e-4);
}

TEST(ResonatorPart, ReverbModelOutputsAreStereo) {
  ScopedRandom random(9);
  PartRig rig(PartModel::StringAndReverb);
  rig.patch.damping = 0.9f;
  rig.Render(24000, true);
  double correlation = 0.0, left = 0.0, right = 0.0;
  // Skips the first 100 ms, so the figure describes the tail and not the attack.
  for (size_t i = 4800; i < 24000; ++i) {
    correlation += static_cast<double>(rig.out[i]) * rig.aux[i];
    left += static_cast<double>(rig.out[i]) * rig.out[i];
    right += static_cast<double>(rig.aux[i]) * rig.aux[i];
  }
  EXPECT_GT(left, 0.0);
  EXPECT_GT(right, 0.0);
  // Identical outputs would give 1, and so would inverted ones, because the magnitude is taken.
  EXPECT_LT(std::fabs(correlation) / std::sqrt(left * right), 0.9);
}

TEST(ResonatorPart, ExtremeAndNonFiniteControlsGiveFiniteBoundedOutput) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {0.0f, 1.0f, nan, -inf, inf, 7.0f};
  const float notes[] = {-300.0f, 400.0f, nan, inf, 0.0f, 127.0f};
  for (PartModel model : kModels) {
    for (int polyphony : {1, 4}) {
      for (size_t k = 0; k < 6; ++k) {
        ScopedRandom random(10 + static_cast<uint32_t>(k));
        PartRig rig(model, polyphony);
        // The values rotate through the controls, so each one meets a different input in each
        // case. For k = 2 the four patch fields get NaN, minus infinity, infinity and 7, fm gets 0
        // and transpose gets 1.
        rig.patch = {values[k], values[(k + 1) % 6], values[(k + 2) % 6], values[(k + 3) % 6]};
        rig.performance.note = notes[k];
        rig.performance.fm = values[(k + 4) % 6];
        rig.performance.transpose = values[(k + 5) % 6];
        rig.performance.chord = k == 0 ? -5 : 40;
        std::vector<float> input(4800);
        for (size_t i = 0; i < input.size(); ++i) {
          // NaN lands on multiples of 97 and infinity on the other multiples of 89; the rest
          // alternates between five samples of -2 and five of 1e30.
          input[i] = (i % 97 == 0) ? nan : (i % 89 == 0 ? inf : ((i / 5) & 1 ? 1e30f : -2.0f));
        }
        for (int strum = 0; strum < 4; ++strum) rig.Render(input.size(), true, &input);
        std::string what = Name(model) + " polyphony " + std::to_string(polyphony) + " case " + std::to_string(k);
        // Finiteness is asserted before the peaks are taken, because Peak skips NaN and would let
        // it through.
        ASSERT_TRUE(AllFinite(rig.out)) << what;
        ASSERT_TRUE(AllFinite(rig.aux)) << what;
        EXPECT_LT(Peak(rig.out), 20.0) << what;
        EXPECT_LT(Peak(rig.aux), 20.0) << what;
      }
    }
  }
}

TEST(ResonatorPart, ModelNumbersOutsideTheSixAreHeldAtTheNearest) {
  PartRig rig(PartModel::String);
  // Model numbers are clamped, not rejected: 9 becomes the last model and -2 the first, and
  // model() reports the clamped one.
  rig.part->SetModel(static_cast<PartModel>(9));
  EXPECT_EQ(rig.part->model(), PartModel::StringAndReverb);
  rig.part->SetModel(static_cast<PartModel>(-2));
  EXPECT_EQ(rig.part->model(), PartModel::Modal);
  rig.Render(480, true);
  EXPECT_TRUE(AllFinite(rig.out));
}

TEST(ResonatorPart, InitZeroesOnlyTheReverbWordsItOwns) {
  // The block is longer than the 32768 words the part owns, and the 7232 words after them act as a
  // guard that shows a write past the end.
  std::vector<uint16_t> memory(40000, 0xabcd);
  auto part = std::make_unique<Part>();
  part->Init(memory.data());
  for (size_t i = 0; i < 32768; ++i) ASSERT_EQ(memory[i], 0u) << i;
  for (size_t i = 32768; i < memory.size(); ++i) ASSERT_EQ(memory[i], 0xabcd) << i;
}

}  // namespace
