// Lane table reads: a pair read gives, in every lane, the entries the scalar reads give, in the
// instruction forms and in the entry-by-entry form alike.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <type_traits>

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

dspkit::TablePair<Lanes> ReadByEntry(const float* table, const int (&at)[4]) {
  return dspkit::ReadPairsByEntry(table, at[0], at[1], at[2], at[3]);
}
dspkit::TablePair<IntLanes> ReadByEntry(const int16_t* table, const int (&at)[4]) {
  alignas(16) int32_t indices[4] = {at[0], at[1], at[2], at[3]};
  return dspkit::ReadPairsByEntry(table, IntLanes::load_aligned(indices));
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
    // The entry-by-entry form (the one builds without SSE2 take) reads the same pairs.
    const auto byEntry = ReadByEntry(table.data(), at);
    EXPECT_TRUE(xsimd::all(byEntry.at == pair.at)) << at[0];
    EXPECT_TRUE(xsimd::all(byEntry.next == pair.next)) << at[0];
    if constexpr (std::is_same_v<T, float>) {
      const auto nonNegative = dspkit::ReadPairNonNegative(table.data(), IntLanes::load_aligned(indices));
      EXPECT_TRUE(xsimd::all(nonNegative.at == pair.at)) << at[0];
      EXPECT_TRUE(xsimd::all(nonNegative.next == pair.next)) << at[0];
    }
  }
}

TEST(LaneTableReads, PairsGiveTheEntryAndItsSuccessorInEveryLane) {
  ExpectPairsAsScalarReads<float, float>();
  ExpectPairsAsScalarReads<int16_t, int32_t>();
}

}  // namespace
