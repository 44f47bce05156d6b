/*
 * Checks the precomputed inverse-CDF tables and the Distribution lookup, which takes a bias, a
 * spread and a uniform u. Each table is read as three runs of 129 floats: the whole range, then a
 * lower and an upper tail. The first tests read GetTables directly for values, exact bits and
 * shape; the later ones go through Distribution for range, edge inputs and symmetry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engines/chance/Tables.h"

namespace {

using chance::Distribution;
using chance::GetTables;

TEST(ChanceDistributions, TablesHoldTheirReferenceValues) {
  struct Case {
    int bias, spread;
    float at[5];  // entries 0, 32, 64, 96, 128
    float lower_tail, upper_tail;  // entries 193 and 322
  };
  const Case cases[] = {
      {0, 0, {0, 0.0567f, 0.0637f, 0.0712f, 1}, 0.0447f, 0.08703f},
      {2, 4, {0, 0.2409f, 0.4028f, 0.5813f, 1}, 0.05485f, 0.85468f},
      {4, 0, {0, 0.4851f, 0.5f, 0.5149f, 1}, 0.45675f, 0.54325f},
      {4, 3, {0, 0.3551f, 0.5f, 0.6449f, 1}, 0.1389f, 0.8611f},
      {4, 8, {0, 0.0449f, 0.5f, 0.9551f, 1}, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    const float* t = GetTables().dist_icdf[c.bias][c.spread];
    for (int k = 0; k < 5; ++k) {
      EXPECT_NEAR(t[32 * k], c.at[k], 6e-5f) << c.bias << "_" << c.spread << " entry " << 32 * k;
    }
    EXPECT_NEAR(t[193], c.lower_tail, 3e-5f) << c.bias << "_" << c.spread;
    EXPECT_NEAR(t[322], c.upper_tail, 3e-5f) << c.bias << "_" << c.spread;
  }
}

// The generated tables feed seeded random outputs: a faster generator must give the same bits.
TEST(ChanceDistributions, TablesKeepTheirExactBits) {
  const auto& tables = GetTables().dist_icdf;
  unsigned char bytes[sizeof tables];
  std::memcpy(bytes, tables, sizeof tables);
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3u;
  EXPECT_EQ(hash, 0x52ad36dc72213098u);
}

TEST(ChanceDistributions, EveryTableRisesFromZeroToOne) {
  for (int b = 0; b < 5; ++b) {
    for (int s = 0; s < 9; ++s) {
      const float* t = GetTables().dist_icdf[b][s];
      for (int segment = 0; segment < 3; ++segment) {
        // j starts at 1 so that each comparison stays inside one run: between runs the table falls
        // back, as from t[128] = 1 to t[129] = 0.
        for (int j = 1; j <= 128; ++j) {
          ASSERT_GE(t[129 * segment + j], t[129 * segment + j - 1]) << b << "_" << s;
        }
      }
      EXPECT_EQ(t[0], 0.0f);
      EXPECT_EQ(t[128], 1.0f);
      EXPECT_EQ(t[129], 0.0f);
      EXPECT_EQ(t[386], 1.0f);
      // Entry 7 stands at u = 7/128, about 0.055, just past the tail's end, so the tail may not
      // climb above it. Entry 121, at about 0.945, bounds the upper tail from below in the same
      // way.
      EXPECT_LE(t[257], t[7]) << "the lower tail ends at u = 0.05";
      EXPECT_GE(t[258], t[121]) << "the upper tail starts at u = 0.95";
    }
  }
  // Compares addresses, not contents: the pointer one step past the last bias and spread must lead
  // to the last table.
  EXPECT_EQ(GetTables().distributions_table[5][9], GetTables().dist_icdf[4][8]);
}

TEST(ChanceDistributions, NarrowSymmetricDistributionStaysNearHalf) {
  for (float u = 0.25f; u <= 0.75f; u += 0.01f) {
    // The bounds are the quartiles of table 4_0, 0.4851 and 0.5149, rounded outwards.
    const float v = Distribution(0.5f, 0.0f, u);
    EXPECT_GE(v, 0.485f);
    EXPECT_LE(v, 0.515f);
  }
}

TEST(ChanceDistributions, LookupStaysInsideItsTablesAtTheEdges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {0.0f, 0.05f, 0.95f, 1.0f, -1.0f, 2.0f, nan};
  for (float bias : values) {
    for (float spread : values) {
      for (float u : values) {
        const float v = Distribution(bias, spread, u);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
      }
    }
  }
  EXPECT_EQ(Distribution(0.5f, 0.5f, 1.0f), 1.0f);
  EXPECT_EQ(Distribution(0.5f, 0.5f, 0.0f), 0.0f);
}

TEST(ChanceDistributions, BiasMirrorsAroundHalf) {
  for (float u : {0.1f, 0.3f, 0.6f, 0.9f}) {
    EXPECT_NEAR(Distribution(0.2f, 0.4f, u), 1.0f - Distribution(0.8f, 0.4f, 1.0f - u), 1e-6f);
  }
  EXPECT_LT(Distribution(0.1f, 0.3f, 0.5f), Distribution(0.3f, 0.3f, 0.5f));
}

}  // namespace
