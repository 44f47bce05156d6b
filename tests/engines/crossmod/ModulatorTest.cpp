// Cross-modulation processor: the algorithm sweep's landmarks measured on sine inputs, the
// internal carrier, the auxiliary mix, output conversion and robustness to bad parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <iterator>
#include <memory>
#include <vector>

#include "engines/crossmod/Helpers.h"
#include "engines/crossmod/Modulator.h"
#include "engines/crossmod/SaturatingAmplifier.h"
#include "Measure.h"
#include "ModulatorHarness.h"

using namespace crossmod_test;

namespace {

// Measures the modulator as a black box: sines go in, and the output is compared with tones,
// levels or an amplifier run on its own. The fixture holds one instance, Set writes its parameters
// and RunModulator streams the signals through it. State persists between runs, so a test that
// needs a second independent run replaces the instance first. Levels are checked on the tail after
// start-up, while conversion, bypass, clamping and block-size equality are checked sample by
// sample.
constexpr double kRate = 96000.0;

// modulator_ is replaced by Fresh() whenever a test needs a clean start. The parameters live
// inside the instance, so Set has to be called again after each replacement.
class CrossmodModulator : public ::testing::Test {
 protected:
  void SetUp() override { modulator_ = Fresh(); }

  static std::unique_ptr<crossmod::Modulator> Fresh() {
    auto m = std::make_unique<crossmod::Modulator>();  // zeroed, as the pool creates it
    m->Init(96000.0f);
    return m;
  }

  crossmod::ModulatorParameters& Params() { return *modulator_->EditableParameters(); }

  // Writes five of the parameters and leaves the shift settings as Init left them. shape 0 uses
  // the left input as the carrier; 1 to 3 select the internal oscillator, which is where note sets
  // the pitch.
  void Set(float algorithm, float timbre, float drive_carrier, float drive_modulator, int shape = 0,
           float note = 69.0f) {
    auto& p = Params();
    p.drive[0] = drive_carrier;
    p.drive[1] = drive_modulator;
    p.algorithm = algorithm;
    p.timbre = timbre;
    p.note = note;
    p.carrier_shape = shape;
  }

  // The amplifier stage on its own, for reference.
  static std::vector<float> Amplified(const std::vector<float>& x, float drive, float limit) {
    // One amplifier serves the whole signal because its state has to carry from block to block, as
    // it does inside the modulator.
    crossmod::SaturatingAmplifier amplifier;
    std::vector<short> in(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
      in[i] = ToSample(x[i]);
    }
    std::vector<float> out(x.size());
    std::vector<float> raw(x.size(), 0.0f);
    // Each call handles exactly 96 samples, so x must be a multiple of 96 long; a remainder would
    // run past the ends of the three buffers.
    for (size_t b = 0; b < x.size(); b += 96) {
      amplifier.Process(drive, limit, &in[b], &out[b], &raw[b], 1, 96);
    }
    return out;
  }

  std::unique_ptr<crossmod::Modulator> modulator_;
};

}  // namespace

TEST_F(CrossmodModulator, FullScaleOutputConversionSaturates) {
  EXPECT_EQ(crossmod::ToShort(1.0f), 32767);
  EXPECT_EQ(crossmod::ToShort(-1.0f), -32768);
  EXPECT_EQ(crossmod::ToShort(3.0f), 32767);
  EXPECT_EQ(crossmod::ToShort(-3.0f), -32768);
  // The scale is 32768: 0.5 gives exactly 16384, while 1.0 would give 32768 and is held at 32767.
  // For -0.99999 the product is about -32767.67, which truncates to -32767.
  EXPECT_EQ(crossmod::ToShort(0.5f), 16384);
  EXPECT_EQ(crossmod::ToShort(-0.99999f), -32767);  // truncation toward zero
  EXPECT_EQ(crossmod::ToShort(std::numeric_limits<float>::quiet_NaN()), 0);
  // Four at a time gives the same samples.
  const float inf = std::numeric_limits<float>::infinity();
  // The list mixes both clipping sides, signed zeros, NaNs, infinities and tiny values. 32767.5 /
  // 32768 falls between the largest sample and the clipping point and has to truncate to 32767.
  const float values[] = {1.0f, -1.0f, 3.0f, -3.0f, 0.5f, -0.99999f, 0.99999f, -0.0f,
                          std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(), inf, -inf,
                          32767.5f / 32768.0f, -32768.5f / 32768.0f, 1e-30f, -1e-30f};
  // Four values are loaded per pass, so the list's length must stay a multiple of four; it holds
  // 16.
  for (size_t i = 0; i < std::size(values); i += 4) {
    int32_t lanes[4];
    crossmod::ToShortLanes(crossmod::LoadLanes(values + i)).store_unaligned(lanes);
    for (size_t l = 0; l < 4; ++l) {
      EXPECT_EQ(lanes[l], crossmod::ToShort(values[i + l])) << values[i + l];
    }
  }
}

TEST_F(CrossmodModulator, AuxIsTheDriveWeightedSumOfTheInputsAtHalfScale) {
  const size_t n = 96 * 50;
  const std::vector<float> carrier = Sine(n, 500.0, kRate, 0.5);
  const std::vector<float> mod = Sine(n, 1234.0, kRate, 0.3);
  Set(0.3f, 0.4f, 0.6f, 0.3f);
  // Algorithm and timbre sit at arbitrary mid positions, since the auxiliary mix must depend on
  // the inputs and drives alone.
  const Output out = RunModulator(*modulator_, carrier, mod);
  // The first ten blocks are skipped to leave the start-up out of the comparison.
  for (size_t i = 960; i < n; ++i) {
    // The expected value starts from the quantised sample rather than the ideal sine, so input
    // rounding does not use up the tolerance.
    const float c = static_cast<float>(ToSample(carrier[i])) / 32768.0f;
    const float m = static_cast<float>(ToSample(mod[i])) / 32768.0f;
    // 16384 is half of the 16-bit scale. With c = 0.5 and m = 0 the sum is 0.3, giving 4915.2 and,
    // truncated, 4915; one step of slack covers rounding in the gain.
    EXPECT_NEAR(out.r[i], std::trunc((0.6f * c + 0.3f * m) * 16384.0f), 1.0f) << i;
  }
}

TEST_F(CrossmodModulator, AlgorithmZeroCrossfadesCarrierToModulatorAtEqualPower) {
  const size_t n = 96 * 100;
  const std::vector<float> carrier = Sine(n, 500.0, kRate, 0.4);
  const std::vector<float> mod = Sine(n, 1300.0, kRate, 0.4);
  const float drive = 0.5f;
  // The reference levels come from the amplifier alone at limit 1, because drive changes the level
  // and shape of a sine in a way no simple factor predicts.
  const double amplified_carrier = Rms(Tail(Amplified(carrier, drive, 1.0f), 4800));
  const double amplified_mod = Rms(Tail(Amplified(mod, drive, 1.0f), 4800));

  Set(0.0f, 0.0f, drive, drive);
  Output out = RunModulator(*modulator_, carrier, mod);
  std::vector<float> tail = Tail(out.main, 4800);
  // At timbre 0 the carrier arrives at 0.7071 of its amplified level and nothing is left of the
  // 1,300 Hz modulator. The second half repeats this with the roles reversed at timbre 1.
  EXPECT_NEAR(Rms(tail) / amplified_carrier, 0.7071, 0.01);
  EXPECT_LT(ToneAmplitude(tail, 1300.0, kRate), 0.001);

  // A new instance keeps the state of the timbre 0 run out of the second measurement.
  modulator_ = Fresh();
  Set(0.0f, 1.0f, drive, drive);
  out = RunModulator(*modulator_, carrier, mod);
  tail = Tail(out.main, 4800);
  EXPECT_NEAR(Rms(tail) / amplified_mod, 0.7071, 0.01);
  EXPECT_LT(ToneAmplitude(tail, 500.0, kRate), 0.001);
}

TEST_F(CrossmodModulator, AlgorithmPointSevenPassesTheAmplifiedModulator) {
  const size_t n = 96 * 40;
  const std::vector<float> carrier = Sine(n, 500.0, kRate, 0.4);
  const std::vector<float> mod = Sine(n, 1300.0, kRate, 0.6);
  Set(0.7f, 0.3f, 0.8f, 0.8f);
  const Output out = RunModulator(*modulator_, carrier, mod);
  // xfade 0.5: the amplifiers run at limit 0.5 and the main output is their modulator channel.
  const std::vector<float> expected = Amplified(mod, 0.8f, 0.5f);
  // Samples are compared from the very first one, since both amplifiers start from the same state
  // and see the same input. The expected signal contains no 500 Hz carrier, so a leak of it would
  // break the match.
  for (size_t i = 0; i < n; ++i) {
    // The amplifier may exceed full scale, while the modulator's output is limited to 16 bits. The
    // reference is therefore clipped to the same range, whose upper end is 32767 / 32768.
    const float e = dspkit::Clamp(expected[i], -1.0f, 32767.0f / 32768.0f);
    EXPECT_NEAR(out.main[i], e, 2.0f / 32768.0f) << i;
  }
}

TEST_F(CrossmodModulator, ProductRingRegionMakesSumAndDifferenceTones) {
  const size_t n = 96 * 200;
  const std::vector<float> carrier = Sine(n, 3000.0, kRate, 0.25);
  const std::vector<float> mod = Sine(n, 700.0, kRate, 0.25);
  // Multiplying two sines leaves only their sum and difference: 3,000 and 700 Hz give 3,700 and
  // 2,300 Hz at equal strength. The inputs themselves have to fall to a fiftieth of the sum tone,
  // which separates a true product from a mix.
  Set(3.0f / 8.0f, 0.0f, 0.5f, 0.5f);
  const Output out = RunModulator(*modulator_, carrier, mod);
  const std::vector<float> tail = Tail(out.main, 4800);
  const double sum = ToneAmplitude(tail, 3700.0, kRate);
  const double difference = ToneAmplitude(tail, 2300.0, kRate);
  EXPECT_GT(sum, 0.01);
  EXPECT_NEAR(sum / difference, 1.0, 0.05);
  EXPECT_LT(ToneAmplitude(tail, 3000.0, kRate), 0.02 * sum);
  EXPECT_LT(ToneAmplitude(tail, 700.0, kRate), 0.02 * sum);
}

TEST_F(CrossmodModulator, InternalCarrierPlaysTheNote) {
  const size_t n = 96 * 1000;
  const std::vector<float> silence(n, 0.0f);
  // Twelve notes make an octave, so 81 doubles the 440 Hz of note 69 and 57 halves it to 220 Hz.
  const struct {
    int shape;
    float note;
    double frequency;
  } cases[] = {{1, 69.0f, 440.0}, {1, 81.0f, 880.0}, {2, 69.0f, 440.0}, {3, 57.0f, 220.0}};
  for (const auto& c : cases) {
    modulator_ = Fresh();
    // Both inputs are silent, so what is heard comes from the oscillator. The modulator drive
    // still matters here, as it is the one nonzero gain.
    Set(0.0f, 0.0f, 0.0f, 0.5f, c.shape, c.note);
    const Output out = RunModulator(*modulator_, silence, silence);
    // Main: 0.7071 of half the oscillator; aux: the oscillator at half scale.
    const std::vector<float> main = Tail(out.main, n / 2);
    const std::vector<float> aux = Tail(out.aux, n / 2);
    // Half a second remains after the first half is dropped, about 220 periods at 440 Hz. The
    // tolerance of 0.2 percent is 0.88 Hz there.
    EXPECT_NEAR(ZeroCrossingFrequency(main, kRate), c.frequency, c.frequency * 0.002) << c.shape;
    EXPECT_NEAR(ZeroCrossingFrequency(aux, kRate), c.frequency, c.frequency * 0.002) << c.shape;
    // Only the sine is measured for level, because its fundamental is the whole wave: 0.5 on the
    // auxiliary output and 0.5 * 0.7071 = 0.354 on the main one.
    if (c.shape == 1) {
      EXPECT_NEAR(ToneAmplitude(main, c.frequency, kRate), 0.5 * 0.7071, 0.01);
      EXPECT_NEAR(ToneAmplitude(aux, c.frequency, kRate), 0.5, 0.01);
    }
  }
}

TEST_F(CrossmodModulator, CarrierInputPhaseModulatesTheInternalSine) {
  const size_t n = 96 * 400;
  const std::vector<float> silence(n, 0.0f);
  // Half a turn per unit: a carrier input of 1.0 inverts the sine.
  const std::vector<float> full(n, 1.0f);
  // Both drives are 0, yet the carrier input must still turn the phase, so the modulation does not
  // depend on the drive.
  Set(0.0f, 0.0f, 0.0f, 0.0f, 1, 69.0f);
  const Output plain = RunModulator(*modulator_, silence, silence);
  modulator_ = Fresh();
  Set(0.0f, 0.0f, 0.0f, 0.0f, 1, 69.0f);
  const Output shifted = RunModulator(*modulator_, full, silence);
  // Stepping by 7, which shares no factor with 96, still visits every position within a block over
  // time. The input reaches only 32767 / 32768, which leaves the turn 1/65536 short of half; at
  // amplitude 0.5 that moves a sample by up to 1.6 steps, inside the allowance of 3.
  for (size_t i = 0; i < n; i += 7) {
    EXPECT_NEAR(shifted.aux[i], -plain.aux[i], 3.0f / 32768.0f) << i;
  }
}

TEST_F(CrossmodModulator, BypassCopiesTheInput) {
  const size_t n = 96 * 3;
  modulator_->set_bypass(true);
  const std::vector<float> carrier = Sine(n, 500.0, kRate, 0.9);
  const std::vector<float> mod = Sine(n, 1500.0, kRate, -0.7);
  const Output out = RunModulator(*modulator_, carrier, mod);
  for (size_t i = 0; i < n; ++i) {
    // Exact equality is required: bypass has to hand over the 16-bit samples without a trip
    // through gain or conversion.
    EXPECT_EQ(out.l[i], ToSample(carrier[i]));
    EXPECT_EQ(out.r[i], ToSample(mod[i]));
  }
}

TEST_F(CrossmodModulator, SweepIsDeterministicAndStartsWithTheCarrier) {
  const size_t n = 96 * 12;
  const std::vector<float> carrier = Sine(n, 220.0, kRate, 1.0);
  std::vector<float> mod(n);
  uint32_t seed = 1;
  for (float& v : mod) {
    // The unsigned product wraps at 2^32, which keeps the sequence identical on every platform.
    // Read as signed and divided by 2^31 it spans -1 to just under 1.
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
  }
  // Shape 3 reaches the noise shape, which draws from the shared generator: skipped here.
  for (int shape = 0; shape <= 2; ++shape) {
    for (float algorithm = 0.0f; algorithm <= 1.0f; algorithm += 0.05f) {
      for (float timbre : {0.0f, 0.5f, 1.0f}) {
        // Two instances with equal settings run one after the other. A difference would reveal
        // state that is left unset or shared between them.
        auto a = Fresh();
        auto b = Fresh();
        *a->EditableParameters() = {{1.0f, 1.0f}, algorithm, timbre, 0.5f, 0.0f, 0.0f, 60.0f, shape};
        *b->EditableParameters() = {{1.0f, 1.0f}, algorithm, timbre, 0.5f, 0.0f, 0.0f, 60.0f, shape};
        const Output oa = RunModulator(*a, carrier, mod);
        const Output ob = RunModulator(*b, carrier, mod);
        ASSERT_EQ(oa.l, ob.l) << "shape " << shape << " algorithm " << algorithm << " timbre " << timbre;
        ASSERT_EQ(oa.r, ob.r);
        // The exact comparison with 0 works because the loop starts at that literal; later values
        // carry accumulated float error.
        if (algorithm == 0.0f && timbre == 0.0f) {
          // The start of the sweep is the carrier alone through the crossfade, at 0.7071 of its
          // level: the amplified input (at its 220 Hz), or half of the internal oscillator, which
          // the auxiliary output carries at half scale.
          const std::vector<float> main = Tail(oa.main, 192);
          // For the external carrier the reference is the amplifier at full drive; for internal
          // shapes the auxiliary output of the same run already holds half of the oscillator.
          const double level = shape == 0 ? Rms(Tail(Amplified(carrier, 1.0f, 1.0f), 192)) : Rms(Tail(oa.aux, 192));
          EXPECT_NEAR(Rms(main) / level, 0.7071, 0.01) << "shape " << shape;
          if (shape == 0) {
            EXPECT_NEAR(ZeroCrossingFrequency(main, kRate), 220.0, 1.0);
          }
        }
      }
    }
  }
}

TEST_F(CrossmodModulator, BadParametersActAsTheirClampedValues) {
  const size_t n = 96 * 12;
  const std::vector<float> carrier = Sine(n, 220.0, kRate, 1.0);
  const std::vector<float> mod = Sine(n, 1500.0, kRate, 0.7);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each pair states what a bad value has to act as: infinities go to the nearest end of the
  // range, such as 256 or -128 for the note, and shapes 13 and -4 become 3 and 0. A NaN has no
  // nearest end, so it takes a fixed default, 0 for most fields and 0.5 for one.
  const struct {
    crossmod::ModulatorParameters bad;
    crossmod::ModulatorParameters clamped;
  } cases[] = {
      {{{inf, -3.0f}, nan, 7.0f, nan, nan, nan, inf, 13}, {{1.0f, 0.0f}, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 256.0f, 3}},
      {{{nan, 2.0f}, 0.3f, nan, 0.0f, 0.0f, 0.0f, -inf, -4}, {{0.0f, 1.0f}, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, -128.0f, 0}},
      {{{0.5f, 0.5f}, inf, -1.0f, 0.0f, 0.0f, 0.0f, 60.0f, 0}, {{0.5f, 0.5f}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 60.0f, 0}},
  };
  for (const auto& c : cases) {
    auto bad = Fresh();
    auto clamped = Fresh();
    *bad->EditableParameters() = c.bad;
    *clamped->EditableParameters() = c.clamped;
    const Output ob = RunModulator(*bad, carrier, mod);
    const Output oc = RunModulator(*clamped, carrier, mod);
    // The comparison is exact, so a bad value must be replaced before it touches state; a single
    // NaN in a filter or a phase would persist through the later blocks.
    EXPECT_EQ(ob.l, oc.l);
    EXPECT_EQ(ob.r, oc.r);
  }
}

TEST_F(CrossmodModulator, LongBlocksMatchNinetySixFrameBlocksAndOddSizesRun) {
  const size_t n = 96 * 10;
  const std::vector<float> carrier = Sine(n, 440.0, kRate, 0.8);
  const std::vector<float> mod = Sine(n, 1000.0, kRate, 0.8);
  // One value lies below and one above 0.7, the point where the modulator passes alone, so both
  // halves of the sweep are run with unusual block sizes.
  for (float algorithm : {0.2f, 0.9f}) {
    modulator_ = Fresh();
    Set(algorithm, 0.5f, 0.7f, 0.7f);
    const Output reference = RunModulator(*modulator_, carrier, mod, 96);
    modulator_ = Fresh();
    Set(algorithm, 0.5f, 0.7f, 0.7f);
    // A call with 192 frames has to equal two calls with 96 bit for bit, so gliding parameters
    // must advance as if the long block were split.
    EXPECT_EQ(RunModulator(*modulator_, carrier, mod, 192).l, reference.l);
    // Blocks of 7 and 300 do not divide 960 frames, so the final calls get 1 and 60 frames.
    for (size_t block : {1u, 7u, 300u}) {
      modulator_ = Fresh();
      Set(algorithm, 0.5f, 0.7f, 0.7f);
      EXPECT_EQ(RunModulator(*modulator_, carrier, mod, block).l.size(), n);
    }
  }
}
