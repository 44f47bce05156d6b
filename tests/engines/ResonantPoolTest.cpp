// RESONANT BODY pool: slots, strum latch, volt scaling and the resonator heard at host rates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engines/ResonantBodyPool.h"
#include "engines/dspkit/Random.h"
#include "engines/resonant/Measure.h"

namespace {

using kelto::morva::ResonantBodyControls;
using kelto::morva::ResonantBodyPool;
using namespace resonant_test;

// Baseline controls that the tests copy and then alter one field at a time. With fmAmount at 0 the
// fm input has no effect until a test raises it. The strum field is left at its default here:
// PoolRig::Run writes it on each sample, and a test that calls process() itself sets it by hand.
ResonantBodyControls Struck(int model, int polyphony = 1) {
  ResonantBodyControls c;
  c.note = 57.0f;  // 220 Hz
  c.structure = 0.25f;
  c.brightness = 0.5f;
  c.damping = 0.7f;
  c.position = 0.3f;
  c.fmAmount = 0.0f;
  c.level = 1.0f;
  c.model = model;
  c.polyphony = polyphony;
  c.internalExciter = 1;
  return c;
}

// Installs a private random state for the scope, so string models render reproducibly.
struct ScopedRandom {
  uint32_t state;
  uint32_t* previous;
  // The old override is saved before the new one goes in, so nested scopes unwind in order. The
  // installed pointer aims at this object's own member, so the object has to stay where it was
  // built; a copy would leave the override aimed at the original.
  explicit ScopedRandom(uint32_t seed) : state(seed), previous(dspkit::Random::override_) {
    dspkit::Random::override_ = &state;
  }
  ~ScopedRandom() { dspkit::Random::override_ = previous; }
};

struct PoolRig {
  std::unique_ptr<ResonantBodyPool> pool = std::make_unique<ResonantBodyPool>();
  std::vector<float> odd;
  std::vector<float> even;

  // The id defaults to 7 both here and in Run, and the two must agree or process() meets an
  // unbound id. EXPECT is used because a fatal ASSERT returns from its function, which googletest
  // does not support in constructors.
  explicit PoolRig(double rate = 48000.0, uint32_t id = 7) {
    pool->prepare(rate);
    EXPECT_TRUE(pool->activate(id));
  }

  // Runs n host samples; the strum input is high for the first gate_samples of them.
  void Run(size_t n, ResonantBodyControls c, size_t gate_samples = 1, uint32_t id = 7) {
    // The index starts again at 0 on each call, so a second Run on the same rig lowers the strum
    // after its gate and raises it afresh. The outputs are appended, so sample k of a second call
    // sits k places after the end of the first.
    for (size_t i = 0; i < n; ++i) {
      c.strum = i < gate_samples ? 0.5f : 0.0f;  // 5 V at the jack
      std::array<float, 2> r = pool->process(id, c);
      odd.push_back(r[0]);
      even.push_back(r[1]);
    }
  }
};

TEST(ResonantBodyPool, UnboundIdReturnsZerosAndTouchesNothing) {
  PoolRig rig;
  ResonantBodyControls c = Struck(0);
  c.strum = 1.0f;
  // Only id 7 was bound by the rig, so 99 has no slot. The count afterwards shows that asking for
  // it did not bind one.
  std::array<float, 2> r = rig.pool->process(99, c);
  EXPECT_EQ(r[0], 0.0f);
  EXPECT_EQ(r[1], 0.0f);
  EXPECT_EQ(rig.pool->boundSlotCount(), 1u);
}

TEST(ResonantBodyPool, SilentUntilTheFirstBlockThenStruck) {
  PoolRig rig;
  rig.Run(4800, Struck(0));
  // Samples 0 to 22 must be exactly zero and the level is measured from 24 on. Sample 23 is left
  // out of both checks.
  for (size_t i = 0; i < 23; ++i) EXPECT_EQ(rig.odd[i], 0.0f) << i;
  EXPECT_GT(Rms(rig.odd, 24, 4800), 0.01);
  EXPECT_TRUE(AllFinite(rig.odd));
  EXPECT_TRUE(AllFinite(rig.even));
}

TEST(ResonantBodyPool, AGateStrikesOnceHoweverLongItStaysHigh) {
  PoolRig short_gate, held_gate, two_strums;
  // The two gates differ only in length, 1 sample against 9600, so sample-exact equality means
  // that the falling edge has no effect either.
  short_gate.Run(9600, Struck(0), 1);
  held_gate.Run(9600, Struck(0), 9600);
  EXPECT_EQ(short_gate.odd, held_gate.odd);
  EXPECT_EQ(short_gate.even, held_gate.even);

  two_strums.Run(4800, Struck(0), 1);
  two_strums.Run(4800, Struck(0), 1);
  // Only the second halves are compared: up to sample 4800 both rigs had the same single strike,
  // and from there one has been struck again.
  EXPECT_NE(std::vector<float>(two_strums.odd.begin() + 4800, two_strums.odd.end()),
            std::vector<float>(short_gate.odd.begin() + 4800, short_gate.odd.end()));
}

TEST(ResonantBodyPool, FmInputTransposesTwelveSemitonesPerVoltUpToTheLimit) {
  // The expected pitch is 220 Hz times 2 to the power fm x amount. For 1 V at -0.5 that is 12 x
  // -0.5 = -6 semitones, half an octave down: 220 / sqrt(2) = 155.6 Hz.
  struct Case {
    float fm;
    float amount;
    double hz;
  } cases[] = {{1.0f, 1.0f, 440.0}, {-1.0f, 1.0f, 110.0}, {1.0f, -0.5f, 220.0 / std::sqrt(2.0)}, {0.0f, 1.0f, 220.0}};
  for (const Case& k : cases) {
    PoolRig rig;
    ResonantBodyControls c = Struck(0);
    c.fm = k.fm;
    c.fmAmount = k.amount;
    rig.Run(2400 + 16384, c);
    // The first 2400 samples (50 ms) are skipped to leave out the strike. The search spans 15
    // percent to either side of the target, too narrow for an untransposed 220 Hz to pass as 440
    // or 110.
    SpectralPeak peak = StrongestPeak(rig.odd, 48000.0, 2400, 16384, k.hz * 0.85, k.hz * 1.15);
    EXPECT_NEAR(Cents(peak.frequency, k.hz), 0.0, 8.0) << "fm " << k.fm << " amount " << k.amount;
  }
  // 5 V at full amount already reaches the 48-semitone limit.
  PoolRig five, six;
  ResonantBodyControls c = Struck(0);
  c.fmAmount = 1.0f;
  // 5 V asks for 60 semitones and 6 V for 72; both stop at 48, so the renders must match exactly.
  c.fm = 5.0f;
  five.Run(2400, c);
  c.fm = 6.0f;
  six.Run(2400, c);
  EXPECT_EQ(five.odd, six.odd);
}

TEST(ResonantBodyPool, AudioInputIsScaledAndClampedToTwo) {
  std::vector<float> results[3];
  int i = 0;
  // The order fixes what the indices mean below: results[0] is 10 V, results[1] is 12 V and
  // results[2] is 5 V. 10 and 12 V must sound the same because both are at the clamp, while 5 V
  // lies below it.
  for (float volts : {10.0f, 12.0f, 5.0f}) {
    PoolRig rig;
    ResonantBodyControls c = Struck(0);
    // With the internal exciter off, the 48-sample (1 ms) burst on the audio input is what sets
    // the body ringing.
    c.internalExciter = 0;
    for (size_t n = 0; n < 4800; ++n) {
      c.audio = n < 48 ? volts : 0.0f;
      rig.odd.push_back(rig.pool->process(7, c)[0]);
    }
    results[i++] = rig.odd;
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NE(results[0], results[2]);
  // Measured from the end of the burst, so it is the ringing that counts and not the input passing
  // through.
  EXPECT_GT(Rms(results[2], 48, 4800), 1e-3);
}

TEST(ResonantBodyPool, EveryModelSoundsAtTheNoteAtCommonHostRates) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (int model = 0; model < 6; ++model) {
      PoolRig rig(rate);
      ResonantBodyControls c = Struck(model);
      if (model == 3) {
        c.structure = 61.0f / 128.0f;  // exactly an octave: a harmonic FM spectrum
        c.position = 0.5f;
        c.brightness = 0.2f;
      }
      // 50 ms of attack plus the analysis window: 2205 + 32768 samples at 44.1 kHz.
      size_t n = static_cast<size_t>(rate * 0.05) + 32768;
      rig.Run(n, c);
      std::string what = "model " + std::to_string(model) + " at " + std::to_string(rate);
      // Fatal, because a single NaN in the recording would spread through the whole spectrum and
      // hide the cause.
      ASSERT_TRUE(AllFinite(rig.odd)) << what;
      std::vector<double> spectrum = Spectrum(rig.odd, static_cast<size_t>(rate * 0.05), 32768);
      SpectralPeak peak = PeakIn(spectrum, rate, 220.0 * 0.85, 220.0 * 1.15);
      EXPECT_NEAR(Cents(peak.frequency, 220.0), 0.0, 12.0) << what;
    }
  }
}

TEST(ResonantBodyPool, PolyphonyAndModelsAreClampedAndLevelScalesTheOutputs) {
  struct Case {
    int model, polyphony, clamped_model, clamped_polyphony;
  } cases[] = {{9, 12, 5, 4}, {-3, 0, 0, 1}};
  for (const Case& k : cases) {
    std::vector<float> outputs[3];
    // Pass 0 renders the already limited values as the reference, pass 1 the raw ones, and pass 2
    // the raw ones at level 2.5.
    for (int i = 0; i < 3; ++i) {
      // Built inside the loop so that each pass starts from the same seed. Outside it, pass 1
      // would carry on where pass 0 left the sequence, and models that draw random numbers would
      // differ.
      ScopedRandom random(11);
      PoolRig rig;
      ResonantBodyControls c = Struck(i == 0 ? k.clamped_model : k.model, i == 0 ? k.clamped_polyphony : k.polyphony);
      c.level = i == 2 ? 2.5f : 1.0f;
      rig.Run(4800, c);
      outputs[i] = rig.odd;
    }
    EXPECT_EQ(outputs[0], outputs[1]) << "model " << k.model;
    // Level is a plain gain on the output, so 2.5 must scale each sample and is not limited to 1.
    for (size_t n = 0; n < outputs[0].size(); ++n) ASSERT_FLOAT_EQ(outputs[2][n], 2.5f * outputs[0][n]);
    EXPECT_GT(Rms(outputs[0], 480, 4800), 1e-3);
  }
}

TEST(ResonantBodyPool, SweepOfExtremesCvsAndNaNStaysFiniteAndWithinTenVolts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float knobs[] = {0.0f, 1.0f, -3.0f, 4.0f, nan};
  const float cvs[] = {20.0f, -20.0f, 0.0f, nan, inf};
  for (double rate : {8000.0, 44100.0, 96000.0, 384000.0}) {
    for (int model = 0; model < 6; ++model) {
      for (int polyphony : {1, 4}) {
        for (int k = 0; k < 5; ++k) {
          PoolRig rig(rate);
          ResonantBodyControls c = Struck(model, polyphony);
          // The offsets rotate the lists, so a case mixes different extremes and each control
          // meets all five values over the five cases. Case 3, for example, has structure 4,
          // brightness NaN, damping 0 and position 1.
          c.structure = knobs[k];
          c.brightness = knobs[(k + 1) % 5];
          c.damping = knobs[(k + 2) % 5];
          c.position = knobs[(k + 3) % 5];
          c.structureCv = cvs[k];
          c.brightnessCv = cvs[(k + 1) % 5];
          c.dampingCv = cvs[(k + 2) % 5];
          c.positionCv = cvs[(k + 3) % 5];
          c.fm = cvs[(k + 4) % 5];
          c.fmAmount = k % 2 == 0 ? 1.0f : -1.0f;
          c.note = k == 0 ? -500.0f : (k == 1 ? 500.0f : (k == 2 ? nan : 60.0f));
          c.level = 1.0f;
          std::string what = "rate " + std::to_string(rate) + " model " + std::to_string(model) + " poly " +
                             std::to_string(polyphony) + " case " + std::to_string(k);
          const size_t n = static_cast<size_t>(rate / 20.0);
          for (size_t i = 0; i < n; ++i) {
            // A square wave of 20 V that flips every 3 samples, with each 53rd sample replaced by
            // the next CV value, so NaN and infinity also arrive in the middle of a running
            // signal.
            c.audio = (i % 53 == 0) ? cvs[(i / 53) % 5] : ((i / 3) & 1 ? 20.0f : -20.0f);
            c.strum = (i % 700) < 10 ? 2.0f : 0.0f;
            std::array<float, 2> r = rig.pool->process(7, c);
            ASSERT_TRUE(std::isfinite(r[0]) && std::isfinite(r[1])) << what << " sample " << i;
            ASSERT_LE(std::fabs(r[0]), 10.0f) << what;
            ASSERT_LE(std::fabs(r[1]), 10.0f) << what;
          }
        }
      }
    }
  }
}

TEST(ResonantBodyPool, SlotsBindUpToFourAndAReboundSlotStartsFromSilence) {
  ResonantBodyPool pool;
  pool.prepare(48000.0);
  for (uint32_t id = 1; id <= 4; ++id) EXPECT_TRUE(pool.activate(id));
  // Activating an id that is already bound succeeds and uses no further slot; a new id is refused
  // once the four are taken.
  EXPECT_TRUE(pool.activate(3));
  EXPECT_FALSE(pool.activate(5));
  ResonantBodyControls c = Struck(0);
  c.strum = 1.0f;
  // Sets slot 1 ringing under id 2, so that there is something to leak into the next owner.
  for (int i = 0; i < 480; ++i) pool.process(2, c);
  pool.release(2);
  // Id 0 marks a free slot, so it cannot serve as a module id.
  EXPECT_EQ(pool.slotModuleId(1), 0u);
  EXPECT_TRUE(pool.activate(5));
  EXPECT_EQ(pool.slotModuleId(1), 5u);
  // With the strum low nothing strikes the new owner, so anything but zero would be left over from
  // id 2.
  c.strum = 0.0f;
  for (int i = 0; i < 480; ++i) {
    std::array<float, 2> r = pool.process(5, c);
    ASSERT_EQ(r[0], 0.0f) << i;
    ASSERT_EQ(r[1], 0.0f) << i;
  }
  // Host rates are limited to 8000..384000 Hz, and prepare() keeps the bindings; reset() is what
  // drops them.
  pool.prepare(4000.0);
  EXPECT_EQ(pool.hostRate(), 8000.0);
  EXPECT_EQ(pool.slotModuleId(1), 5u);
  pool.prepare(500000.0);
  EXPECT_EQ(pool.hostRate(), 384000.0);
  pool.reset();
  EXPECT_EQ(pool.boundSlotCount(), 0u);
}

}  // namespace
