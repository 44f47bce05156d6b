// Wow and flutter, the texture reverb and the feedback high-pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "engines/dspkit/Dsp.h"
#include "engines/dspkit/Random.h"
#include "engines/loom/FeedbackFilter.h"
#include "engines/loom/Reverb.h"
#include "engines/loom/WowAndFlutter.h"

using namespace loom;

TEST(LoomWowAndFlutter, DelayStaysInsideTheRingAndAConstantPassesUnchanged) {
  WowAndFlutter wow;
  wow.Init(1.0f / 24000.0f, 1.0f, 0.95f, 1.0f / 192000.0f);
  // An empty block must leave the state alone: the delay still reads 0 and the increment is still
  // the value handed to Init.
  wow.Process(nullptr, 0);
  EXPECT_EQ(wow.delay(), 0.0f);
  EXPECT_EQ(wow.wow_increment(), 1.0f / 192000.0f);

  std::vector<Frame<float>> frames(12);
  float previous_increment = wow.wow_increment();
  int redraws = 0;
  // 80,000 blocks of 12 make 960,000 samples, 20 s at 48 kHz. The input is refilled for each block
  // because Process overwrites the frames in place.
  for (int block = 0; block < 48000 * 20 / 12; ++block) {
    for (auto& f : frames) {
      f = {0.3f, -0.2f};
    }
    wow.Process(frames.data(), frames.size());
    ASSERT_GE(wow.delay(), 1.0f - 1e-3f);
    ASSERT_LE(wow.delay(), 123.0f + 1e-3f);
    if (wow.wow_increment() != previous_increment) {
      ++redraws;
      previous_increment = wow.wow_increment();
      EXPECT_GE(previous_increment, 0.05f / 24000.0f);
      EXPECT_LE(previous_increment, 0.25f / 24000.0f);
    }
  }
  // Only the last frame is compared, long after even the longest delay of 123 samples reaches back
  // into nothing but the constant.
  EXPECT_NEAR(frames.back().l, 0.3f, 1e-5f);
  EXPECT_NEAR(frames.back().r, -0.2f, 1e-5f);
  // One re-draw per wow cycle: the first quarter cycle takes 48,000 samples, later cycles
  // 96,000..480,000 samples.
  EXPECT_GE(redraws, 2);
  // After the first 48,000 samples, 912,000 remain; at 96,000 per cycle that is 9.5, so nine more
  // re-draws at most. The slowest case, 48,000 + 480,000 = 528,000, still fits two.
  EXPECT_LE(redraws, 10);
}

TEST(LoomReverb, AmountZeroPassesTheDrySignalAndAmountOneOnlyTheWet) {
  // Filled with 123 so that the zero read after Init proves that Init clears the caller's memory.
  std::vector<int16_t> ring(Reverb::kRingSize, 123);
  Reverb reverb;
  reverb.Init(ring.data(), 48000.0f);
  EXPECT_EQ(ring[777], 0);
  reverb.set_time(0.5f);
  reverb.set_lp(0.6f);
  std::vector<Frame<float>> frames(12);
  // No amount has been set yet, so these blocks run with the one Init leaves.
  for (int block = 0; block < 4; ++block) {
    for (size_t i = 0; i < frames.size(); ++i) {
      frames[i] = {0.2f, -0.1f};
    }
    reverb.Process(frames.data(), frames.size());
  }
  EXPECT_FLOAT_EQ(reverb.dry_gain(), 1.0f);
  EXPECT_NEAR(reverb.input_gain(), 0.0f, 1e-7f);
  EXPECT_FLOAT_EQ(frames.back().l, 0.2f);
  EXPECT_FLOAT_EQ(frames.back().r, -0.1f);

  // Full amount: an impulse comes back only as a diffuse tail.
  reverb.set_amount(1.0f);
  std::vector<Frame<float>> block(12);
  double energy = 0.0;
  // 4,000 blocks are one second at 48 kHz. The impulse enters on the left at sample 120, and the
  // dry gain must be down to zero by the end of that block.
  for (int b = 0; b < 4000; ++b) {
    for (size_t i = 0; i < block.size(); ++i) {
      block[i] = {b == 10 && i == 0 ? 1.0f : 0.0f, 0.0f};
    }
    reverb.Process(block.data(), block.size());
    if (b == 10) {
      EXPECT_NEAR(reverb.dry_gain(), 0.0f, 1e-6f);
      EXPECT_LT(std::fabs(block[0].l), 0.05f);  // no dry impulse, only the allpasses' feedthrough
    }
    for (const auto& f : block) {
      energy += f.l * f.l + f.r * f.r;
      ASSERT_TRUE(std::isfinite(f.l) && std::isfinite(f.r));
    }
  }
  EXPECT_GT(energy, 1e-4);
  reverb.Process(nullptr, 0);
}

namespace {
// Takes the running hash and returns it updated, so successive blocks chain into one value. The
// product wraps modulo 2^64.
uint64_t Fnv(uint64_t h, const void* data, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i) {
    h = (h ^ p[i]) * 0x100000001B3ull;
  }
  return h;
}
}  // namespace

// Output and ring pinned over three passes of the ring, in blocks of mixed lengths.
TEST(LoomReverb, OutputBitsStayPinnedForEveryBlockLength) {
  std::vector<int16_t> ring(Reverb::kRingSize);
  Reverb reverb;
  reverb.Init(ring.data(), 48000.0f);
  // No length may exceed the 64 frames allocated below. One round is 172 samples.
  static constexpr size_t kBlocks[] = {12, 12, 7, 1, 64, 12, 3, 32, 12, 4, 13};
  std::vector<Frame<float>> frames(64);
  uint64_t hash = 0xCBF29CE484222325ull;
  uint32_t noise = 1;
  size_t t = 0;
  for (size_t b = 0; t < 3 * Reverb::kRingSize; ++b) {
    const size_t n = kBlocks[b % std::size(kBlocks)];
    // Controls change only at block starts, and at different times, so editing the block lengths
    // also changes the pinned hash.
    reverb.set_amount(t < 40000 ? 0.8f : 0.3f);
    reverb.set_time(t < 60000 ? 0.7f : 0.95f);
    reverb.set_lp(t < 20000 ? 0.6f : 0.4f);
    for (size_t i = 0; i < n; ++i, ++t) {
      // The 32-bit wrap is intended; read as signed and scaled, the first value is 1015568748 /
      // 2^31, about 0.473.
      noise = noise * 1664525u + 1013904223u;
      const float x = static_cast<float>(static_cast<int32_t>(noise)) * 0x1p-31f;
      // The left channel swings up to 20 for samples 0 to 299 of every 9,000, far beyond full
      // scale, then drops to 0.1.
      frames[i] = {t % 9000 < 300 ? 20.0f * x : 0.1f * x, static_cast<float>(std::sin(0.01 * t))};
    }
    reverb.Process(frames.data(), n);
    // Just the n frames of this block count; the rest of the buffer is left over from longer ones.
    hash = Fnv(hash, frames.data(), n * sizeof(Frame<float>));
  }
  // Hashing the ring too catches differences that have not yet reached the output.
  hash = Fnv(hash, ring.data(), ring.size() * sizeof(int16_t));
  EXPECT_EQ(hash, 0x6cdb84af8cb8da30ull);
}

// Each channel of the stereo high-pass gives, bit for bit, what its own one-channel filter gives,
// with the state carried from one run to the next, at several cutoffs and dampings.
TEST(LoomFeedbackHighPass, EachChannelMatchesItsOwnFilterAcrossRuns) {
  struct Case {
    float f;
    float r;
  };
  const Case cases[] = {{40.0f / 48000.0f, 2.0f}, {40.0f / 24000.0f, 2.0f}, {0.1f, 0.7f}};
  for (const Case& c : cases) {
    FeedbackHighPass stereo;
    stereo.Init(c.f, c.r);
    dspkit::StateVariableFilter mono[2];
    for (dspkit::StateVariableFilter& m : mono) {
      m.SetFrequencyAndDamping(c.f, c.r);
      m.Init();
    }
    size_t k = 0;
    // k runs on across the runs, so the 75 frames of a case form one unbroken signal.
    for (size_t run_length : {1, 7, 64, 3}) {
      FeedbackHighPass::Run run(stereo);
      for (size_t i = 0; i < run_length; ++i, ++k) {
        // Unlike signals per channel, steps included.
        const Frame<float> in = {std::sin(0.05f * static_cast<float>(k)) + (k % 17 == 0 ? 1.0f : 0.0f),
                                 k % 23 < 11 ? -0.7f : 0.4f};
        const Frame<float> out = LanesFrame(run.Process(FrameLanes(in)));
        const float expected[2] = {mono[0].Process<dspkit::FILTER_MODE_HIGH_PASS>(in.l),
                                   mono[1].Process<dspkit::FILTER_MODE_HIGH_PASS>(in.r)};
        // Comparing bytes also tells -0.0 from 0.0, which == would accept as equal.
        ASSERT_EQ(std::memcmp(&out.l, &expected[0], sizeof(float)), 0) << "left, frame " << k << ", f " << c.f;
        ASSERT_EQ(std::memcmp(&out.r, &expected[1], sizeof(float)), 0) << "right, frame " << k << ", f " << c.f;
      }
      // Without this the next run would not continue from here, while the mono filters keep their
      // state throughout.
      run.Save(stereo);
    }
  }
}
