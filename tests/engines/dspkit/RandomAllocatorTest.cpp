/*
 * Checks a linear congruential random generator and a bump allocator over a caller's arena. The
 * generator keeps one shared state, which a per-thread pointer can replace with a private one; its
 * tests run in a fixture that restores that state. The allocator tests follow the free-byte count
 * through grants, refusals and a reset.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "engines/dspkit/BufferAllocator.h"
#include "engines/dspkit/Random.h"

namespace {

using dspkit::BufferAllocator;
using dspkit::Random;

// The generator's state is static and outlives a test, so each test starts from a known seed and
// puts the earlier state back afterwards.
class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Random::rng_state_;
    Random::rng_state_ = 33;
    Random::override_ = nullptr;
  }
  void TearDown() override {
    Random::rng_state_ = saved_;
    // Tests point the override at their own locals, so it must be cleared before a later draw
    // could follow a dangling pointer.
    Random::override_ = nullptr;
  }
  uint32_t saved_ = 0;
};

TEST_F(RandomTest, SequenceFromInitialStateMatchesTheLinearCongruentialStep) {
  // The first word is 33 * 1664525 + 1013904223 = 1068833548; later products wrap modulo 2^32.
  const uint32_t words[] = {1068833548u, 1167334139u, 1782010910u, 3819973861u, 1621195008u};
  for (uint32_t w : words) {
    EXPECT_EQ(Random::NextWord(), w);
  }
  Random::rng_state_ = 33;
  const float floats[] = {0.24885720f, 0.27179116f, 0.41490674f, 0.88940698f, 0.37746388f};
  for (float f : floats) {
    EXPECT_FLOAT_EQ(Random::NextFloat(), f);
  }
}

TEST_F(RandomTest, FloatAndSampleConversionsAtTheirEdges) {
  // The state reached after one step is what gets converted; pick predecessors of the edges.
  // s' = s * 1664525 + 1013904223, so choose s by inverting the step.
  const uint32_t inverseMultiplier = [] {
    uint32_t x = 1664525u;  // Newton iteration for the inverse modulo 2^32
    // An odd number is its own inverse modulo 8, so the start has three correct low bits. Each
    // pass doubles them, and five passes cover all 32.
    for (int i = 0; i < 5; ++i) x *= 2u - 1664525u * x;
    return x;
  }();
  // The subtraction may wrap below zero, which is correct in arithmetic modulo 2^32.
  auto predecessor = [&](uint32_t next) { return (next - 1013904223u) * inverseMultiplier; };

  // 2^32 - 128 lies halfway between two floats and rounds up to 2^32, so a draw can be exactly 1.
  // One less rounds down to 2^32 - 256, giving 0.99999994.
  Random::rng_state_ = predecessor(4294967168u);
  EXPECT_EQ(Random::NextFloat(), 1.0f);
  Random::rng_state_ = predecessor(4294967167u);
  EXPECT_EQ(Random::NextFloat(), 0.99999994f);
  Random::rng_state_ = predecessor(3819973861u);
  // The sample is the word's top 16 bits read as signed: 58288 - 65536 = -7248.
  EXPECT_EQ(Random::NextSample(), -7248);
}

TEST_F(RandomTest, OverrideRedirectsDrawsAndLeavesTheSharedStateAlone) {
  uint32_t privateState = 33;
  Random::override_ = &privateState;
  EXPECT_EQ(Random::NextWord(), 1068833548u);
  EXPECT_EQ(privateState, 1068833548u);
  EXPECT_EQ(Random::rng_state_, 33u);
  Random::override_ = nullptr;
  EXPECT_EQ(Random::NextWord(), 1068833548u);
  EXPECT_EQ(Random::rng_state_, 1068833548u);
}

TEST_F(RandomTest, OverrideIsPerThread) {
  uint32_t threadState = 1000;
  std::vector<uint32_t> threadWords;
  bool threadStartedWithoutOverride = false;
  std::thread worker([&] {
    threadStartedWithoutOverride = Random::override_ == nullptr;
    Random::override_ = &threadState;
    for (int i = 0; i < 4; ++i) threadWords.push_back(Random::NextWord());
    Random::override_ = nullptr;
  });
  // Joining first makes the worker's writes to the captured locals visible before they are read.
  worker.join();
  EXPECT_TRUE(threadStartedWithoutOverride);
  EXPECT_EQ(Random::rng_state_, 33u) << "the worker's override must not touch the shared state";
  EXPECT_EQ(Random::override_, nullptr);

  uint32_t expected = 1000;
  for (uint32_t w : threadWords) {
    expected = expected * 1664525u + 1013904223u;
    EXPECT_EQ(w, expected);
  }
  EXPECT_EQ(threadState, expected);

  // An override installed here is not seen by another thread.
  uint32_t mainState = 5;
  Random::override_ = &mainState;
  // This thread has no override, so its draw advances the shared state from 33 by one step and
  // leaves mainState at 5.
  std::thread other([] { Random::NextWord(); });
  other.join();
  EXPECT_EQ(mainState, 5u);
  EXPECT_EQ(Random::rng_state_, 1068833548u);
}

TEST(BufferAllocator, GrantsExactlyTheFreeBytesThenRefusesWithoutTakingAnything) {
  alignas(16) uint8_t arena[256];
  BufferAllocator allocator(arena, sizeof(arena));
  EXPECT_EQ(allocator.FreeBytes(), 256u);
  uint8_t* first = static_cast<uint8_t*>(allocator.Allocate(44));
  uint8_t* second = static_cast<uint8_t*>(allocator.Allocate(12));
  EXPECT_EQ(first, arena);
  // Requests are packed back to back, so callers needing alignment must choose sizes that preserve
  // it: offset 44 suits a float but is not a multiple of 16.
  EXPECT_EQ(second, arena + 44) << "no rounding or alignment between requests";
  EXPECT_EQ(allocator.FreeBytes(), 200u);

  EXPECT_EQ(allocator.Allocate(201), nullptr);
  EXPECT_EQ(allocator.FreeBytes(), 200u);
  EXPECT_EQ(allocator.Allocate(200), arena + 56);
  EXPECT_EQ(allocator.FreeBytes(), 0u);
  EXPECT_EQ(allocator.Allocate(1), nullptr);
  // A zero-byte request on a full arena succeeds and returns the one-past-the-end address, not
  // null.
  EXPECT_EQ(allocator.Allocate(0), arena + 256);
}

TEST(BufferAllocator, ResetRewindsAndTypedRequestsCountElements) {
  alignas(16) uint8_t arena[128];
  BufferAllocator allocator(arena, sizeof(arena));
  // 24 floats take 96 of the 128 bytes. The 32 left hold 8 more, so a request for 9 is refused.
  float* floats = allocator.Allocate<float>(24);
  EXPECT_EQ(static_cast<void*>(floats), arena);
  EXPECT_EQ(allocator.FreeBytes(), 32u);
  EXPECT_EQ(allocator.Allocate<float>(9), nullptr);
  EXPECT_EQ(allocator.Allocate<float>(SIZE_MAX / 2), nullptr) << "an overflowing count is refused";
  EXPECT_EQ(allocator.FreeBytes(), 32u);
  // Resetting makes the whole arena available again, so the next grant overlaps the floats handed
  // out before it.
  allocator.Reset();
  EXPECT_EQ(allocator.FreeBytes(), 128u);
  EXPECT_EQ(allocator.Allocate(8), arena);
}

TEST(BufferAllocator, DefaultAllocatorHasNoArena) {
  BufferAllocator allocator;
  EXPECT_EQ(allocator.Allocate(1), nullptr);
  EXPECT_EQ(allocator.FreeBytes(), 0u);
}

}  // namespace
