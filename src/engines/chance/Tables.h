// Lookup tables of the random generators, generated once on first use:
// - dist_icdf: 45 inverse cumulative distributions (bias index 0..4 x spread index 0..8), each
//   387 floats in three segments of 129: u = j/128, the lower tail u = 0.05 j/128 and the upper
//   tail u = 0.95 + 0.05 j/128. They are beta distributions whose mean follows the bias index
//   (0.064 at 0, 0.418 at 2, 0.5 at 4) and whose concentration follows the spread index (512 at
//   0 down to 0.5 at 8, piling up at 0 and 1).
// - distributions_table: 6 x 10 pointers; row 5 repeats row 4 and column 9 repeats column 8.
// - lut_logit: 257 floats, 1 / (1 + 2^(-(i - 128) / 12.8)).
// - lut_raised_cosine: 257 floats, 0.5 - 0.5 cos(pi i / 256).
#pragma once

#include <cstddef>

namespace chance {

constexpr size_t kDistributionTableSize = 387;
constexpr size_t kNumBiasTables = 5;
constexpr size_t kNumSpreadTables = 9;

struct Tables {
  float dist_icdf[kNumBiasTables][kNumSpreadTables][kDistributionTableSize];
  const float* distributions_table[kNumBiasTables + 1][kNumSpreadTables + 1];
  float lut_logit[257];
  float lut_raised_cosine[257];
};

// Builds the tables; GetTables calls it once.
const Tables& BuildTables();

// Built on the first call (call it once while preparing, never first from the audio thread).
// Inline, so that a per-sample caller pays only the test of the guard.
inline const Tables& GetTables() {
  static const Tables& tables = BuildTables();
  return tables;
}

// What a distribution lookup takes from its bias and spread: the four tables around them and the
// fractions between them, worked out once for many values of u.
struct DistributionShape {
  const float* table[2][2];  // [bias row][spread column]
  float bias_fraction;
  float spread_fraction;
  bool flip;  // bias above 0.5 reads the mirrored distribution
  bool single;  // both fractions 0: table[0][0] alone gives every value
};

DistributionShape ShapeDistribution(float bias, float spread);

// Value of the shaped distribution at the uniform value u (0..1).
float Distribution(const DistributionShape& shape, float u);

// Value of the distribution with the given bias and spread (0..1) at the uniform value u (0..1).
inline float Distribution(float bias, float spread, float u) {
  return Distribution(ShapeDistribution(bias, spread), u);
}

}  // namespace chance
