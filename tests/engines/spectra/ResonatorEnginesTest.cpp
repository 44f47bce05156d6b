// Modal, string and swarm engines measured on their outputs: pitch and decay after a strike,
// structure and non-linearity, the three strings taken in turn, continuous excitation without a
// trigger, and the swarm's spread, grain bursts and silence before the first burst.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "EngineRender.h"
#include "engines/dspkit/Random.h"
#include "engines/spectra/ModalEngine.h"
#include "engines/spectra/StringEngine.h"
#include "engines/spectra/SwarmEngine.h"

namespace {

using namespace spectra_test;

// Fixture for the engine tests below that use TEST_F. Each of them builds new rigs, sets the
// engine going through Strike or RenderEngine, and judges the rendered out and aux vectors by
// pitch, level or decay. The one thing shared between tests is the static random generator, so
// that is the one thing SetUp puts back.
class Resonators : public ::testing::Test {
 protected:
  // The generator state is static and would otherwise carry over from whichever test ran before,
  // so noise-driven results would depend on test order. Rigs built one after another inside a
  // single test still continue the same sequence rather than restarting it.
  void SetUp() override { dspkit::Random::rng_state_ = 4242; }
};

// Lets the engine settle with the trigger patched but low (the modal structure is smoothed
// slowly), then strikes it and renders `samples` from the strike on.
template <typename E>
Rendered Strike(E& engine, const spectra::EngineParameters& p, size_t samples,
                size_t settle_blocks = 2000) {
  // The strike position 1 << 30 lies far beyond the settling render, so the trigger counts as
  // patched but does not fire. The result is dropped; what matters is the state left in the
  // engine.
  RenderEngine(engine, p, settle_blocks * kEngineBlock, 1 << 30);
  // Position 0 puts the strike in the first block, so sample 0 of the result is the strike. Decay
  // times and measuring windows in the tests count from there.
  return RenderEngine(engine, p, samples, 0);
}

// ---------------------------------------------------------------------------------------------
// Modal

TEST_F(Resonators, ModalRingsAtTheNoteWithHarmonicPartialsAtNeutralStructure) {
  // Three notes an octave apart guard against a tuning error that grows with pitch. A new rig for
  // each note keeps the earlier strike from ringing into the measurement.
  for (float note : {48.0f, 60.0f, 72.0f}) {
    auto rig = MakeEngine<spectra::ModalEngine>();
    const Rendered r = Strike(rig->engine, Parameters(note, 0.27f, 0.5f, 0.6f), 16384);
    ASSERT_TRUE(AllFinite(r.out));
    const double f = spectra::NoteFrequency(note);
    // Measuring starts 480 samples in, past the strike itself, and the peak is searched for near
    // the expected frequency.
    EXPECT_NEAR(Cents(PeakFrequency(r.out, f, 1.0, 480), f), 0.0, 5.0) << note;
    EXPECT_NEAR(Cents(PeakFrequency(r.out, 2.0 * f, 0.5, 480), 2.0 * f), 0.0, 5.0)
        << "the second partial is an exact octave at stiffness 0";
  }
}

TEST_F(Resonators, ModalStructureStretchesThePartials) {
  const float note = 48.0f;
  const double f = spectra::NoteFrequency(note);
  // Returns the ratio of the second partial to the fundamental as measured, not to the nominal
  // note. Stiffness may shift the fundamental too, and dividing by the measured value takes that
  // shift out.
  auto second_partial = [&](float structure) {
    auto rig = MakeEngine<spectra::ModalEngine>();
    const Rendered r = Strike(rig->engine, Parameters(note, structure, 0.7f, 0.6f), 16384);
    const double fundamental = PeakFrequency(r.out, f, 3.0, 480);
    // The search is wider than in the neutral test because the partial is expected to move. A
    // ratio of 2.1 is already about 84 cents above the octave, and 1.99 about 9 cents below it.
    return PeakFrequency(r.out, 2.0 * fundamental, 5.0, 480) / fundamental;
  };
  EXPECT_NEAR(second_partial(0.27f), 2.0, 0.01);
  EXPECT_LT(second_partial(0.1f), 1.99) << "negative stiffness compresses";
  EXPECT_GT(second_partial(0.6f), 2.1) << "positive stiffness stretches";
}

TEST_F(Resonators, ModalDampingSetsTheDecay) {
  // Same note, structure and timbre each time, so morph alone accounts for the difference in
  // decay.
  auto decay = [](float morph) {
    auto rig = MakeEngine<spectra::ModalEngine>();
    const Rendered r = Strike(rig->engine, Parameters(60.0f, 0.27f, 0.5f, morph), 96000);
    return DecayTime(r.out, 0.1);
  };
  const size_t short_decay = decay(0.2f);
  const size_t long_decay = decay(0.7f);
  // At 48 kHz, 9600 samples are 0.2 seconds. The second check is relative, so it holds the
  // ordering without fixing an absolute long decay.
  EXPECT_LT(short_decay, 9600u);
  EXPECT_GT(long_decay, 3 * short_decay);
}

TEST_F(Resonators, ModalIsSilentWithoutAStrikeAndRingsOnNoiseWhenUnpatched) {
  auto rig = MakeEngine<spectra::ModalEngine>();
  const spectra::EngineParameters p = Parameters(60.0f, 0.3f, 0.5f, 0.5f);
  // The patched but unstruck render has to come first: once the noise exciter has run, the modes
  // would still be ringing and exact silence could not be expected.
  const Rendered idle = RenderEngine(rig->engine, p, 4800, 1 << 30);
  EXPECT_EQ(MaxAbs(idle.out), 0.0);
  EXPECT_EQ(MaxAbs(idle.aux), 0.0);
  // Leaving out the strike position renders with the trigger unpatched, which turns on continuous
  // excitation in the same engine.
  const Rendered bowed = RenderEngine(rig->engine, p, 48000);
  // The level is taken over the last 9600 of 48000 samples, so a sound that merely flared up at
  // the start would not pass.
  EXPECT_GT(Rms(bowed.out, 38400), 0.005) << "sustained by the noise exciter";
  EXPECT_GT(Rms(bowed.aux, 38400), 0.0);
  const double f = spectra::NoteFrequency(60.0f);
  // The tolerance is 10 cents instead of the 5 used after a strike, since a noise-driven peak
  // wanders more than a free decay.
  EXPECT_NEAR(Cents(PeakFrequency(bowed.out, f, 1.0, 24000), f), 0.0, 10.0);
}

TEST_F(Resonators, ModalAccentBrightensAndLengthens) {
  // Accent is the fifth parameter; the other four stay fixed so that it alone explains the
  // difference.
  auto strike = [](float accent) {
    auto rig = MakeEngine<spectra::ModalEngine>();
    return Strike(rig->engine, Parameters(60.0f, 0.3f, 0.3f, 0.4f, accent), 48000);
  };
  const Rendered soft = strike(0.0f);
  const Rendered hard = strike(1.0f);
  EXPECT_GT(DecayTime(hard.out, 0.1), DecayTime(soft.out, 0.1));
  // Brightness is compared over the first 8192 samples, close to the strike, where the upper modes
  // have not yet died away.
  EXPECT_GT(SpectralCentre(hard.out, 40, 135, 0, 8192), SpectralCentre(soft.out, 40, 135, 0, 8192));
}

// Works on the resonator and its table directly, without an engine or the fixture, so the random
// generator is not reseeded here.
TEST(ModalResonator, ModeAmplitudesStartAtAQuarterAndFallSlowly) {
  spectra::Resonator resonator;
  resonator.Init(0.015f, 24);
  EXPECT_FLOAT_EQ(resonator.mode_amplitude(0), 0.25f);
  EXPECT_LT(resonator.mode_amplitude(5), resonator.mode_amplitude(0));
  EXPECT_GT(resonator.mode_amplitude(5), 0.15f);
  // The three entries pin one point on each side of zero and zero itself: entry 0 is negative, 16
  // is exactly 0 and 37 is positive. These are the signs that compress, keep or stretch the
  // partials in the structure test.
  EXPECT_NEAR(spectra::lut_stiffness[37], 0.0749965f, 4e-6f);
  EXPECT_FLOAT_EQ(spectra::lut_stiffness[16], 0.0f);
  EXPECT_FLOAT_EQ(spectra::lut_stiffness[0], -0.0625f);
}

// ---------------------------------------------------------------------------------------------
// String

TEST_F(Resonators, StringPlucksAtTheNote) {
  for (float note : {40.0f, 52.0f, 64.0f, 76.0f}) {
    auto rig = MakeEngine<spectra::StringEngine>();
    // Twenty settling blocks are enough here, as no slowly smoothed structure is involved, but
    // they must stay above the 14 blocks for which the pitch history is empty after Reset.
    const Rendered r = Strike(rig->engine, Parameters(note, 0.25f, 0.5f, 0.7f), 16384, 20);
    ASSERT_TRUE(AllFinite(r.out));
    const double f = spectra::NoteFrequency(note);
    EXPECT_NEAR(Cents(PeakFrequency(r.out, f, 1.0, 1200), f), 0.0, 12.0) << note;
    EXPECT_GT(Rms(r.aux, 0, 240), 0.0) << "the noise burst is on aux";
    // The longest period tested belongs to note 40, about 82.4 Hz or 583 samples at 48 kHz, so by
    // sample 4800 the burst is long over at every note.
    EXPECT_LT(Rms(r.aux, 4800, 9600), 1e-9) << "and lasts one period";
  }
}

TEST_F(Resonators, StringMorphSetsTheDecayUpToEndlessSustain) {
  auto pluck = [](float morph) {
    auto rig = MakeEngine<spectra::StringEngine>();
    return Strike(rig->engine, Parameters(57.0f, 0.25f, 0.6f, morph), 96000, 20);
  };
  const Rendered short_string = pluck(0.2f);
  const Rendered long_string = pluck(0.7f);
  const Rendered endless = pluck(1.0f);
  EXPECT_GT(DecayTime(long_string.out, 0.1), 2 * DecayTime(short_string.out, 0.1));
  // Both windows are 9600 samples long, so the levels compare directly. The early one starts at
  // 2400 to keep the pluck itself out of the reference.
  EXPECT_GT(Rms(endless.out, 86400), 0.3 * Rms(endless.out, 2400, 12000))
      << "morph 1 sustains after two seconds";
}

TEST_F(Resonators, StringNonLinearitiesStayBoundedAndDispersionDetunesThePartials) {
  const float note = 45.0f;
  const double f = spectra::NoteFrequency(note);
  // Covers both ends of the structure range and points between, at full accent. The bound of 20
  // catches a feedback loop that runs away, and the minimum level catches one that dies at once.
  for (float structure : {0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f}) {
    auto rig = MakeEngine<spectra::StringEngine>();
    const Rendered r = Strike(rig->engine, Parameters(note, structure, 0.7f, 0.8f, 1.0f), 24000, 20);
    ASSERT_TRUE(AllFinite(r.out)) << structure;
    EXPECT_LT(MaxAbs(r.out), 20.0) << structure;
    EXPECT_GT(Rms(r.out, 0, 4800), 0.01) << structure;
  }
  // Dispersion stretches the upper partials away from whole multiples.
  auto fifth_partial = [&](float structure) {
    // Searches around five times the nominal note and returns the ratio, so 1.0 means an exact
    // harmonic.
    auto rig = MakeEngine<spectra::StringEngine>();
    const Rendered r = Strike(rig->engine, Parameters(note, structure, 0.8f, 0.85f), 16384, 20);
    return PeakFrequency(r.out, 5.0 * f, 1.5, 480) / (5.0 * f);
  };
  EXPECT_NEAR(fifth_partial(0.25f), 1.0, 0.01);
  // The deviation is taken without its sign; 0.015 is about 26 cents, well clear of the 0.01
  // allowed at the neutral setting.
  EXPECT_GT(std::fabs(fifth_partial(0.7f) - 1.0), 0.015);
}

TEST_F(Resonators, StringTakesThreeVoicesInTurnAndLetsEarlierNotesRing) {
  auto rig = MakeEngine<spectra::StringEngine>();
  // The counter starts on the last string, so that the first strike, which moves on before
  // playing, lands on string 0.
  EXPECT_EQ(rig->engine.active_string(), 2);
  const float notes[] = {50.0f, 57.0f, 62.0f, 69.0f};
  for (int i = 0; i < 4; ++i) {
    RenderEngine(rig->engine, Parameters(notes[i], 0.25f, 0.5f, 0.8f), 240 * kEngineBlock, 0);
    // Strikes 0, 1, 2 and 3 must give strings 0, 1, 2 and 0: the fourth wraps round and takes over
    // the oldest string.
    EXPECT_EQ(rig->engine.active_string(), i % 3) << "strike " << i;
  }
  // After three strikes, all three notes ring together.
  auto chord = MakeEngine<spectra::StringEngine>();
  for (int i = 0; i < 3; ++i) {
    // Forty blocks between strikes is more than the 14 blocks of empty pitch history, so this is
    // the ordinary case; the test after this one covers the quick one.
    RenderEngine(chord->engine, Parameters(notes[i], 0.25f, 0.5f, 0.85f), 40 * kEngineBlock, 0);
  }
  // Renders without a further strike, which would take a string from the chord. The note stays at
  // notes[2] so that the active string is not retuned.
  const Rendered r = RenderEngine(chord->engine, Parameters(notes[2], 0.25f, 0.5f, 0.85f), 16384, 1 << 30);
  const double reference = Amplitude(r.out, spectra::NoteFrequency(notes[2]));
  for (int i = 0; i < 2; ++i) {
    // The earlier strings have decayed for longer, so they need reach just a tenth of the newest
    // one's level.
    EXPECT_GT(Amplitude(r.out, spectra::NoteFrequency(notes[i])), 0.1 * reference) << notes[i];
  }
}

TEST_F(Resonators, QuickSecondStrikeAfterResetKeepsTheFirstStringRingingAtItsPitch) {
  // The pitch history is empty for 14 blocks after Reset: the string let go keeps its note
  // instead of being left at zero frequency (a frozen loop would put out a constant).
  auto rig = MakeEngine<spectra::StringEngine>();
  const float first = 52.0f;
  // Five blocks is shorter than the 14-block history, so the second strike arrives while there is
  // still no delayed pitch to hand to the first string.
  RenderEngine(rig->engine, Parameters(first, 0.25f, 0.5f, 0.85f), 5 * kEngineBlock, 0);
  const Rendered r = RenderEngine(rig->engine, Parameters(76.0f, 0.25f, 0.5f, 0.85f), 16384, 0);
  ASSERT_TRUE(AllFinite(r.out));
  const double f = spectra::NoteFrequency(first);
  // The notes are two octaves apart, so the fourth partial of the first string falls on the second
  // string's fundamental. Searching at the first string's own fundamental avoids mistaking one for
  // the other.
  EXPECT_NEAR(Cents(PeakFrequency(r.out, f, 1.0, 0), f), 0.0, 15.0);
  // A string stuck at zero frequency would show up as a constant offset, which the mean reveals
  // and a pitch search might miss.
  EXPECT_NEAR(Mean(r.out, 4800), 0.0, 0.01);
}

TEST_F(Resonators, StringBelowTheLineLengthRunsAtAReducedRate) {
  auto rig = MakeEngine<spectra::StringEngine>();
  const float note = 10.0f;  // about 14 Hz: a period of over 3,000 samples
  const Rendered r = Strike(rig->engine, Parameters(note, 0.25f, 0.8f, 0.9f), 48000, 20);
  ASSERT_TRUE(AllFinite(r.out));
  // Pitch is not measured; the test asks that the string sounds, stays finite and stays bounded at
  // this low note.
  EXPECT_GT(Rms(r.out), 0.001);
  EXPECT_LT(MaxAbs(r.out), 20.0);
}

// ---------------------------------------------------------------------------------------------
// Swarm

TEST_F(Resonators, SwarmWithoutSpreadPlaysEveryVoiceAtTheNote) {
  auto rig = MakeEngine<spectra::SwarmEngine>();
  const float note = 57.0f;
  // The first 24000 samples are a run-in and the last 8192 are measured. With no strike position
  // the trigger is unpatched.
  const Rendered r = RenderEngine(rig->engine, Parameters(note, 0.0f, 0.5f, 1.0f), 24000 + 8192);
  ASSERT_TRUE(AllFinite(r.out));
  const double f = spectra::NoteFrequency(note);
  EXPECT_NEAR(Cents(PeakFrequency(r.out, f, 1.0, 24000), f), 0.0, 3.0);
  EXPECT_NEAR(Cents(PeakFrequency(r.aux, f, 1.0, 24000), f), 0.0, 3.0);
  // Continuous mode, no spread: eight saws in unison, the fundamental carries most of the sine.
  EXPECT_GT(Amplitude(r.aux, f, 24000, r.aux.size()), 0.5 * std::sqrt(2.0) * Rms(r.aux, 24000));
}

TEST_F(Resonators, SwarmSpreadScattersThePitches) {
  // Without spread the eight saws sound in unison; with full spread only the centre voice
  // (position 0) stays at the note.
  const float note = 57.0f;
  const double f = spectra::NoteFrequency(note);
  // Amplitude at exactly the note's frequency, over the last 8192 samples. Voices moved off the
  // note by the spread drop out of this measure even though they still sound.
  auto at_note = [&](float harmonics) {
    auto rig = MakeEngine<spectra::SwarmEngine>();
    const Rendered r = RenderEngine(rig->engine, Parameters(note, harmonics, 0.5f, 1.0f), 24000 + 8192);
    return Amplitude(r.out, f, 24000, r.out.size());
  };
  EXPECT_GT(at_note(0.0f), 3.0 * at_note(1.0f));
}

TEST_F(Resonators, SwarmBurstsStartOnTriggersFromSilence) {
  auto rig = MakeEngine<spectra::SwarmEngine>();
  // Grain mode (morph 0, size ratio 32), slow grain clock. The window starts half open after
  // Reset and closes within a few blocks.
  const spectra::EngineParameters p = Parameters(60.0f, 0.3f, 0.2f, 0.0f);
  const Rendered idle = RenderEngine(rig->engine, p, 4800, 1 << 30);
  // The first 1200 samples are skipped because the window begins half open and needs a few blocks
  // to close.
  EXPECT_LT(MaxAbs(std::vector<float>(idle.out.begin() + 1200, idle.out.end())), 1e-3)
      << "no grain before the first trigger";
  // Continues on the same engine, so the burst starts from the silence just checked, at sample 0.
  const Rendered burst = RenderEngine(rig->engine, p, 4800, 0);
  ASSERT_TRUE(AllFinite(burst.out));
  EXPECT_GT(MaxAbs(std::vector<float>(burst.out.begin(), burst.out.begin() + 600)), 0.1);
  EXPECT_LT(MaxAbs(burst.out), 2.0);
  // Two windows of 600 samples are compared; by sample 1200 the level must have fallen to less
  // than a tenth of that at the start.
  EXPECT_LT(Rms(burst.out, 1200, 1800), 0.1 * Rms(burst.out, 0, 600)) << "a short grain";
}

TEST_F(Resonators, SwarmGrainModeWithoutTriggerKeepsRestarting) {
  auto rig = MakeEngine<spectra::SwarmEngine>();
  const Rendered r = RenderEngine(rig->engine, Parameters(60.0f, 0.5f, 0.6f, 0.3f), 48000);
  ASSERT_TRUE(AllFinite(r.out));
  const std::vector<double> e = Envelope(r.out, 4800);
  // The render gives ten windows of 4800 samples. The first two are left out as run-in, and a
  // swarm that stopped starting grains would leave a later window near zero.
  for (size_t i = 2; i < e.size(); ++i) EXPECT_GT(e[i], 0.005) << "window " << i;
}

}  // namespace
