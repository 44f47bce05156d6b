// The lane forms: the minimum and maximum keep their rule for non-numbers and signed zeros, pairs
// split and join in lane order, halves and 16-bit samples load and store exactly, and on a target
// with its own instruction for a form, that form and the portable one give the same lanes.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

#include "engines/dspkit/LaneForms.h"

namespace {

using dspkit::IntLanes;
using dspkit::Lanes;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The unaligned store is needed because std::array<float, 4> promises only the alignment of a
// float.
std::array<float, 4> Floats(Lanes v) {
  std::array<float, 4> out;
  v.store_unaligned(out.data());
  return out;
}
// Comparing bit patterns lets a NaN match itself and tells -0.0 from 0.0, neither of which float
// equality can do.
std::array<uint32_t, 4> Bits(Lanes v) {
  std::array<uint32_t, 4> out;
  for (size_t k = 0; k < 4; ++k) out[k] = std::bit_cast<uint32_t>(Floats(v)[k]);
  return out;
}

TEST(LaneForms, MinAndMaxChooseLikeTheirComparisons) {
  const float values[] = {kNaN, -kInf, -2.5f, -0.0f, 0.0f, 1e-40f, 3.0f, kInf};
  for (const float a : values) {
    for (const float b : values) {
      const Lanes la(a);
      const Lanes lb(b);
      // When the comparison is false the second operand wins. So (NaN, 3) gives 3 but (3, NaN)
      // gives NaN, and (-0.0, 0.0) gives 0.0 for both minimum and maximum; swapping the operands
      // inside a form would break this.
      const float min = a < b ? a : b;
      const float max = a > b ? a : b;
      for (const auto& [got, want] : {std::pair{dspkit::Min(la, lb), min}, {dspkit::Max(la, lb), max},
                                      {dspkit::portable::Min(la, lb), min},
                                      {dspkit::portable::Max(la, lb), max}}) {
        // Both inputs repeat one value across their lanes, so lane 0 stands for the rest.
        EXPECT_EQ(Bits(got)[0], std::bit_cast<uint32_t>(want)) << a << " " << b;
      }
    }
  }
}

TEST(LaneForms, PairsSplitAndJoinInLaneOrder) {
  const Lanes a{0.0f, 1.0f, 2.0f, 3.0f};
  const Lanes b{4.0f, 5.0f, 6.0f, 7.0f};
  for (const auto& split : {dspkit::Deinterleave(a, b), dspkit::portable::Deinterleave(a, b)}) {
    EXPECT_EQ(Floats(split.even), (std::array{0.0f, 2.0f, 4.0f, 6.0f}));
    EXPECT_EQ(Floats(split.odd), (std::array{1.0f, 3.0f, 5.0f, 7.0f}));
    // Joining undoes the split, and here the pair's fields mean halves: even holds the first four
    // joined values and odd the last four.
    const auto joined = dspkit::Interleave(split.even, split.odd);
    EXPECT_EQ(Floats(joined.even), Floats(a));
    EXPECT_EQ(Floats(joined.odd), Floats(b));
  }
  EXPECT_EQ(Floats(dspkit::Swizzle<3, 0, 0, 2>(a)), (std::array{3.0f, 0.0f, 0.0f, 2.0f}));
  // Row r starts with 4r + c in lane c, so after the transpose rows[c] must hold it in lane r:
  // rows[1] becomes 1, 5, 9, 13.
  Lanes rows[4] = {a, b, a + 8.0f, b + 8.0f};
  dspkit::Transpose(rows[0], rows[1], rows[2], rows[3]);
  for (size_t c = 0; c < 4; ++c) {
    for (size_t r = 0; r < 4; ++r) {
      EXPECT_EQ(rows[c].get(r), static_cast<float>(4 * r + c)) << r << " " << c;
    }
  }
}

TEST(LaneForms, HalvesAndNumbersKeepTheirBits) {
  // The 9 sits just past the half, so reading too far would put it in lane 2, where zero is
  // expected.
  const float pair[3] = {-0.0f, kNaN, 9.0f};
  EXPECT_EQ(Bits(dspkit::LoadHalf(pair)),
            (std::array{std::bit_cast<uint32_t>(-0.0f), std::bit_cast<uint32_t>(kNaN), 0u, 0u}));
  // The third element is a guard that must keep its 1 after two lanes are stored.
  float out[3] = {1.0f, 1.0f, 1.0f};
  dspkit::StoreHalf(out, Lanes{5.0f, -6.0f, 7.0f, 8.0f});
  EXPECT_EQ((std::array{out[0], out[1], out[2]}), (std::array{5.0f, -6.0f, 1.0f}));
  // Float equality would accept -0.0 here; the bit comparison that follows requires +0.0 for the
  // NaN while -0.0 keeps its sign.
  EXPECT_EQ(Floats(dspkit::NumberOrZero(Lanes{kNaN, -kInf, -0.0f, 2.0f}))[0], 0.0f);
  EXPECT_EQ(Bits(dspkit::NumberOrZero(Lanes{kNaN, -kInf, -0.0f, 2.0f})),
            (std::array{0u, std::bit_cast<uint32_t>(-kInf), std::bit_cast<uint32_t>(-0.0f),
                        std::bit_cast<uint32_t>(2.0f)}));
}

TEST(LaneForms, SixteenBitSamplesWidenAndNarrowWithSaturation) {
  const int16_t samples[8] = {-32768, -1, 0, 32767, 1234, -4321, 7, -7};
  std::array<int32_t, 4> widened;
  // Starting at the third sample reads from an address with no more than int16_t alignment
  // guaranteed, and must yield samples 2 to 5.
  dspkit::LoadInt16(samples + 2).store_unaligned(widened.data());
  EXPECT_EQ(widened, (std::array{0, 32767, 1234, -4321}));
  const auto both = dspkit::LoadInt16x8(samples);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(both.low.get(k), samples[k]);
    EXPECT_EQ(both.high.get(k), samples[k + 4]);
  }
  // The lanes cover both limits, one step beyond each, and the int32 extremes. Keeping only the
  // low 16 bits would turn 70000 into 4464 instead of 32767.
  const IntLanes wide[] = {IntLanes{-32769, 32768, INT32_MIN, INT32_MAX},
                           IntLanes{-32768, 32767, 0, -1}, IntLanes{70000, -70000, 5, 40000}};
  for (const IntLanes& v : wide) {
    // The fifth element guards against a store wider than four samples.
    int16_t native[5] = {1, 1, 1, 1, 99};
    int16_t portable[5] = {1, 1, 1, 1, 99};
    dspkit::StoreSaturatedInt16(native, v);
    dspkit::portable::StoreSaturatedInt16(portable, v);
    for (size_t k = 0; k < 4; ++k) {
      const int32_t x = v.get(k);
      EXPECT_EQ(native[k], x < -32768 ? -32768 : (x > 32767 ? 32767 : x)) << x;
      EXPECT_EQ(portable[k], native[k]) << x;
    }
    EXPECT_EQ(native[4], 99);
  }
}

}  // namespace
