// Diffuser and reverb of the granular texture processor, measured: the diffuser's all-pass chain
// keeps every frequency's level while smearing an impulse, and the reverb's tail decays by the
// reverb time per pass through its two delay halves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "engines/grainfield/Effects.h"

namespace grainfield {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 32000.0;

std::vector<FloatFrame> SineFrames(double hz, size_t n, float amplitude) {
  std::vector<FloatFrame> frames(n);
  for (size_t i = 0; i < n; ++i) {
    const float x = amplitude * static_cast<float>(std::sin(2.0 * kPi * hz * static_cast<double>(i) / kRate));
    frames[i] = {x, x};
  }
  return frames;
}

double Energy(const std::vector<FloatFrame>& frames, size_t from, size_t to, bool left = true) {
  double e = 0.0;
  for (size_t i = from; i < to; ++i) {
    const double v = left ? frames[i].l : frames[i].r;
    e += v * v;
  }
  return e;
}

template <typename Effect>
void ProcessInBlocks(Effect& effect, std::vector<FloatFrame>& frames) {
  for (size_t i = 0; i < frames.size(); i += kMaxBlockSize) {
    effect.Process(&frames[i], std::min(kMaxBlockSize, frames.size() - i));
  }
}

TEST(TextureDiffuser, AllPassChainKeepsTheLevelOfEveryFrequencyAndSmearsAnImpulse) {
  std::vector<float> memory(2048);
  auto diffuser = std::make_unique<Diffuser>();
  for (double hz : {60.0, 440.0, 2500.0, 9000.0}) {
    diffuser->Init(memory.data());
    diffuser->set_amount(1.0f);
    const std::vector<FloatFrame> in = SineFrames(hz, 32000, 0.5f);
    std::vector<FloatFrame> out = in;
    ProcessInBlocks(*diffuser, out);
    for (bool left : {true, false}) {
      const double gainDb = 10.0 * std::log10(Energy(out, 16000, 32000, left) / Energy(in, 16000, 32000, left));
      EXPECT_NEAR(gainDb, 0.0, 0.1) << hz << " Hz, " << (left ? "left" : "right");
    }
  }
  // An impulse keeps its energy but leaves no sample above a sixth of its height.
  diffuser->Init(memory.data());
  diffuser->set_amount(1.0f);
  std::vector<FloatFrame> impulse(32000, FloatFrame{0.0f, 0.0f});
  impulse[0] = {1.0f, 1.0f};
  ProcessInBlocks(*diffuser, impulse);
  double peak = 0.0;
  for (const FloatFrame& f : impulse) {
    peak = std::max(peak, static_cast<double>(std::fabs(f.l)));
  }
  EXPECT_NEAR(Energy(impulse, 0, impulse.size()), 1.0, 0.01);
  EXPECT_LT(peak, 1.0 / 6.0);

  // Amount 0 passes the input untouched.
  diffuser->Init(memory.data());
  const std::vector<FloatFrame> in = SineFrames(440.0, 4096, 0.5f);
  std::vector<FloatFrame> out = in;
  ProcessInBlocks(*diffuser, out);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(out[i].l, in[i].l) << i;
  }
}

TEST(TextureReverb, TailDecaysByTheReverbTimeAndAmountMixesIt) {
  // A 50 ms burst of a low tone, then silence; the tail's level one and two seconds later.
  const auto tail = [](float time, float amount) {
    std::vector<int16_t> memory(16384);
    auto reverb = std::make_unique<Reverb>();
    reverb->Init(memory.data());
    reverb->set_amount(amount);
    reverb->set_input_gain(0.2f);
    reverb->set_time(time);
    reverb->set_diffusion(0.7f);
    reverb->set_lowpass(0.97f);
    std::vector<FloatFrame> frames = SineFrames(150.0, 3 * 32000, 0.5f);
    for (size_t i = 1600; i < frames.size(); ++i) {
      frames[i] = {0.0f, 0.0f};
    }
    ProcessInBlocks(*reverb, frames);
    return frames;
  };
  const auto levelDb = [](const std::vector<FloatFrame>& f, double second) {
    const size_t from = static_cast<size_t>(second * kRate);
    return 10.0 * std::log10(Energy(f, from, from + 16000) / 16000.0 + 1e-20);
  };
  const std::vector<FloatFrame> dry = tail(0.5f, 0.0f);
  EXPECT_EQ(Energy(dry, 1600, dry.size()), 0.0) << "amount 0: nothing but the dry signal";

  // Each half of the loop (about 7,100 and 8,300 samples) scales the tail by the reverb time.
  const double halfLoopSeconds = (1653 + 2038 + 3411 + 1913 + 1663 + 4730) / 2.0 / kRate;
  for (float time : {0.5f, 0.7f}) {
    const std::vector<FloatFrame> wet = tail(time, 0.54f);
    const double dbPerSecond = levelDb(wet, 2.0) - levelDb(wet, 1.0);
    const double expected = 20.0 * std::log10(time) / halfLoopSeconds;
    EXPECT_NEAR(dbPerSecond, expected, 0.25 * std::fabs(expected)) << "reverb time " << time;
  }
}

uint64_t Fnv(uint64_t h, const void* data, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i) {
    h = (h ^ p[i]) * 0x100000001B3ull;
  }
  return h;
}

// Test input in blocks of mixed lengths: noise on the left, loud for the first `loud_frames` of
// every `period`, and a sine of `sine_step` radians a frame on the right.
struct MixedBlocks {
  const size_t* lengths;
  size_t length_count;
  size_t frames;  // in all
  uint32_t seed;
  size_t period, loud_frames;
  float loud_gain;
  double sine_step;
};

// The hash of every block that `process` (frames, count) gives back, `prepare` (block, first
// frame) setting the controls before each block.
template <class Prepare, class Process>
uint64_t HashMixedBlocks(const MixedBlocks& m, Prepare prepare, Process process) {
  std::vector<FloatFrame> frames(kMaxBlockSize);
  uint64_t hash = 0xCBF29CE484222325ull;
  uint32_t noise = m.seed;
  size_t t = 0;
  for (size_t b = 0; t < m.frames; ++b) {
    const size_t n = m.lengths[b % m.length_count];
    prepare(b, t);
    for (size_t i = 0; i < n; ++i, ++t) {
      noise = noise * 1664525u + 1013904223u;
      const float x = static_cast<float>(static_cast<int32_t>(noise)) * 0x1p-31f;
      frames[i] = {t % m.period < m.loud_frames ? m.loud_gain * x : 0.1f * x,
                   static_cast<float>(std::sin(m.sine_step * static_cast<double>(t)))};
    }
    process(frames.data(), n);
    hash = Fnv(hash, frames.data(), n * sizeof(FloatFrame));
  }
  return hash;
}

// Output and memory pinned over many passes of the ring, in blocks of mixed lengths (the write
// index wraps at every offset), the amount moving between blocks.
TEST(TextureDiffuser, OutputBitsStayPinnedForEveryBlockLength) {
  std::vector<float> memory(2048);
  auto diffuser = std::make_unique<Diffuser>();
  diffuser->Init(memory.data());
  static constexpr size_t kBlocks[] = {32, 32, 7, 1, 32, 12, 3, 16, 17, 32, 4, 13, 31};
  const MixedBlocks input{kBlocks, std::size(kBlocks), 12 * memory.size(), 7, 3000, 200, 4.0f, 0.003};
  uint64_t hash = HashMixedBlocks(
      input, [&](size_t b, size_t) { diffuser->set_amount(static_cast<float>(b % 5) * 0.25f); },
      [&](FloatFrame* frames, size_t n) { diffuser->Process(frames, n); });
  hash = Fnv(hash, memory.data(), memory.size() * sizeof(float));
  EXPECT_EQ(hash, 0x254c29194cdc6495ull);
}

// Output and memory pinned over three passes of the memory, in blocks of mixed lengths.
TEST(TextureReverb, OutputBitsStayPinnedForEveryBlockLength) {
  std::vector<int16_t> memory(16384);
  auto reverb = std::make_unique<Reverb>();
  reverb->Init(memory.data());
  static constexpr size_t kBlocks[] = {32, 32, 7, 1, 32, 12, 3, 16, 32, 4, 13};
  const MixedBlocks input{kBlocks, std::size(kBlocks), 3 * memory.size(), 1, 9000, 300, 40.0f, 0.01};
  uint64_t hash = HashMixedBlocks(
      input,
      [&](size_t, size_t t) {
        reverb->set_amount(t < 20000 ? 0.54f : 0.2f);
        reverb->set_time(t < 30000 ? 0.7f : 0.98f);
        reverb->set_diffusion(t < 10000 ? 0.7f : 0.625f);
        reverb->set_lowpass(t < 25000 ? 0.6f : 0.97f);
      },
      [&](FloatFrame* frames, size_t n) { reverb->Process(frames, n); });
  hash = Fnv(hash, memory.data(), memory.size() * sizeof(int16_t));
  EXPECT_EQ(hash, 0xd3dcd7f7945f8bf4ull);
}

}  // namespace
}  // namespace grainfield
