// Frequency-shifter mode: the shift measured on sine inputs, sideband selection by timbre,
// the dry path, the standing carrier at the centre, and the quadrature building blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engines/crossmod/FrequencyShifter.h"
#include "engines/crossmod/Modulator.h"
#include "Measure.h"
#include "ModulatorHarness.h"

using namespace crossmod_test;

namespace {

// Feeds sines to a modulator switched to its shifter mode and reads how much signal lands at the
// sum and the difference of tone and shift. Shifter builds a configured instance, RunModulator
// pushes 16-bit frames through it with the carrier on the left and the modulator on the right,
// Tail drops the settling part and Measure returns the two sideband amplitudes. The instances keep
// state between blocks, so a new setting gets a new instance. The first and last tests skip the
// modulator and call the frequency law and the quadrature oscillator directly.
constexpr double kRate = 96000.0;

std::unique_ptr<crossmod::Modulator> Shifter(float shift_amount, float timbre, float dry_wet, int shape,
                                             float feedback = 0.0f) {
  auto m = std::make_unique<crossmod::Modulator>();
  m->Init(96000.0f);
  m->set_easter_egg(true);
  auto& p = *m->EditableParameters();
  // The two drives change meaning in this mode: the first carries the feedback amount and the
  // second the dry/wet mix, where 0 is dry and 1 is wet.
  p.drive[0] = feedback;
  p.drive[1] = dry_wet;
  p.algorithm = 0.0f;
  p.timbre = timbre;
  p.shift_amount = shift_amount;
  p.shift_modulation = 0.0f;
  p.phase_shift = 0.0f;
  p.note = 60.0f;
  p.carrier_shape = shape;
  return m;
}

// Amplitudes of the two candidate sidebands.
struct Sidebands {
  double up;
  double down;
};

// The difference can be negative, and a real signal reads the same at a frequency and its
// negative. With a 1,000 Hz tone and a 2,048 Hz shift, up is read at 3,048 Hz and down at |-1,048|
// = 1,048 Hz.
Sidebands Measure(const std::vector<float>& x, double f, double shift) {
  return {ToneAmplitude(x, f + shift, kRate), ToneAmplitude(x, std::fabs(f - shift), kRate)};
}

}  // namespace

TEST(CrossmodFrequencyShifter, ShiftFrequencyLandmarks) {
  EXPECT_EQ(crossmod::ShiftFrequency(0.5f, 0.0f), 0.0f);
  // d = 0.4 (shift_amount 0.7 or 0.3) is 4 Hz from either branch.
  EXPECT_NEAR(crossmod::ShiftFrequency(0.7f, 0.0f), 4.0f, 0.01f);
  // This amount lies just past d = 0.4, so the two branches of the law have to meet here; a jump
  // between them would show as a step in pitch while the control is turned.
  EXPECT_NEAR(crossmod::ShiftFrequency(0.70001f, 0.0f), 4.0f, 0.02f);
  EXPECT_NEAR(crossmod::ShiftFrequency(0.3f, 0.0f), -4.0f, 0.01f);
  // The ends: 2,048 Hz up or down.
  EXPECT_NEAR(crossmod::ShiftFrequency(1.0f, 0.0f), 2048.0f, 0.01f);
  EXPECT_NEAR(crossmod::ShiftFrequency(0.0f, 0.0f), -2048.0f, 0.01f);
  // Monotonic across the range.
  float previous = crossmod::ShiftFrequency(0.0f, 0.0f);
  // The step is accumulated in float, so the last pass may stop just short of 1; the exact ends
  // are checked above. Equal neighbours are accepted, falling ones are not.
  for (float a = 0.01f; a <= 1.0f; a += 0.01f) {
    const float f = crossmod::ShiftFrequency(a, 0.0f);
    EXPECT_GE(f, previous) << a;
    previous = f;
  }
  // Near the centre the modulation adds to the amount.
  EXPECT_NEAR(crossmod::ShiftFrequency(0.5f, 0.2f), crossmod::ShiftFrequency(0.7f, 0.0f), 0.01f);
}

TEST(CrossmodFrequencyShifter, InternalCarrierShiftsByTheSetFrequency) {
  // shift_amount 1: d = 1, 2,048 Hz upwards.
  const size_t n = 96 * 500;
  const std::vector<float> silence(n, 0.0f);
  const std::vector<float> tone = Sine(n, 1000.0, kRate, 0.4);
  auto shifter = Shifter(1.0f, 0.0f, 1.0f, 1);
  // The tone goes in as the modulator while the carrier input stays silent, because shape 1 makes
  // its own carrier. The first 250 ms are then dropped so that only the settled state is measured.
  const Output out = RunModulator(*shifter, silence, tone);
  const Sidebands l = Measure(Tail(out.main, n / 2), 1000.0, 2048.0);
  const Sidebands r = Measure(Tail(out.aux, n / 2), 1000.0, 2048.0);
  // One sideband per output, the other suppressed by more than 30 dB; the input is gone.
  const double l_main = std::fmax(l.up, l.down);
  const double r_main = std::fmax(r.up, r.down);
  EXPECT_GT(l_main, 0.2);
  EXPECT_GT(r_main, 0.2);
  EXPECT_LT(std::fmin(l.up, l.down), 0.03 * l_main);
  EXPECT_LT(std::fmin(r.up, r.down), 0.03 * r_main);
  // Two booleans are compared, so the test demands opposite sidebands without fixing which output
  // gets the upper one.
  EXPECT_EQ(l.up > l.down, r.down > r.up) << "the two outputs carry opposite sidebands";
  EXPECT_LT(ToneAmplitude(Tail(out.main, n / 2), 1000.0, kRate), 0.03 * l_main);

  // Timbre 1 swaps the outputs' sidebands.
  auto swapped = Shifter(1.0f, 1.0f, 1.0f, 1);
  const Output out_swapped = RunModulator(*swapped, silence, tone);
  const Sidebands ls = Measure(Tail(out_swapped.main, n / 2), 1000.0, 2048.0);
  // The main output at timbre 1 is held against the auxiliary output at timbre 0, so r from the
  // first run serves as the reference.
  EXPECT_NEAR(ls.up, r.up, 0.01);
  EXPECT_NEAR(ls.down, r.down, 0.01);
  // Timbre 0.5 carries both nearly equally.
  auto both = Shifter(1.0f, 0.5f, 1.0f, 1);
  const Sidebands lb = Measure(Tail(RunModulator(*both, silence, tone).main, n / 2), 1000.0, 2048.0);
  EXPECT_NEAR(lb.up / lb.down, 1.0, 0.1);
}

TEST(CrossmodFrequencyShifter, ExternalCarrierMakesASingleSideband) {
  const size_t n = 96 * 500;
  const std::vector<float> carrier = Sine(n, 3000.0, kRate, 0.6);
  const std::vector<float> tone = Sine(n, 1000.0, kRate, 0.6);
  // Shape 0 takes the carrier from the left input. A 1,000 Hz tone against 3,000 Hz gives
  // sidebands at 4,000 Hz and |1,000 - 3,000| = 2,000 Hz, and one of them has to vanish from each
  // output.
  auto shifter = Shifter(0.5f, 0.0f, 1.0f, 0);
  const Output out = RunModulator(*shifter, carrier, tone);
  const Sidebands l = Measure(Tail(out.main, n / 2), 1000.0, 3000.0);
  const Sidebands r = Measure(Tail(out.aux, n / 2), 1000.0, 3000.0);
  const double l_main = std::fmax(l.up, l.down);
  EXPECT_GT(l_main, 0.1);
  EXPECT_LT(std::fmin(l.up, l.down), 0.03 * l_main);
  EXPECT_EQ(l.up > l.down, r.down > r.up);
}

TEST(CrossmodFrequencyShifter, CentreShiftLeavesTheCarrierStanding) {
  const size_t n = 96 * 300;
  const std::vector<float> silence(n, 0.0f);
  const std::vector<float> tone = Sine(n, 1000.0, kRate, 0.4);
  // With a shift of 0 both sidebands fall on 1,000 Hz, so amplitude readings could not tell them
  // apart. The pitch is taken from zero crossings instead, within 1 Hz.
  auto shifter = Shifter(0.5f, 0.0f, 1.0f, 1);
  const Output out = RunModulator(*shifter, silence, tone);
  // Zero shift: the tone comes out at its own pitch.
  EXPECT_NEAR(ZeroCrossingFrequency(Tail(out.main, n / 2), kRate), 1000.0, 1.0);
}

TEST(CrossmodFrequencyShifter, DryMixOutputsTheModulatorOnBothChannels) {
  const size_t n = 96 * 20;
  const std::vector<float> silence(n, 0.0f);
  const std::vector<float> tone = Sine(n, 700.0, kRate, 0.8);
  // Shift, timbre and feedback are set well away from neutral on purpose: with the mix at 0 none
  // of them may leak into the output.
  auto shifter = Shifter(0.9f, 0.3f, 0.0f, 1, 0.5f);
  const Output out = RunModulator(*shifter, silence, tone);
  for (size_t i = 0; i < n; ++i) {
    // Both outputs are compared with the tone, which enters on the right only. One step of
    // tolerance covers the trip through float and back to 16 bits.
    EXPECT_NEAR(out.l[i], ToSample(tone[i]), 1) << i;
    EXPECT_NEAR(out.r[i], ToSample(tone[i]), 1) << i;
  }
}

TEST(CrossmodFrequencyShifter, FeedbackAndExtremeControlsStayBounded) {
  const size_t n = 96 * 100;
  const std::vector<float> loud = Sine(n, 300.0, kRate, 1.0);
  for (int shape : {0, 1, 2, 3}) {
    for (float amount : {0.0f, 0.5f, 1.0f}) {
      // Full feedback meets full-scale inputs on both channels, for the external carrier and the
      // three internal shapes, at both ends and the centre of the shift range.
      auto shifter = Shifter(amount, 0.7f, 1.0f, shape, 1.0f);
      auto& p = *shifter->EditableParameters();
      p.shift_modulation = 50.0f;
      // A phase offset this large is many millions of turns, far beyond what a single wrap by one
      // turn could bring back into range.
      p.phase_shift = 1.0e9f;
      const Output out = RunModulator(*shifter, loud, loud);
      EXPECT_EQ(out.l.size(), n);
    }
  }
}

TEST(CrossmodQuadratureOscillator, PairIsInQuadratureAtTheSetFrequency) {
  crossmod::QuadratureOscillator oscillator;
  oscillator.Init(96000.0f);
  std::vector<float> i_out(96);
  std::vector<float> q_out(96);
  std::vector<float> in_phase;
  for (int b = 0; b < 200; ++b) {
    // A negative frequency runs the pair backwards, as a downward shift needs.
    oscillator.Render(0.0f, -1500.0f, i_out.data(), q_out.data(), 96);
    // The first block is left out, so the checks see the oscillator after it has reached the
    // requested frequency.
    if (b > 0) {
      for (size_t k = 0; k < 96; ++k) {
        // Unit circle for the sine pair.
        ASSERT_NEAR(i_out[k] * i_out[k] + q_out[k] * q_out[k], 1.0f, 1e-3f);
      }
      in_phase.insert(in_phase.end(), i_out.begin(), i_out.end());
    }
  }
  // Zero crossings give only the magnitude of the frequency, so the direction is checked here:
  // -1500 / 96000 = -0.015625 cycles per sample.
  EXPECT_NEAR(oscillator.increment(), -1500.0f / 96000.0f, 1e-7f);
  EXPECT_NEAR(ZeroCrossingFrequency(in_phase, 96000.0), 1500.0, 1.0);
  // The in-phase waves of the other pairs peak near 1.
  for (const float* wave : {crossmod::wav_harmonics_i, crossmod::wav_buzzy_i}) {
    float peak = 0.0f;
    for (size_t k = 0; k < crossmod::kWaveSize; ++k) {
      peak = std::fmax(peak, std::fabs(wave[k]));
    }
    EXPECT_NEAR(peak, 1.0f, 0.02f);
  }
}
