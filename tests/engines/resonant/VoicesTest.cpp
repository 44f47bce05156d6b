// The resonator engine's building blocks measured alone: modal resonator, dispersive string,
// FM voice, plucker and the 16-bit reverb.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "Measure.h"
#include "engines/dspkit/Dsp.h"
#include "engines/resonant/FmVoice.h"
#include "engines/resonant/Plucker.h"
#include "engines/resonant/Resonator.h"
#include "engines/resonant/Reverb.h"
#include "engines/resonant/String.h"

namespace {

using namespace resonant;
using namespace resonant_test;

// Voices take frequency in cycles per sample, so a pitch in hertz is divided by this rate first:
// 220 Hz becomes about 0.00458.
constexpr double kRate = 48000.0;
constexpr size_t kBlock = 24;

// Runs a voice-like object (Process(in, out, aux, size)) over an input in 24-sample blocks.
template <class Voice>
void RunBlocks(Voice& voice, const std::vector<float>& in, std::vector<float>& out, std::vector<float>& aux,
         bool accumulate = false) {
  // Clearing matters for String, whose Process adds to its outputs. With accumulate set, both
  // vectors must already be as long as the input, since they are not resized.
  if (!accumulate) {
    out.assign(in.size(), 0.0f);
    aux.assign(in.size(), 0.0f);
  }
  // Only whole blocks run, so a remainder is left out: 37,568 samples make 1,565 blocks, and the
  // last 8 outputs stay at zero after a clear.
  for (size_t i = 0; i + kBlock <= in.size(); i += kBlock) {
    voice.Process(in.data() + i, out.data() + i, aux.data() + i, kBlock);
  }
}

// The index at must be below length, because the write is unchecked.
std::vector<float> Impulse(size_t length, float amplitude = 1.0f, size_t at = 0) {
  std::vector<float> x(length, 0.0f);
  x[at] = amplitude;
  return x;
}

// ---------------------------------------------------------------- modal resonator

struct ResonatorCase {
  float structure;
  float brightness;
  float damping;
  float position;
};

std::unique_ptr<Resonator> MakeResonator(float frequency, const ResonatorCase& c) {
  auto r = std::make_unique<Resonator>();
  r->Init();
  r->SetFrequency(frequency);
  r->SetStructure(c.structure);
  r->SetBrightness(c.brightness);
  r->SetDamping(c.damping);
  r->SetPosition(c.position);
  // Mode counts in the tests below are measured against this limit of 60; a test that needs
  // another calls SetResolution again afterwards.
  r->SetResolution(60);
  return r;
}

// Output bits of both outputs pinned over settings whose modes in use are odd and even in number,
// all 64, one or none, the position moving, in blocks of mixed sizes (one longer than a block).
TEST(ModalResonator, OutputBitsStayPinnedForEveryModeCountAndBlockSize) {
  struct Setting {
    float frequency, structure, position;
    int resolution;
  };
  const Setting settings[] = {
      {0.004f, 0.25f, 0.3f, 64}, {0.05f, 0.5f, 0.9f, 64}, {0.07f, 0.25f, 0.1f, 64}, {0.0005f, 0.1f, 0.6f, 64},
      {0.3f, 0.25f, 0.5f, 64},   {0.6f, 0.25f, 0.5f, 64}, {0.01f, 0.9f, 0.45f, 7},  {0.002f, 0.0f, 0.999f, 13},
  };
  // The largest size, 50, sets the buffer length used below, so a longer block needs longer
  // buffers. The 0 sends an empty block through Process.
  const size_t sizes[] = {24, 7, 1, 50, 0, 24, 3};
  uint64_t hash = 0xCBF29CE484222325ull;
  // Hashing the bit pattern catches changes a float comparison would miss, such as the sign of a
  // zero. Xor followed by multiply makes the order of samples count. Only the first n are taken,
  // because the buffers keep older samples beyond a short block.
  const auto add = [&hash](const std::vector<float>& values, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      uint32_t bits;
      std::memcpy(&bits, &values[i], sizeof(bits));
      hash = (hash ^ bits) * 0x100000001B3ull;
    }
  };
  // The generator runs on from one setting to the next, so inserting or reordering settings
  // changes the input of those that follow, and with it the pinned hash.
  uint32_t noise = 99;
  for (const Setting& setting : settings) {
    auto r = MakeResonator(setting.frequency, {setting.structure, 0.6f, 0.4f, setting.position});
    r->SetResolution(setting.resolution);
    std::vector<float> in(50), out(50), aux(50);
    for (size_t b = 0; b < 40; ++b) {
      const size_t n = sizes[b % std::size(sizes)];
      for (size_t i = 0; i < n; ++i) {
        noise = noise * 1664525u + 1013904223u;
        // Noise stays within 0.125, since 2^31 * 2^-34 is 2^-3. Impulses fall in blocks 0, 10, 20
        // and 30, whose sizes are 24, 50, 3 and 1, so none is lost in the empty block.
        in[i] = b % 10 == 0 && i == 0 ? 1.0f : static_cast<float>(static_cast<int32_t>(noise)) * 0x1p-34f;
      }
      // The offset cycles through 0, 0.001, 0.002 and 0.003, so the position changes between
      // blocks. The last setting starts at 0.999 and reaches 1.002, a value past 1.
      r->SetPosition(setting.position + 0.001f * static_cast<float>(b % 4));
      r->Process(in.data(), out.data(), aux.data(), n);
      add(out, n);
      add(aux, n);
    }
  }
  EXPECT_EQ(hash, 0xd07d31c9bd47448ull);
}

TEST(ModalResonator, HarmonicStructureTunesModesToWholeMultiples) {
  // Times 256 these are 64, 69.12 and 75.776, which lie between the stiffness entries 64 and 76
  // that the table test pins at zero.
  for (float structure : {0.25f, 0.27f, 0.296f}) {
    auto r = MakeResonator(0.005f, {structure, 0.5f, 0.5f, 0.3f});
    // The highest partial lies at 60 * 0.005 = 0.3, below the 0.49 limit, so the full resolution
    // is in use.
    ASSERT_EQ(r->ComputeFilters(), 60);
    for (int k = 0; k < 60; ++k) {
      float expected = dspkit::FastTanPi(0.005f * static_cast<float>(k + 1));
      EXPECT_NEAR(r->mode(k).g_, expected, expected * 2e-5f) << "structure " << structure << " mode " << k;
    }
  }
}

TEST(ModalResonator, StructureCompressesOrStretchesTheSeries) {
  auto compressed = MakeResonator(0.002f, {0.0f, 0.5f, 0.5f, 0.3f});
  auto stiff = MakeResonator(0.002f, {0.8f, 0.5f, 0.5f, 0.3f});
  compressed->ComputeFilters();
  stiff->ComputeFilters();
  // mode(9) is the tenth partial, at 0.02 if harmonic. The tangent is almost linear there, so 10
  // percent in g_ is about 10 percent in pitch.
  float harmonic = dspkit::FastTanPi(0.002f * 10.0f);
  EXPECT_LT(compressed->mode(9).g_, 0.9f * harmonic);
  EXPECT_GT(stiff->mode(9).g_, 1.1f * harmonic);
}

TEST(ModalResonator, HighFundamentalLeavesOnlyModeZero) {
  auto r = MakeResonator(0.3f, {0.25f, 0.5f, 0.5f, 0.3f});
  EXPECT_EQ(r->ComputeFilters(), 1);
  // The second partial would lie at 0.6, so it gets the coefficient for 0.49 and the count stops
  // at 1.
  EXPECT_NEAR(r->mode(1).g_, dspkit::FastTanPi(0.49f), 1e-6f);
  std::vector<float> out, aux;
  RunBlocks(*r, Impulse(4800), out, aux);
  EXPECT_TRUE(AllFinite(out));
  EXPECT_GT(Rms(out, 0, 4800), 0.0);
}

// Modes at or above 0.49 cycles per sample are held there and left out. A compressed series
// (structure 0) can rise past the top and come back below it; a stiff one never comes back.
TEST(ModalResonator, ModesInUseEndAfterTheLastPartialBelowTheTop) {
  struct Case {
    float frequency;
    float structure;
    // first_held is the index of the first mode stopped at the top; count is one past the last
    // mode below it. They differ in the first case, where mode 16 is held but mode 46 is below the
    // top again, giving 47.
    int first_held;
    int count;
  };
  const float top = dspkit::FastTanPi(0.49f);
  for (const Case& c : {Case{0.075f, 0.0f, 16, 47}, Case{0.1f, 0.0f, 7, 7}, Case{0.05f, 0.5f, 7, 7},
                        Case{0.011f, 0.5f, 25, 25}, Case{0.3f, 0.25f, 1, 1}}) {
    auto r = MakeResonator(c.frequency, {c.structure, 0.5f, 0.5f, 0.3f});
    EXPECT_EQ(r->ComputeFilters(), c.count) << c.frequency << " " << c.structure;
    EXPECT_EQ(r->mode(c.first_held).g_, top) << c.frequency << " " << c.structure;
    // An odd count reads the mode after the last in use.
    EXPECT_EQ(r->mode(c.count).g_, top) << c.frequency << " " << c.structure;
    EXPECT_LT(r->mode(c.count - 1).g_, top) << c.frequency << " " << c.structure;
  }
}

TEST(ModalResonator, TopOfStructureAndDampingStaysFinite) {
  auto r = MakeResonator(0.01f, {1.0f, 1.0f, 1.0f, 1.0f});
  // For mode 0, quality times frequency is 5,000,000 * 0.01 = 50,000, which leaves r_ at about
  // 0.00002.
  r->ComputeFilters();
  // Damping 1 starts the quality at 5,000,000.
  EXPECT_NEAR(r->mode(0).r_, 1.0f / (1.0f + 5.0e6f * 0.01f), 1e-9f);
  std::vector<float> out, aux;
  RunBlocks(*r, Impulse(9600), out, aux);
  EXPECT_TRUE(AllFinite(out));
  EXPECT_TRUE(AllFinite(aux));
}

TEST(ModalResonator, PositionHalfSilencesTheOddModes) {
  auto r = MakeResonator(0.004f, {0.25f, 0.7f, 0.5f, 0.5f});
  std::vector<float> settle(kBlock, 0.0f), out, aux;
  RunBlocks(*r, settle, out, aux);  // position glides to 0.5 over the first block
  RunBlocks(*r, Impulse(9600), out, aux);
  EXPECT_GT(Rms(out, 0, 9600), 1e-4);
  // The check is for exact zero, so at position 0.5 the modes feeding aux must get no weight at
  // all, not just a small one.
  EXPECT_EQ(Peak(aux), 0.0);
}

TEST(ModalResonator, RingsAtItsFundamentalAndDecaysSlowerWithDamping) {
  const float f = 220.0f / 48000.0f;
  // Starting far above a real drop lets the first pass succeed; after that each damping must lose
  // fewer decibels than the one before.
  double previous_drop = 1e9;
  for (float damping : {0.2f, 0.45f, 0.7f}) {
    auto r = MakeResonator(f, {0.25f, 0.5f, damping, 0.2f});
    std::vector<float> out, aux;
    RunBlocks(*r, Impulse(48000), out, aux);
    SpectralPeak peak = StrongestPeak(out, kRate, 2048, 16384, 100.0, 400.0);
    EXPECT_NEAR(Cents(peak.frequency, 220.0), 0.0, 5.0) << "damping " << damping;
    // Level at 50 to 100 ms over level at 750 to 800 ms, so a larger figure means a faster decay.
    double drop = Db(Rms(out, 2400, 4800) / Rms(out, 36000, 38400));
    EXPECT_LT(drop, previous_drop) << "damping " << damping;
    previous_drop = drop;
  }
}

TEST(ModalResonator, BrightnessKeepsUpperModesRinging) {
  const float f = 200.0f / 48000.0f;
  double dark = 0.0, bright = 0.0;
  for (float brightness : {0.1f, 0.9f}) {
    auto r = MakeResonator(f, {0.25f, brightness, 0.5f, 0.2f});
    std::vector<float> out, aux;
    RunBlocks(*r, Impulse(24000), out, aux);
    // Measuring from 100 ms on shows which partials last, not how bright the strike itself was.
    double centroid = Centroid(out, kRate, 4800, 8192);
    (brightness < 0.5f ? dark : bright) = centroid;
  }
  EXPECT_GT(bright, 1.5 * dark);
}

// ---------------------------------------------------------------- dispersive string

std::unique_ptr<String> MakeString(bool dispersive, float frequency, float damping, float brightness = 0.5f,
                                   float dispersion = 0.0f, float position = 0.3f) {
  auto s = std::make_unique<String>();
  s->Init(dispersive);
  s->SetFrequency(frequency);
  s->SetDamping(damping);
  s->SetBrightness(brightness);
  s->SetDispersion(dispersion);
  s->SetPosition(position);
  return s;
}

// The state restarts at 1, so equal arguments give equal noise. burst must not exceed length.
std::vector<float> Burst(size_t length, size_t burst) {
  std::vector<float> x(length, 0.0f);
  uint32_t state = 1;
  for (size_t i = 0; i < burst; ++i) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly and give values from -0.5 up to but not including 0.5.
    // The first is 3,967,065 / 16,777,216 - 0.5, about -0.264.
    x[i] = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
  }
  return x;
}

TEST(DispersiveString, PitchStaysTrueAcrossTheRange) {
  // The damping filter's delay is compensated by its analog phase; near the top of the range the
  // digital filter's phase departs from it and the pitch runs slightly sharp.
  struct Case {
    double hz;
    double cents;
  } cases[] = {{55.0, 3.0}, {110.0, 3.0}, {440.0, 5.0}, {1000.0, 20.0}, {2500.0, 30.0}};
  for (bool dispersive : {false, true}) {
    for (const Case& c : cases) {
      auto s = MakeString(dispersive, static_cast<float>(c.hz / kRate), 0.6f);
      std::vector<float> out, aux;
      RunBlocks(*s, Burst(32768 + 4800, 100), out, aux);
      // A search 20 percent either side of the target shuts out the octave, so a louder overtone
      // cannot be taken for the fundamental.
      SpectralPeak peak = StrongestPeak(out, kRate, 4800, 32768, c.hz * 0.8, c.hz * 1.2);
      EXPECT_NEAR(Cents(peak.frequency, c.hz), 0.0, c.cents) << c.hz << " Hz, dispersive " << dispersive;
    }
  }
}

TEST(DispersiveString, PitchStopsRisingAboveAQuarterOfTheRate) {
  double measured[2];
  int i = 0;
  // Both requests exceed 0.25 cycles per sample and must come out at the same pitch, below 12,000
  // Hz. The search runs to 23,000 Hz so that a higher pitch would show.
  for (float f : {0.3f, 0.45f}) {
    auto s = MakeString(false, f, 0.9f, 1.0f);
    std::vector<float> out, aux;
    RunBlocks(*s, Burst(16384 + 2400, 24), out, aux);
    measured[i++] = StrongestPeak(out, kRate, 2400, 16384, 2000.0, 23000.0).frequency;
  }
  EXPECT_NEAR(measured[0], measured[1], 1.0);
  EXPECT_LT(measured[0], 0.25 * kRate);
}

TEST(DispersiveString, VeryLowNoteRunsTheLoopSlowerAndKeepsItsHarmonics) {
  // One period would take 2,400 samples, more than the 2,044 in that limit.
  const double hz = 20.0;  // below 48,000 / 2,044 Hz
  auto s = MakeString(false, static_cast<float>(hz / kRate), 0.7f, 0.8f);
  std::vector<float> out, aux;
  RunBlocks(*s, Burst(65536 + 4800, 200), out, aux);
  EXPECT_TRUE(AllFinite(out));
  SpectralPeak peak = StrongestPeak(out, kRate, 4800, 65536, 15.0, 2000.0);
  // The strongest partial need not be the first, so the peak is compared with the nearest whole
  // multiple: 60 Hz would give 3.
  double harmonic = peak.frequency / hz;
  EXPECT_NEAR(harmonic, std::round(harmonic), 0.02 * std::round(harmonic)) << peak.frequency;
}

TEST(DispersiveString, DampingSetsTheDecayAndOneSustains) {
  double previous_drop = 1e9;
  for (float damping : {0.2f, 0.5f, 0.8f, 1.0f}) {
    auto s = MakeString(false, 220.0f / 48000.0f, damping);
    std::vector<float> out, aux;
    RunBlocks(*s, Burst(48000, 100), out, aux);
    double drop = Db(Rms(out, 2400, 7200) / Rms(out, 40800, 45600));
    EXPECT_LT(drop, previous_drop) << "damping " << damping;
    previous_drop = drop;
    if (damping == 1.0f) {
      // The windows lie 0.8 s apart. A gain counts as much as a loss here, hence the absolute
      // value.
      EXPECT_LT(std::fabs(drop), 5.0);
    }
  }
}

TEST(DispersiveString, ProcessAddsIntoItsOutputs) {
  auto a = MakeString(false, 0.01f, 0.5f);
  auto b = MakeString(false, 0.01f, 0.5f);
  std::vector<float> in = Burst(4800, 50);
  std::vector<float> once_out, once_aux, twice_out, twice_aux;
  RunBlocks(*a, in, once_out, once_aux);
  RunBlocks(*b, in, twice_out, twice_aux);
  auto c = MakeString(false, 0.01f, 0.5f);
  // b has already sized and filled the vectors, and c adds the same signal on top. Equal settings
  // and input make the sum twice one run; a Process that overwrote its outputs would leave it at
  // one.
  RunBlocks(*c, in, twice_out, twice_aux, true);
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_FLOAT_EQ(twice_out[i], 2.0f * once_out[i]);
    EXPECT_FLOAT_EQ(twice_aux[i], 2.0f * once_aux[i]);
  }
}

TEST(DispersiveString, ExtremeDispersionStaysFiniteAndAudible) {
  for (float dispersion : {-1.0f, 0.0f, 0.5f, 1.0f}) {
    auto s = MakeString(true, 110.0f / 48000.0f, 1.0f, 1.0f, dispersion, 0.0f);
    std::vector<float> out, aux;
    RunBlocks(*s, Burst(48000, 400), out, aux);
    EXPECT_TRUE(AllFinite(out)) << dispersion;
    EXPECT_TRUE(AllFinite(aux)) << dispersion;
    // Damping 1 keeps the loop sounding, so this catches a string that stays finite only because
    // it has died away.
    EXPECT_GT(Rms(out, 24000, 48000), 1e-3) << dispersion;
  }
}

// ---------------------------------------------------------------- FM voice

std::unique_ptr<FMVoice> MakeFm(float frequency, float ratio, float brightness, float damping, float feedback) {
  auto v = std::make_unique<FMVoice>();
  v->Init();
  v->SetFrequency(frequency);
  v->SetRatio(ratio);
  v->SetBrightness(brightness);
  v->SetDamping(damping);
  v->SetFeedback(feedback);
  return v;
}

TEST(FmVoice, SilentInputWithoutStrumIsSilent) {
  // Damping stays below 1 here because at 1 the voice sounds without input or strum, as
  // DampingOneHoldsTheGainAtFull shows.
  auto v = MakeFm(0.01f, 0.5f, 0.5f, 0.5f, 0.5f);
  std::vector<float> out, aux;
  RunBlocks(*v, std::vector<float>(4800, 0.0f), out, aux);
  EXPECT_EQ(Peak(out), 0.0);
}

TEST(FmVoice, StrumDrivesModulationDepthAtMostTwoHundredthsPerSample) {
  auto v = MakeFm(0.01f, 0.5f, 1.0f, 0.5f, 0.5f);
  v->TriggerInternalExciter();
  // Blocks of one sample make each step of the depth visible. Fifty steps of at most 0.02 can
  // raise it by no more than 1.
  std::vector<float> in(1, 0.0f), out(1), aux(1);
  float previous = v->fm_amount();
  for (int i = 0; i < 50; ++i) {
    v->Process(in.data(), out.data(), aux.data(), 1);
    EXPECT_LE(v->fm_amount() - previous, 0.02f + 1e-6f);
    EXPECT_GT(v->fm_amount(), previous);
    previous = v->fm_amount();
  }
}

TEST(FmVoice, RatioHalfPlacesTheModulatorADetunedOctaveUp) {
  const float f = 300.0f / 48000.0f;
  auto v = MakeFm(f, 0.5f, 0.0f, 0.9f, 0.5f);  // brightness 0: no modulation of the carrier
  v->TriggerInternalExciter();
  std::vector<float> out, aux;
  RunBlocks(*v, std::vector<float>(16384 + 2400, 0.0f), out, aux);
  // Ratio 0.5 corresponds to quantizer entry 64, 12.16 semitones, a factor of about 2.0186. The
  // modulator is therefore expected near 605.6 Hz in aux, while out keeps the carrier at 300 Hz.
  double expected = 300.0 * dspkit::PitchRatio(12.16f);
  SpectralPeak modulator = StrongestPeak(aux, kRate, 2400, 16384, 400.0, 1000.0);
  EXPECT_NEAR(Cents(modulator.frequency, expected), 0.0, 3.0);
  SpectralPeak carrier = StrongestPeak(out, kRate, 2400, 16384, 200.0, 400.0);
  EXPECT_NEAR(Cents(carrier.frequency, 300.0), 0.0, 3.0);
}

TEST(FmVoice, DampingOneHoldsTheGainAtFull) {
  auto v = MakeFm(0.01f, 0.5f, 0.5f, 1.0f, 0.5f);
  std::vector<float> out, aux;
  // With silent input and no strum, the damping setting alone has to bring the gain up.
  RunBlocks(*v, std::vector<float>(48000, 0.0f), out, aux);
  EXPECT_NEAR(v->gain(), 1.0f, 1e-3f);
  EXPECT_GT(Rms(out, 40000, 48000), 0.3);
}

TEST(FmVoice, DampingLengthensTheStruckDecay) {
  double previous_drop = 1e9;
  for (float damping : {0.2f, 0.4f, 0.6f}) {
    auto v = MakeFm(0.01f, 0.5f, 0.5f, damping, 0.5f);
    v->TriggerInternalExciter();
    std::vector<float> out, aux;
    RunBlocks(*v, std::vector<float>(24000, 0.0f), out, aux);
    double drop = Db(Rms(out, 480, 2400) / Rms(out, 19200, 24000));
    EXPECT_LT(drop, previous_drop) << "damping " << damping;
    previous_drop = drop;
  }
}

TEST(FmVoice, LoudInputNeverLetsTheGainRunAway) {
  for (float brightness : {0.0f, 0.5f, 1.0f}) {
    for (float feedback : {0.0f, 1.0f}) {
      auto v = MakeFm(0.02f, 1.0f, brightness, 0.0f, feedback);
      std::vector<float> in(48000 * 4);
      // A square wave between -2 and 2 that flips every 7 samples, held for 4 s so that a gain
      // feeding on itself has time to grow.
      for (size_t i = 0; i < in.size(); ++i) in[i] = ((i / 7) & 1) ? 2.0f : -2.0f;
      std::vector<float> out, aux;
      RunBlocks(*v, in, out, aux);
      EXPECT_TRUE(AllFinite(out));
      EXPECT_LT(Peak(out), 10.0) << brightness << " " << feedback;
    }
  }
}

TEST(FmVoice, FeedbackExtremesAddHarmonics) {
  const float f = 200.0f / 48000.0f;
  double centroid[3];
  int i = 0;
  // The order fixes the indices: centroid[1] belongs to feedback 0.5, the reference both extremes
  // must exceed. Damping 1 keeps the voice sounding without a strum.
  for (float feedback : {0.0f, 0.5f, 1.0f}) {
    auto v = MakeFm(f, 0.5f, 0.0f, 1.0f, feedback);
    std::vector<float> out, aux;
    RunBlocks(*v, std::vector<float>(24000, 0.0f), out, aux);
    EXPECT_TRUE(AllFinite(out));
    centroid[i++] = Centroid(aux, kRate, 8192, 8192);
  }
  EXPECT_GT(centroid[0], centroid[1]);
  EXPECT_GT(centroid[2], centroid[1]);
}

// ---------------------------------------------------------------- plucker

TEST(Plucker, BurstLengthAndCombDelayFollowThePitch) {
  Plucker p;
  p.Reset();
  // One period is 1,024 samples, so the burst is half of it, 512, and the comb delay an eighth,
  // 128.
  p.Trigger(1.0f / 1024.0f, 0.01f, 0.5f);
  EXPECT_EQ(p.remaining(), 512u);
  EXPECT_FLOAT_EQ(p.delay(), 128.0f);
  EXPECT_FLOAT_EQ(p.feedback(), 0.4f);
  std::vector<float> out(600);
  // Asking for 600 samples makes the 512-sample burst end inside the block, where the counter must
  // stop at 0.
  p.Process(out.data(), 600);
  EXPECT_EQ(p.remaining(), 0u);
  EXPECT_TRUE(AllFinite(out));
  EXPECT_GT(Rms(out, 0, 500), 1e-3);
}

// ---------------------------------------------------------------- reverb

struct ReverbRig {
  // The 64 extra words keep a known pattern that reveals writes past the end. The reverb works in
  // this vector through the pointer given to Init, so do not resize it or copy the rig afterwards.
  std::vector<int16_t> memory = std::vector<int16_t>(kReverbMemoryWords + 64, 0x5a5a);
  Reverb reverb;
  ReverbRig() {
    reverb.Init(memory.data());
    reverb.SetInputGain(0.2f);
    reverb.SetDiffusion(0.625f);
  }
};

TEST(Reverb, AmountZeroPassesTheInputUnchanged) {
  ReverbRig rig;
  rig.reverb.SetAmount(0.0f);
  rig.reverb.SetTime(0.9f);
  rig.reverb.SetLp(0.7f);
  std::vector<float> left = Burst(4800, 4800), right = Burst(4800, 2000);
  std::vector<float> l = left, r = right;
  // Process works in place, so the originals are kept for comparison. Equality is exact, which
  // leaves no room for rounding in the dry signal.
  rig.reverb.Process(l.data(), r.data(), l.size());
  EXPECT_EQ(l, left);
  EXPECT_EQ(r, right);
}

TEST(Reverb, StoresSixteenBitWordsWithSaturation) {
  // Scaled by 32,768, 1.0 would be one too many for a 16-bit word and is limited, while -1.0 just
  // fits. -0.50001 gives about -16,384.3, which must not round down to -16,385. NaN is stored as
  // silence.
  EXPECT_EQ(Reverb::Quantize(1.0f), 32767);
  EXPECT_EQ(Reverb::Quantize(-1.0f), -32768);
  EXPECT_EQ(Reverb::Quantize(0.5f), 16384);
  EXPECT_EQ(Reverb::Quantize(-0.50001f), -16384);
  EXPECT_EQ(Reverb::Quantize(std::nanf("")), 0);
  EXPECT_EQ(Reverb::Quantize(1e30f), 32767);
}

TEST(Reverb, ImpulseLeavesADecayingTailInsideItsMemory) {
  ReverbRig rig;
  rig.reverb.SetAmount(1.0f);
  rig.reverb.SetTime(0.9f);
  rig.reverb.SetLp(0.7f);
  const size_t n = 48000 * 3;
  std::vector<float> l = Impulse(n, 1.0f), r = Impulse(n, 1.0f);
  // Unlike RunBlocks, this loop does not stop short of a partial block, so n must be a multiple of
  // 24: 144,000 is 6,000 blocks.
  for (size_t i = 0; i < n; i += kBlock) rig.reverb.Process(l.data() + i, r.data() + i, kBlock);
  EXPECT_TRUE(AllFinite(l));
  double early = Rms(l, 9600, 19200);
  // This window covers 2.6 to 2.8 s and the early one 0.2 to 0.4 s. A ratio below 0.25 is a loss
  // of more than 12 dB.
  double late = Rms(l, 124800, 134400);
  EXPECT_GT(early, 1e-3);
  EXPECT_GT(Rms(r, 9600, 19200), 1e-3);
  EXPECT_LT(late, 0.25 * early);
  // Left and right loops differ.
  double difference = 0.0;
  // Both sides received the same impulse, so a difference can come only from the reverb. A sum
  // above 1 over 9,600 samples means an average gap of more than 0.0001.
  for (size_t i = 9600; i < 19200; ++i) difference += std::fabs(l[i] - r[i]);
  EXPECT_GT(difference, 1.0);
  for (size_t i = kReverbMemoryWords; i < rig.memory.size(); ++i) EXPECT_EQ(rig.memory[i], 0x5a5a);
}

}  // namespace
