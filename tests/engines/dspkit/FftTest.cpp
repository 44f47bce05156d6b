/*
 * Checks a real FFT of up to 4096 points against slow double-precision sums, against its own
 * inverse and against spectra known in closed form. Seeded pseudo-random signals feed the
 * size-parameterised tests, which compare the forward transform with a direct DFT, the round trip
 * with the scaled input, and the inverse with a direct synthesis. All of them share one packed
 * layout, with cosine sums in the lower half and sine sums above. Each test that transforms builds
 * its own object and calls Init first, and copies any input it needs afterwards, because the
 * transform overwrites its source array.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/dspkit/Fft.h"

namespace {

using Fft = dspkit::RealFFT<float, 4096, dspkit::RotationPhasor>;
constexpr double kPi = 3.14159265358979323846;

// Packed half-complex layout computed directly in double precision.
std::vector<double> DirectDft(const std::vector<float>& x) {
  const size_t n = x.size();
  std::vector<double> packed(n, 0.0);
  for (size_t k = 0; k <= n / 2; ++k) {
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
      // Reducing k * i modulo n keeps the angle below one turn, where cos and sin lose least
      // precision: for n = 8, k = 3, i = 5, 15 becomes 7.
      const double angle = 2.0 * kPi * static_cast<double>((k * i) % n) / n;
      re += x[i] * std::cos(angle);
      im -= x[i] * std::sin(angle);
    }
    packed[k] = re;
    // Bins 0 and n / 2 have no sine part, so n reals hold everything: for n = 8, entries 0 to 4
    // are cosine sums and 5 to 7 the sine sums of bins 1 to 3. The stored sign is the negated
    // imaginary part, so a positive sine gives a positive entry.
    if (k > 0 && k < n / 2) packed[n / 2 + k] = -im;
  }
  return packed;
}

std::vector<float> RandomSignal(size_t n, uint32_t seed) {
  std::vector<float> x(n);
  for (float& v : x) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence on each run; the
    // next line maps it to -1 .. 1, with 2^31 landing on 0.
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed) / 4294967296.0f * 2.0f - 1.0f;
  }
  return x;
}

// The parameter is the base-2 logarithm of the size, not the size itself.
class FftSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(FftSizes, ForwardMatchesDirectDftOnRandomInput) {
  const size_t log2 = GetParam();
  const size_t n = size_t(1) << log2;
  Fft fft;
  fft.Init();
  const std::vector<float> x = RandomSignal(n, static_cast<uint32_t>(log2));
  std::vector<float> work = x;
  std::vector<float> out(n, 0.0f);
  fft.Direct(work.data(), out.data(), log2);
  const std::vector<double> expected = DirectDft(x);
  // This allows 1.6e-5 at 8 points and about 0.008 at 4096.
  const double tolerance = 2e-6 * n;  // float rounding grows with the size
  for (size_t k = 0; k < n; ++k) {
    EXPECT_NEAR(out[k], expected[k], tolerance) << "n " << n << " entry " << k;
  }
}

TEST_P(FftSizes, InverseOfForwardReturnsNTimesTheSignal) {
  const size_t log2 = GetParam();
  const size_t n = size_t(1) << log2;
  Fft fft;
  fft.Init();
  const std::vector<float> x = RandomSignal(n, 99u + static_cast<uint32_t>(log2));
  std::vector<float> a = x;
  std::vector<float> b(n);
  fft.Direct(a.data(), b.data(), log2);
  // Neither direction divides by n, so the round trip scales the signal by n and the check below
  // divides it out.
  fft.Inverse(b.data(), a.data(), log2);
  for (size_t i = 0; i < n; ++i) {
    // Recursive twiddles lose a little accuracy over the longest passes.
    EXPECT_NEAR(a[i] / static_cast<double>(n), x[i], 5e-5) << "n " << n << " sample " << i;
  }
}

TEST_P(FftSizes, InverseMatchesDirectSynthesisOfARandomSpectrum) {
  const size_t log2 = GetParam();
  const size_t n = size_t(1) << log2;
  Fft fft;
  fft.Init();
  const std::vector<float> spectrum = RandomSignal(n, 7u + static_cast<uint32_t>(log2));
  // x[t] = Re0 + (-1)^t Re(N/2) + 2 sum_k (Re_k cos - Im_k sin), with Im_k = -packed[N/2 + k].
  std::vector<double> expected(n, 0.0);
  for (size_t t = 0; t < n; ++t) {
    // Bins 0 and n / 2 have no mirrored partner, so they enter once, while the bins between are
    // doubled. At n / 2 the cosine is +1 on even t and -1 on odd t.
    double v = spectrum[0] + ((t & 1) ? -spectrum[n / 2] : spectrum[n / 2]);
    for (size_t k = 1; k < n / 2; ++k) {
      const double angle = 2.0 * kPi * static_cast<double>((k * t) % n) / n;
      v += 2.0 * (spectrum[k] * std::cos(angle) + spectrum[n / 2 + k] * std::sin(angle));
    }
    expected[t] = v;
  }
  std::vector<float> work = spectrum;
  std::vector<float> out(n);
  fft.Inverse(work.data(), out.data(), log2);
  for (size_t t = 0; t < n; ++t) {
    EXPECT_NEAR(out[t], expected[t], 4e-6 * n) << "n " << n << " sample " << t;
  }
}

// The upper bound is exclusive: exponents 3 to 12 run, giving test names N8 to N4096.
INSTANTIATE_TEST_SUITE_P(AllSizes, FftSizes, ::testing::Range<size_t>(3, 13),
                         [](const auto& info) {
                           std::string name = "N";
                           name += std::to_string(size_t(1) << info.param);
                           return name;
                         });

TEST(RealFft, KnownSpectraAtFullSize) {
  const size_t n = 4096;
  Fft fft;
  fft.Init();
  std::vector<float> in(n, 0.0f), out(n);

  in[0] = 1.0f;
  fft.Direct(in.data(), out.data());
  for (size_t k = 0; k <= n / 2; ++k) EXPECT_NEAR(out[k], 1.0f, 1e-5f) << k;
  for (size_t k = n / 2 + 1; k < n; ++k) EXPECT_NEAR(out[k], 0.0f, 1e-5f) << k;

  // The previous transform has used the array as scratch, so every element is rewritten before the
  // next one.
  std::fill(in.begin(), in.end(), 1.0f);
  fft.Direct(in.data(), out.data());
  EXPECT_FLOAT_EQ(out[0], 4096.0f);
  for (size_t k = 1; k < n; ++k) EXPECT_NEAR(out[k], 0.0f, 1e-3f) << k;

  for (size_t i = 0; i < n; ++i) in[i] = static_cast<float>(std::cos(2.0 * kPi * 3.0 * i / n));
  fft.Direct(in.data(), out.data());
  for (size_t k = 0; k < n; ++k) EXPECT_NEAR(out[k], k == 3 ? 2048.0f : 0.0f, 2e-3f) << k;

  // Three whole cycles put n / 2 = 2048 in the sine slot of bin 3, entry 2051, and leave the
  // cosine slot at 0.
  for (size_t i = 0; i < n; ++i) in[i] = static_cast<float>(std::sin(2.0 * kPi * 3.0 * i / n));
  fft.Direct(in.data(), out.data());
  for (size_t k = 0; k < n; ++k) EXPECT_NEAR(out[k], k == n / 2 + 3 ? 2048.0f : 0.0f, 2e-3f) << k;
}

TEST(RealFft, InputArrayIsUsedAsWorkingMemory) {
  const size_t n = 64;
  Fft fft;
  fft.Init();
  const std::vector<float> x = RandomSignal(n, 3u);
  std::vector<float> in = x, out(n);
  fft.Direct(in.data(), out.data(), 6);
  EXPECT_NE(in, x);
}

TEST(RealFft, BitReversalTableReversesEightBits) {
  // Bit 0 moves to bit 7, so 1 becomes 128, and 3 (00000011) becomes 192 (11000000).
  EXPECT_EQ(Fft::bit_rev_256_lut_[1], 128);
  EXPECT_EQ(Fft::bit_rev_256_lut_[2], 64);
  EXPECT_EQ(Fft::bit_rev_256_lut_[3], 192);
  EXPECT_EQ(Fft::bit_rev_256_lut_[255], 255);
}

TEST(RealFft, FreeFunctionEntryPointsMatchTheObject) {
  const size_t n = 4096;
  dspkit::RotationPhasor<float, 12> phasor;
  phasor.Init();
  Fft fft;
  fft.Init();
  const std::vector<float> x = RandomSignal(n, 11u);
  std::vector<float> a = x, b(n), c = x, d(n);
  dspkit::DirectTransform<float, 12, dspkit::RotationPhasor<float, 12>>(a.data(), b.data(),
                                                                       Fft::bit_rev_256_lut_, &phasor);
  fft.Direct(c.data(), d.data());
  // Equality is exact, without tolerance: both routes must do the same arithmetic, not merely
  // agree closely.
  EXPECT_EQ(b, d);
}

}  // namespace
