// Internal carrier oscillator: pitch of every shape, the note table's range, modulation
// behaviour and the pulse and noise shapes' special cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engines/crossmod/Oscillator.h"
#include "engines/crossmod/Tables.h"
#include "Measure.h"

using crossmod::Oscillator;
using crossmod::OscillatorShape;
using namespace crossmod_test;

namespace {

// Runs the internal carrier oscillator by itself, without the modulator around it. Render creates
// a new oscillator per call, holds the modulation constant and returns the joined blocks, on which
// pitch, level and movement are measured. The last test is stricter: it feeds one oscillator and
// the plain per-sample SineReference the same random notes, modulation and block sizes and demands
// identical bits. Both sides there keep state across blocks, so they must be called in step.
constexpr float kRate = 96000.0f;

// gain belongs to the last block rendered, while out joins the blocks after the first.
struct Rendered {
  std::vector<float> out;
  float gain;
};

// Renders `blocks` blocks of 96 samples with a constant modulation; drops the first block.
Rendered Render(OscillatorShape shape, float note, float modulation, size_t blocks) {
  Oscillator oscillator;
  oscillator.Init(kRate);
  std::vector<float> mod(96, modulation);
  std::vector<float> block(96);
  Rendered r{{}, 0.0f};
  for (size_t b = 0; b < blocks; ++b) {
    r.gain = oscillator.Render(shape, note, mod.data(), block.data(), block.size());
    // The pitch glides from the oscillator's initial frequency to the note during the first block,
    // so that block would spoil a pitch reading. Asking for 20 blocks therefore returns 19 * 96 =
    // 1,824 samples.
    if (b > 0) {
      r.out.insert(r.out.end(), block.begin(), block.end());
    }
  }
  return r;
}

}  // namespace

TEST(CrossmodOscillator, NoteTableMapsNote69To440HzAndCapsAt12kHz) {
  // The table returns cycles per sample, so 440 Hz is about 0.00458 at this rate. The cap tested
  // below is 0.125, which is 12,000 / 96,000.
  EXPECT_NEAR(crossmod::NoteToFrequency(69.0f) * kRate, 440.0f, 1e-3f);
  EXPECT_NEAR(crossmod::NoteToFrequency(81.0f) * kRate, 880.0f, 2e-3f);
  EXPECT_EQ(crossmod::NoteToFrequency(127.0f), 0.125f);
  EXPECT_EQ(crossmod::NoteToFrequency(200.0f), 0.125f);
  // Just below 127 the fine table lifts the last semitone past 12 kHz.
  EXPECT_NEAR(crossmod::NoteToFrequency(126.999f) * kRate, 12540.0f, 10.0f);
  // The bottom of the range holds.
  EXPECT_EQ(crossmod::NoteToFrequency(-100.0f), crossmod::NoteToFrequency(-48.0f));
  // NaN fails both range comparisons, so it needs a defined place of its own: the bottom of the
  // table, the same as a note that is too low.
  EXPECT_EQ(crossmod::NoteToFrequency(std::nanf("")), crossmod::NoteToFrequency(-48.0f));
}

TEST(CrossmodOscillator, EveryPitchedShapePlaysTheNote) {
  const struct {
    OscillatorShape shape;
    const char* name;
  } shapes[] = {
      {crossmod::OSCILLATOR_SHAPE_SINE, "sine"},
      {crossmod::OSCILLATOR_SHAPE_TRIANGLE, "triangle"},
      {crossmod::OSCILLATOR_SHAPE_SAW, "saw"},
      {crossmod::OSCILLATOR_SHAPE_PULSE, "pulse"},
  };
  for (const auto& s : shapes) {
    for (float note : {45.0f, 69.0f, 93.0f}) {
      // 2,000 blocks leave 191,904 samples, and dropping half of them still keeps almost one
      // second to measure.
      Rendered r = Render(s.shape, note, 0.0f, 2000);
      // The triangle's leaky integrator takes a while to lose its start-up offset.
      r.out.erase(r.out.begin(), r.out.begin() + r.out.size() / 2);
      // The three notes are two octaves apart: 45 is 110 Hz, 69 is 440 Hz and 93 is 1,760 Hz.
      const double expected = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
      EXPECT_NEAR(ZeroCrossingFrequency(r.out, kRate), expected, expected * 0.002) << s.name << " note " << note;
      const auto [lo, hi] = std::minmax_element(r.out.begin(), r.out.end());
      // The bounds on the peak-to-peak swing are wide because the shapes come out at different raw
      // levels, with a separate gain returned beside the samples.
      EXPECT_GT(*hi - *lo, 0.5f) << s.name;
      EXPECT_LT(*hi - *lo, 4.5f) << s.name;
    }
  }
}

TEST(CrossmodOscillator, SineIsUnitAmplitudeAndModulationOneInvertsIt) {
  const Rendered plain = Render(crossmod::OSCILLATOR_SHAPE_SINE, 69.0f, 0.0f, 20);
  const Rendered shifted = Render(crossmod::OSCILLATOR_SHAPE_SINE, 69.0f, 1.0f, 20);
  EXPECT_NEAR(ToneAmplitude(plain.out, 440.0, kRate), 1.0, 0.02);
  for (size_t i = 0; i < plain.out.size(); ++i) {
    // A modulation of 1 is half a turn of phase, and sin(x + pi) = -sin(x). Both renders start at
    // the same phase, so the samples can be compared pairwise.
    EXPECT_NEAR(shifted.out[i], -plain.out[i], 1e-5f) << i;
  }
}

TEST(CrossmodOscillator, ModulationMinusOneStopsThePolyblepShapes) {
  // Modulation changes the running speed of these three shapes instead of offsetting the phase as
  // it does for the sine, and -1 brings them to a standstill.
  for (OscillatorShape shape : {crossmod::OSCILLATOR_SHAPE_TRIANGLE, crossmod::OSCILLATOR_SHAPE_SAW,
                                crossmod::OSCILLATOR_SHAPE_PULSE}) {
    const Rendered r = Render(shape, 69.0f, -1.0f, 200);
    // After the filters settle the output no longer moves.
    const std::vector<float> tail(r.out.end() - 960, r.out.end());
    const auto [lo, hi] = std::minmax_element(tail.begin(), tail.end());
    EXPECT_LT(*hi - *lo, 1e-3f) << "shape " << shape;
  }
}

TEST(CrossmodOscillator, PulseGainCompensatesItsFrequency) {
  // The gain falls as the pitch rises: 0.025 / (440 / 96000 + 0.0002) = 0.025 / 0.0047833 =
  // 5.2266. One octave higher the same formula gives about 2.669.
  EXPECT_NEAR(Render(crossmod::OSCILLATOR_SHAPE_PULSE, 69.0f, 0.0f, 3).gain, 5.2266f, 0.001f);
  EXPECT_NEAR(Render(crossmod::OSCILLATOR_SHAPE_PULSE, 81.0f, 0.0f, 3).gain, 0.025f / (880.0f / kRate + 0.0002f), 0.001f);
  EXPECT_EQ(Render(crossmod::OSCILLATOR_SHAPE_SAW, 69.0f, 0.0f, 3).gain, 1.0f);
}

TEST(CrossmodOscillator, NoiseIsReplacedByALoudModulationInput) {
  const Rendered quiet = Render(crossmod::OSCILLATOR_SHAPE_NOISE, 100.0f, 0.0f, 50);
  EXPECT_GT(Rms(quiet.out), 0.05);
  // A steady input of 0.5 has to take over completely, so the last ten blocks are expected to sit
  // at 0.5 with no noise left on them.
  const Rendered loud = Render(crossmod::OSCILLATOR_SHAPE_NOISE, 100.0f, 0.5f, 50);
  const std::vector<float> tail(loud.out.end() - 960, loud.out.end());
  for (float v : tail) {
    EXPECT_NEAR(v, 0.5f, 1e-3f);
  }
}

TEST(CrossmodOscillator, ExtremeNotesAndModulationStayFinite) {
  const float nan = std::nanf("");
  for (int shape = 0; shape < crossmod::kNumOscillatorShapes; ++shape) {
    // Notes far outside the table, modulation far beyond one unit and NaN are combined for each
    // shape. A NaN that reached the phase or a filter would stay there, so four blocks are enough
    // to expose it.
    for (float note : {-1000.0f, 1000.0f, nan}) {
      for (float modulation : {-50.0f, 50.0f, nan}) {
        const Rendered r = Render(static_cast<OscillatorShape>(shape), note, modulation, 4);
        EXPECT_TRUE(std::isfinite(r.gain));
        for (float v : r.out) {
          ASSERT_TRUE(std::isfinite(v)) << "shape " << shape << " note " << note << " mod " << modulation;
          ASSERT_LT(std::fabs(v), 100.0f);
        }
      }
    }
  }
}

namespace {

// The sine one sample at a time: gliding increment, wrapped phase, the phase and the held
// modulation (half a turn per unit) added as 32-bit phases, the table read between two entries.
struct SineReference {
  float phase = 0.0f;
  // The start value must equal the one Oscillator::Init sets, since the match is exact from the
  // first sample of the first glide.
  float increment = 100.0f / kRate;

  void Render(float note, const float* modulation, float* out, size_t size) {
    // The increment moves in a straight line and arrives on the last sample of the block. A block
    // of one sample jumps there at once.
    const float step = (crossmod::NoteToFrequency(note) - increment) / static_cast<float>(size);
    for (size_t i = 0; i < size; ++i) {
      // The increment and then the phase advance before the table is read, so the first output
      // already lies one step into the wave; another order would shift the whole comparison.
      increment += step;
      phase += increment;
      // One subtraction is enough because the increment stays far below 1, at little more than
      // 0.13 cycles per sample.
      if (phase >= 1.0f) {
        phase -= 1.0f;
      }
      float m = modulation[i];
      // The negated test catches NaN as well as values below -1. NaN fails both inner comparisons
      // and becomes 0, -7 becomes -1, and 1.5 takes the last branch to 1.
      m = !(m >= -1.0f) ? (m > 0.0f ? 1.0f : (m < 0.0f ? -1.0f : 0.0f)) : (m > 1.0f ? 1.0f : m);
      // Negative floats cannot be cast straight to unsigned with a defined result, so the value
      // goes through a signed 64-bit integer. Both 1 and -1 end up as 2147483648, half a turn,
      // once wrapped to 32 bits.
      const uint32_t shift = static_cast<uint32_t>(static_cast<int64_t>(m * 0.5f * 4294967296.0f));
      const uint32_t p = shift + static_cast<uint32_t>(static_cast<int64_t>(phase * 4294967296.0f));
      // The top 10 bits of the phase choose one of 1,024 entries. Shifting those out leaves the
      // lower 22 bits as the fraction between two entries.
      const float fraction = static_cast<float>(static_cast<uint32_t>(p << 10)) / 4294967296.0f;
      const float a = crossmod::lut_sin[p >> 22];
      // The read of the next entry reaches index 1,024 at the end of a turn, so the table needs
      // one entry more than a full period.
      out[i] = a + (crossmod::lut_sin[(p >> 22) + 1] - a) * fraction;
    }
  }
};

}  // namespace

TEST(CrossmodOscillator, SineFourAtATimeMatchesTheSampleBySampleSine) {
  Oscillator oscillator;
  oscillator.Init(kRate);
  SineReference reference;
  uint32_t state = 777;
  const auto draw = [&state] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  const float nan = std::nanf("");
  size_t at = 0;
  for (int b = 0; b < 300; ++b) {
    // Sizes such as 5, 3 and 1 leave a remainder after groups of four, so the switch between
    // grouped and single samples is tested with state carried across.
    const size_t sizes[] = {96, 5, 1, 3, 8};
    const size_t size = sizes[b % 5];
    // Notes from the bottom of the table to its 12 kHz cap, which wraps the phase often.
    const float note = static_cast<float>(draw() % 200) - 40.0f;
    std::vector<float> modulation(size);
    for (float& m : modulation) {
      const uint32_t r = draw();
      const float edges[] = {1.0f, -1.0f, 0.0f, -0.0f, 1.5f, -7.0f, nan, 0.5f};
      // About a quarter of the draws take an edge value, picked by other bits of the same number;
      // the rest spread over -1 to 1.
      m = r % 4 == 0 ? edges[(r >> 8) % 8] : static_cast<float>(static_cast<int32_t>(r)) / 2147483648.0f;
    }
    std::vector<float> out(size), expected(size);
    oscillator.Render(crossmod::OSCILLATOR_SHAPE_SINE, note, modulation.data(), out.data(), size);
    reference.Render(note, modulation.data(), expected.data(), size);
    for (size_t i = 0; i < size; ++i) {
      // Bit-exact equality means that regrouping the float operations on either side, even in a
      // mathematically equal way, can break this test.
      ASSERT_EQ(out[i], expected[i]) << "sample " << at + i << " note " << note << " modulation " << modulation[i];
    }
    at += size;
  }
}
