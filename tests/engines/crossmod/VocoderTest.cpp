// Multirate filter bank and vocoder: band selectivity, delay-line lengths, the modulator's
// envelope reaching the carrier band by band, formant shift and freeze.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engines/crossmod/FilterBank.h"
#include "engines/crossmod/Vocoder.h"
#include "Measure.h"

using namespace crossmod;
using namespace crossmod_test;

namespace {

// Tests the filter bank first and then the vocoder built from its bands. Tones at the band centres
// show that a band picks out its own frequency and that analysis followed by synthesis gives the
// tone back; noise as a carrier then shows the modulator's envelopes imposed on it. Analyze,
// Process and Synthesize work on whole blocks of kBlock samples and keep state, so measurements
// use the later part of a signal. The final test checks the filters bit for bit against a plain
// per-sample version.
constexpr double kRate = 96000.0;
constexpr size_t kBlock = 96;
// The centres are a third of an octave apart, so three bands up doubles the frequency: 440, 554,
// 698, 880. The tests below rely on this spacing.
const double kCentres[kNumBands] = {87,   110,  139,  175,  220,  277,  349,  440,  554,  698,
                                    880,  1109, 1397, 1760, 2217, 2794, 3520, 4435, 5588, 7040};

// A fixed-seed broadband carrier (white noise, about 0.3 RMS).
std::vector<float> Noise(size_t n, uint32_t seed) {
  std::vector<float> x(n);
  for (float& v : x) {
    seed = seed * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly. The result is uniform from
    // -0.5 to just under 0.5, whose RMS is 1 / sqrt(12), about 0.29.
    v = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 1.0f;
  }
  return x;
}

// Runs the vocoder block by block; returns its output.
std::vector<float> RunVocoder(Vocoder& vocoder, const std::vector<float>& modulator, const std::vector<float>& carrier) {
  std::vector<float> out(modulator.size());
  // Only whole blocks are processed, and the output stays 0 in a leftover part. The carrier must
  // be at least as long as the modulator.
  for (size_t b = 0; b + kBlock <= modulator.size(); b += kBlock) {
    vocoder.Process(&modulator[b], &carrier[b], &out[b], kBlock);
  }
  return out;
}

}  // namespace

TEST(CrossmodFilterBank, DelayLinesCompensateTheFastBands) {
  FilterBank bank;
  bank.Init(96000.0f);
  // Low bands keep the shortest line of one sample, and the length grows from band 13 upwards,
  // because the quick upper bands have to wait for the slower ones before their outputs are added.
  const int expected[kNumBands] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 18, 30, 40, 48, 54, 251};
  for (size_t k = 0; k < kNumBands; ++k) {
    EXPECT_EQ(bank.band(k).delay.length, expected[k]) << "band " << k;
    // Bands fall into three groups: 0 to 12, 13 to 18, and band 19 alone. A band's group and its
    // decimation together describe the rate it runs at.
    EXPECT_EQ(bank.band(k).group, k < 13 ? 0 : (k < 19 ? 1 : 2));
    EXPECT_FLOAT_EQ(bank.band(k).sample_rate, 96000.0f / static_cast<float>(bank.band(k).decimation));
  }
}

TEST(CrossmodFilterBank, EachBandAnswersMostlyToItsOwnCentre) {
  for (size_t target = 0; target < kNumBands; ++target) {
    FilterBank bank;
    bank.Init(96000.0f);
    const std::vector<float> in = Sine(96 * 400, kCentres[target], kRate, 0.5);
    std::vector<double> energy(kNumBands, 0.0);
    for (size_t b = 0; b < in.size(); b += kBlock) {
      bank.Analyze(&in[b], kBlock);
      // The first half still has to be analysed so that the filters settle; only its energy is
      // left out.
      if (b < in.size() / 2) {
        continue;
      }
      for (size_t k = 0; k < kNumBands; ++k) {
        const FilterBankBand& band = bank.band(k);
        const size_t n = FilterBank::BandSize(band, kBlock);
        // Energy per unit time, so bands of different rates compare.
        for (size_t i = 0; i < n; ++i) {
          // Slow bands deliver fewer samples per block, and the decimation factor makes up for it:
          // 8 samples at a factor of 12 weigh as much as 32 at a factor of 3.
          energy[k] += static_cast<double>(band.samples[i]) * band.samples[i] * band.decimation;
        }
      }
    }
    size_t loudest = 0;
    for (size_t k = 1; k < kNumBands; ++k) {
      loudest = energy[k] > energy[loudest] ? k : loudest;
    }
    EXPECT_EQ(loudest, target) << "tone at " << kCentres[target] << " Hz";
    // Two bands away the response is well down.
    if (target + 2 < kNumBands) {
      // A twentieth of the energy is about 13 dB down. The top two targets have no band two steps
      // above them, so the check is skipped there.
      EXPECT_LT(energy[target + 2], 0.05 * energy[target]) << "band " << target;
    }
  }
}

TEST(CrossmodFilterBank, SynthesisRebuildsABandCentreTone) {
  // The targets touch all three groups: 3, 7 and 12 lie in the slowest, 15 in the middle one and
  // 19 in the fastest.
  for (size_t target : {3, 7, 12, 15, 19}) {
    FilterBank bank;
    bank.Init(96000.0f);
    const std::vector<float> in = Sine(96 * 300, kCentres[target], kRate, 0.5);
    std::vector<float> out(in.size());
    for (size_t b = 0; b < in.size(); b += kBlock) {
      bank.Analyze(&in[b], kBlock);
      // Synthesize reads the band samples that Analyze has just stored in the bank, so the two
      // calls must alternate block by block.
      bank.Synthesize(&out[b], kBlock);
    }
    const std::vector<float> tail(out.begin() + out.size() / 2, out.end());
    // Amplitude is compared instead of samples, because the path delays the tone. The wide
    // tolerance leaves room for neighbouring bands that also answer and add to the sum.
    EXPECT_NEAR(ToneAmplitude(tail, kCentres[target], kRate), 0.5, 0.2) << kCentres[target] << " Hz";
  }
}

TEST(CrossmodVocoder, CarrierTakesTheModulatorsSpectrum) {
  const size_t n = 96 * 500;
  const std::vector<float> carrier = Noise(n, 7);
  // The four bands sit at 220, 554, 1,397 and 3,520 Hz, all at least three bands from either end,
  // so the octaves above and below still fall on the bank.
  for (size_t band : {4, 8, 12, 16}) {
    Vocoder vocoder;
    vocoder.Init(96000.0f);
    vocoder.set_release(0.5f);
    vocoder.set_formant_shift(0.5f);
    const std::vector<float> modulator = Sine(n, kCentres[band], kRate, 0.5);
    const std::vector<float> out = RunVocoder(vocoder, modulator, carrier);
    const std::vector<float> tail(out.begin() + n / 2, out.end());
    const double at_band = ToneAmplitude(tail, kCentres[band], kRate);
    // Three bands (an octave) either side the carrier is held back.
    EXPECT_GT(at_band, 5.0 * ToneAmplitude(tail, kCentres[band] * 2.0, kRate)) << kCentres[band];
    EXPECT_GT(at_band, 5.0 * ToneAmplitude(tail, kCentres[band] * 0.5, kRate)) << kCentres[band];
    // The followers track the modulator's band.
    size_t strongest = 0;
    for (size_t k = 1; k < kNumBands; ++k) {
      strongest = vocoder.follower(k).value > vocoder.follower(strongest).value ? k : strongest;
    }
    EXPECT_EQ(strongest, band);
  }
}

TEST(CrossmodVocoder, OutputFollowsTheModulatorsEnvelope) {
  const size_t n = 96 * 600;
  const std::vector<float> carrier = Noise(n, 11);
  std::vector<float> modulator = Sine(n, 880.0, kRate, 0.5);
  // Gated: on for 100 blocks, off for 100 blocks, three times.
  for (size_t i = 0; i < n; ++i) {
    // A phase lasts 9,600 samples, so odd values of i / 9600 are the silent ones; the signal holds
    // six phases.
    if ((i / (96 * 100)) % 2 == 1) {
      modulator[i] = 0.0f;
    }
  }
  Vocoder vocoder;
  vocoder.Init(96000.0f);
  vocoder.set_release(0.3f);
  vocoder.set_formant_shift(0.5f);
  const std::vector<float> out = RunVocoder(vocoder, modulator, carrier);
  // The first cycle is skipped because the vocoder is still starting up. In cycle 1 the tone is on
  // from 19,200 and off from 28,800, and levels are taken over 23,040 to 28,800 and 32,640 to
  // 38,400.
  for (size_t cycle = 1; cycle < 3; ++cycle) {
    const size_t on = cycle * 2 * 9600;
    const size_t off = on + 9600;
    // Skip the first 40 blocks of each phase (attack and release).
    const double on_level = Rms(std::vector<float>(out.begin() + on + 3840, out.begin() + off));
    const double off_level = Rms(std::vector<float>(out.begin() + off + 3840, out.begin() + off + 9600));
    // The floor makes sure there is a real signal before the off level is judged as a fraction of
    // it.
    EXPECT_GT(on_level, 0.02) << cycle;
    EXPECT_LT(off_level, 0.05 * on_level) << cycle;
  }
}

TEST(CrossmodVocoder, FormantShiftMovesEnvelopesAcrossBands) {
  const size_t n = 96 * 200;
  const std::vector<float> carrier = Noise(n, 3);
  // Centre: each band its own envelope.
  {
    Vocoder vocoder;
    vocoder.Init(96000.0f);
    vocoder.set_formant_shift(0.5f);
    RunVocoder(vocoder, Sine(n, kCentres[8], kRate, 0.5), carrier);
    for (size_t k = 0; k < kNumBands; ++k) {
      // At the centre the band's own envelope must pass at exactly 1 with nothing blended in, so
      // the neutral setting leaves the spectrum where it was.
      EXPECT_EQ(vocoder.gain(k).own, 1.0f);
      EXPECT_EQ(vocoder.gain(k).shifted, 0.0f);
    }
  }
  // 0 compresses by 4: band 2 reads the peak of band 8.
  {
    Vocoder vocoder;
    vocoder.Init(96000.0f);
    vocoder.set_formant_shift(0.0f);
    RunVocoder(vocoder, Sine(n, kCentres[8], kRate, 0.5), carrier);
    size_t strongest = 0;
    for (size_t k = 0; k < kNumBands; ++k) {
      EXPECT_EQ(vocoder.gain(k).own, 0.0f);
      strongest = vocoder.gain(k).shifted > vocoder.gain(strongest).shifted ? k : strongest;
    }
    // A factor of 4 is two octaves, or six bands: 139 Hz * 4 = 556 Hz, next to the 554 Hz centre
    // of band 8.
    EXPECT_EQ(strongest, 2u);
    // The shifted gain reads the follower's peak, not its value; 20 percent is allowed for the
    // read falling between bands.
    EXPECT_NEAR(vocoder.gain(2).shifted, vocoder.follower(8).peak, 0.2f * vocoder.follower(8).peak);
  }
  // 1 stretches by 4: band 8 reads the peak of band 2.
  {
    Vocoder vocoder;
    vocoder.Init(96000.0f);
    vocoder.set_formant_shift(1.0f);
    RunVocoder(vocoder, Sine(n, kCentres[2], kRate, 0.5), carrier);
    size_t strongest = 0;
    for (size_t k = 0; k < kNumBands; ++k) {
      strongest = vocoder.gain(k).shifted > vocoder.gain(strongest).shifted ? k : strongest;
    }
    // The mapping runs the other way here: 554 / 4 is about 139 Hz, the centre of band 2.
    EXPECT_EQ(strongest, 8u);
  }
}

TEST(CrossmodVocoder, FullReleaseFreezesTheEnvelopes) {
  const size_t n = 96 * 200;
  // The noise is made twice as long so that the carrier continues without a break from the first
  // run into the frozen one.
  const std::vector<float> carrier = Noise(2 * n, 5);
  Vocoder vocoder;
  vocoder.Init(96000.0f);
  vocoder.set_release(0.5f);
  RunVocoder(vocoder, Sine(n, 440.0, kRate, 0.5), std::vector<float>(carrier.begin(), carrier.begin() + n));
  float held[kNumBands];
  for (size_t k = 0; k < kNumBands; ++k) {
    // The values are copied because the followers live in the vocoder and take part in the second
    // run.
    held[k] = vocoder.follower(k).value;
  }
  // A release this close to 1 acts as a freeze, not merely as a very slow decay.
  vocoder.set_release(0.999f);
  const std::vector<float> out =
      RunVocoder(vocoder, std::vector<float>(n, 0.0f), std::vector<float>(carrier.begin() + n, carrier.end()));
  for (size_t k = 0; k < kNumBands; ++k) {
    // Exact equality after 200 silent blocks rules out even a tiny leak, which a near comparison
    // could miss.
    EXPECT_EQ(vocoder.follower(k).value, held[k]) << "band " << k;
  }
  // The carrier keeps sounding through the held envelope.
  EXPECT_GT(Rms(std::vector<float>(out.begin() + n / 2, out.end())), 0.01);
}

TEST(CrossmodVocoder, LoudInputsStayBounded) {
  const size_t n = 96 * 100;
  std::vector<float> loud(n);
  for (size_t i = 0; i < n; ++i) {
    // A square wave that flips every 40 samples, 1,200 Hz, at eight times full scale on both
    // inputs; the output has to remain below the level that went in.
    loud[i] = (i / 40) % 2 ? 8.0f : -8.0f;
  }
  Vocoder vocoder;
  vocoder.Init(96000.0f);
  const std::vector<float> out = RunVocoder(vocoder, loud, loud);
  for (float v : out) {
    ASSERT_TRUE(std::isfinite(v));
    ASSERT_LT(std::fabs(v), 8.0f);
  }
}

// The band-pass bands, filtered side by side, give bit for bit what their two cascaded sections
// give one band and one sample at a time.
TEST(CrossmodFilterBank, BandPassBandsMatchTheirSectionsOneByOne) {
  FilterBank bank;
  bank.Init(96000.0f);
  std::vector<FilterBankBand> reference;
  for (size_t k = 0; k < kNumBands; ++k) {
    // The copies are taken after Init has set the coefficients and before the first Analyze, so
    // both sides start from the same filter state.
    reference.push_back(bank.band(k));
  }
  // The rate drops in two steps, 96 kHz to 32 kHz and then to 8 kHz. The converters keep history
  // between blocks, so they live outside the loop and run exactly once per block.
  SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 3, 36> to_32k;
  SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, 4, 48> to_8k;
  to_32k.Init();
  to_8k.Init();
  // Advances one section by one sample, holding its state in s. The statement order matters: the
  // first half finishes y before the second half uses it, and y_prev must still hold the previous
  // y when s4 is updated. Rearranged sums would round differently and break the exact match.
  const auto section = [](FilterBankSection& s, float x) {
    s.s1 += s.a * s.s3;
    s.s3 = s.x_prev + s.s3 + x - s.b * s.s3 - s.a * s.s1;
    const float y = s.b * s.s3;
    s.s2 += s.a * s.s4;
    const float t = y - s.b * s.s4 - s.a * s.s2;
    s.s4 = s.y_prev + s.s4 + t;
    s.y_prev = y;
    s.x_prev = x;
    return s.b * s.s4;
  };
  const std::vector<float> in = Noise(kBlock * 12, 7u);
  for (size_t b = 0; b < in.size(); b += kBlock) {
    float at_32k[kBlock / 3];
    float at_8k[kBlock / 12];
    to_32k.Process(&in[b], at_32k, kBlock);
    to_8k.Process(at_32k, at_8k, kBlock / 3);
    bank.Analyze(&in[b], kBlock);
    // The first and the last band are left out, as the comparison covers only the band-pass ones
    // between them.
    for (size_t k = 1; k + 1 < kNumBands; ++k) {
      FilterBankBand& r = reference[k];
      // With band 19 excluded only two groups remain, so a group other than 0 means the 32 kHz
      // signal.
      const float* source = r.group == 0 ? at_8k : at_32k;
      for (size_t i = 0; i < FilterBank::BandSize(r, kBlock); ++i) {
        // Section 0 feeds section 1 and the gain comes last. The reference sections change state
        // on every call, so each input sample must pass through exactly once, in order.
        const float expected = section(r.section[1], section(r.section[0], source[i])) * r.gain;
        ASSERT_EQ(bank.band(k).samples[i], expected) << "band " << k << ", block " << b / kBlock << ", sample " << i;
      }
    }
  }
}
