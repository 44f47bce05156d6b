// Spectral frame transformation measured on synthetic spectra: where the frequency warp moves a
// partial, what magnitude quantisation keeps, what the peak-swap glitch does while the gate is
// high, and how fast the stored spectra take up a new input at slow and fast refresh rates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engines/dspkit/Random.h"
#include "engines/grainfield/PhaseVocoder.h"

namespace grainfield {
namespace {

constexpr int32_t kFft = 4096;
constexpr int32_t kHalf = kFft / 2;
constexpr int32_t kBins = kHalf - 16;  // processed bins
constexpr int32_t kTextures = 6;

// One transformation over its own texture memory, fed spectra given as bin magnitudes (all
// phases 0) and read back as output magnitudes.
struct FrameRig {
  std::vector<float> memory = std::vector<float>(static_cast<size_t>((kTextures + 1) * kBins), 0.0f);
  std::unique_ptr<FrameTransformation> transformation = std::make_unique<FrameTransformation>();
  std::vector<float> in = std::vector<float>(kFft, 0.0f);
  std::vector<float> out = std::vector<float>(kFft, 0.0f);
  Parameters p;
  uint32_t randomState = 7;

  FrameRig() {
    dspkit::Random::override_ = &randomState;
    transformation->Init(memory.data(), kFft, kTextures + 1);
    p.spectralWarp = 0.5f;          // identity frequency axis
    p.spectralQuantization = 0.5f;  // magnitudes untouched
    p.spectralRefreshRate = 0.5f;   // the stored spectrum takes each frame whole
  }
  ~FrameRig() { dspkit::Random::override_ = nullptr; }

  std::vector<float> Run(const std::vector<std::pair<int32_t, float>>& partials, int frames = 1) {
    for (int f = 0; f < frames; ++f) {
      std::fill(in.begin(), in.end(), 0.0f);
      for (const auto& [bin, magnitude] : partials) {
        in[static_cast<size_t>(bin)] = magnitude;
      }
      transformation->Process(p, in.data(), out.data());
    }
    std::vector<float> magnitudes(kHalf, 0.0f);
    for (int32_t k = 1; k < kHalf; ++k) {
      magnitudes[k] = std::hypot(out[k], out[kHalf + k]);
    }
    return magnitudes;
  }
};

int32_t LoudestBin(const std::vector<float>& m) {
  int32_t best = 0;
  for (int32_t k = 1; k < static_cast<int32_t>(m.size()); ++k) {
    if (m[k] > m[best]) best = k;
  }
  return best;
}

TEST(FrameTransformation, WarpMovesAPartialAlongItsFrequencyMap) {
  // Warp 0.5 is the identity; 0.75 maps output frequency x onto source frequency
  // 0.5 x^2 + 0.5 x, so a partial at source 500 / 2032 appears where that map reaches it.
  const double source = 500.0 / kBins;
  const double warped = (-1.0 + std::sqrt(1.0 + 8.0 * source)) / 2.0 * kBins;
  const struct {
    float warp;
    double expectedBin;
  } cases[] = {{0.5f, 500.0}, {0.75f, warped}};
  for (const auto& c : cases) {
    FrameRig rig;
    rig.p.spectralWarp = c.warp;
    const std::vector<float> m = rig.Run({{500, 1000.0f}});
    EXPECT_NEAR(LoudestBin(m), c.expectedBin, 1.5) << "warp " << c.warp;
    EXPECT_GT(m[LoudestBin(m)], 500.0f) << "warp " << c.warp;
  }
}

TEST(FrameTransformation, QuantisationKeepsCoarseStepsOrBendsMagnitudesUnderThePeak) {
  // Texture 0: steps of 2^9 x 4096 x 2 magnitude units, so a partial below one step vanishes
  // and a loud one falls to a whole number of steps.
  const float step = 512.0f * 4096.0f * 2.0f;
  FrameRig coarse;
  coarse.p.spectralQuantization = 0.0f;
  std::vector<float> m = coarse.Run({{300, 2.5f * step}, {700, 0.9f * step}});
  EXPECT_NEAR(m[300], 2.0f * step, 0.01f * step);
  EXPECT_NEAR(m[700], 0.0f, 0.01f * step);

  // Texture near the middle leaves the magnitudes as they are.
  FrameRig middle;
  middle.p.spectralQuantization = 0.5f;
  m = middle.Run({{300, 1000.0f}, {700, 250.0f}});
  EXPECT_NEAR(m[300], 1000.0f, 2.0f);
  EXPECT_NEAR(m[700], 250.0f, 1.0f);

  // Texture 1 pushes every magnitude x of the peak 96 % of the way to 4x(1 - x)^3 of it: the
  // peak itself falls to 4 % and a quarter-level partial rises to 0.415 of the peak.
  FrameRig bent;
  bent.p.spectralQuantization = 1.0f;
  m = bent.Run({{300, 1000.0f}, {700, 250.0f}});
  EXPECT_NEAR(m[300], 40.0f, 1.0f);
  EXPECT_NEAR(m[700], 415.0f, 2.0f);
}

TEST(FrameTransformation, PeakSwapGlitchHoldsWhileTheGateIsHigh) {
  FrameRig rig;
  rig.transformation->set_glitch_algorithm(2);
  rig.p.gate = true;
  for (int frame = 0; frame < 3; ++frame) {
    const std::vector<float> m = rig.Run({{300, 1000.0f}, {700, 500.0f}});
    EXPECT_LT(m[300], 1.0f) << "the loudest partial is removed, frame " << frame;
    EXPECT_NEAR(m[700], 4000.0f, 8.0f) << "the next loudest is raised 18 dB, frame " << frame;
  }
  rig.p.gate = false;
  const std::vector<float> m = rig.Run({{300, 1000.0f}, {700, 500.0f}});
  EXPECT_NEAR(m[300], 1000.0f, 2.0f) << "no glitch with the gate low";
  EXPECT_NEAR(m[700], 500.0f, 1.0f);
}

TEST(FrameTransformation, RefreshRateSetsHowFastTheStoredSpectrumTakesANewInput) {
  std::vector<std::pair<int32_t, float>> flat;
  for (int32_t k = 1; k < kBins; ++k) {
    flat.emplace_back(k, 100.0f);
  }
  // Density 0 (rate 0.01): each bin is refreshed with probability 27 / 65536 per frame, so about
  // 4 % of the bins hold the input after 100 frames.
  FrameRig slow;
  slow.p.spectralRefreshRate = 0.01f;
  const std::vector<float> m = slow.Run(flat, 100);
  int refreshed = 0;
  for (int32_t k = 1; k < kBins; ++k) {
    refreshed += m[k] > 50.0f ? 1 : 0;
  }
  const double expected = (kBins - 1) * (1.0 - std::pow(1.0 - 27.0 / 65536.0, 100.0));
  EXPECT_NEAR(refreshed, expected, 0.3 * expected);

  // Rate 1: accumulation that settles at g / (1 - c) = 0.745 / 0.15 of a steady input.
  FrameRig fast;
  fast.p.spectralRefreshRate = 1.0f;
  const std::vector<float> settled = fast.Run({{400, 100.0f}}, 200);
  EXPECT_NEAR(settled[400], 100.0f * 0.745f / 0.15f, 5.0f);
}

}  // namespace
}  // namespace grainfield
