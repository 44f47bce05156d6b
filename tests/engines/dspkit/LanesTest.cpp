// Lane table reads: a pair read gives, in every lane, the entries the scalar reads give.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "engines/dspkit/Lanes.h"

namespace {

using dspkit::IntLanes;
using dspkit::Lanes;

constexpr int kSize = 40;

template <class T>
std::array<T, kSize + 1> Table() {
  std::array<T, kSize + 1> table{};
  for (int i = 0; i <= kSize; ++i) {
    // Signs alternate and the int16 values reach both ends of the range.
    const int v = (i * 9973) % 65536 - 32768;
    table[static_cast<size_t>(i)] = static_cast<T>(v);
  }
  return table;
}

template <class T, class Out>
void ExpectPairsAsScalarReads() {
  const auto table = Table<T>();
  // Lane orders with repeats, neighbours, the first and the last pair of the table.
  const int cases[][4] = {{0, 1, 2, 3}, {kSize - 1, 0, kSize - 1, 7}, {5, 5, 4, 6}, {39, 20, 1, 38}};
  for (const auto& at : cases) {
    alignas(16) int32_t indices[4] = {at[0], at[1], at[2], at[3]};
    const auto pair = dspkit::ReadPair(table.data(), IntLanes::load_aligned(indices));
    alignas(16) Out first[4];
    alignas(16) Out next[4];
    pair.at.store_aligned(first);
    pair.next.store_aligned(next);
    for (int l = 0; l < 4; ++l) {
      const auto scalar = dspkit::ReadPair(table.data(), at[l]);
      EXPECT_EQ(first[l], dspkit::Read(table.data(), at[l])) << at[l];
      EXPECT_EQ(next[l], dspkit::Read(table.data(), at[l] + 1)) << at[l];
      EXPECT_EQ(scalar.at, first[l]) << at[l];
      EXPECT_EQ(scalar.next, next[l]) << at[l];
    }
  }
}

TEST(LaneTableReads, PairsGiveTheEntryAndItsSuccessorInEveryLane) {
  ExpectPairsAsScalarReads<float, float>();
  ExpectPairsAsScalarReads<int16_t, int32_t>();
}

}  // namespace
