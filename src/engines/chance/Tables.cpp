// Generates the random generators' tables. The inverse beta distributions are computed with a
// continued-fraction incomplete beta function and a safeguarded Newton inversion, each entry's
// search starting from the entry before it in its segment.
#include "engines/chance/Tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engines/dspkit/MonotoneCubic.h"

namespace chance {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Stays in logarithms because the gamma function itself overflows a double at arguments the narrow
// distributions reach, up to about 512.
double LogBeta(double a, double b) { return std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b); }

// Continued fraction of the incomplete beta function (modified Lentz).
double BetaFraction(double a, double b, double x) {
  constexpr double kTiny = 1e-300;
  const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
  double c = 1.0;
  double d = 1.0 - qab * x / qap;
  // A denominator that hits zero is replaced by a tiny number so the recurrence can go on.
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m < 10000; ++m) {
    const double m2 = 2.0 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < 1e-15) break;
  }
  return h;
}

double BetaCdf(double a, double b, double log_beta, double x) {
  // Returning early at the ends also keeps log(0) out of the formula below.
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  const double front = std::exp(a * std::log(x) + b * std::log1p(-x) - log_beta);
  // The fraction converges fast only below this point. Above it the symmetry of the beta function
  // applies: swap a and b, use 1 - x and subtract from 1. For a = b = 2 the switch is at 0.5.
  if (x < (a + 1.0) / (a + b + 2.0)) return front * BetaFraction(a, b, x) / a;
  return 1.0 - front * BetaFraction(b, a, 1.0 - x) / b;
}

// Inverse of the beta CDF at u; the search starts at guess when it lies inside (0, 1), else at the mean.
double BetaInverseCdf(double a, double b, double log_beta, double u, double guess) {
  if (u <= 0.0) return 0.0;
  if (u >= 1.0) return 1.0;
  // The root stays between lo and hi, which close in with each evaluation.
  double lo = 0.0, hi = 1.0;
  double x = guess > 0.0 && guess < 1.0 ? guess : a / (a + b);
  for (int iteration = 0; iteration < 200; ++iteration) {
    const double f = BetaCdf(a, b, log_beta, x) - u;
    if (f < 0.0) {
      lo = x;
    } else {
      hi = x;
    }
    const double density =
        std::exp((a - 1.0) * std::log(x) + (b - 1.0) * std::log1p(-x) - log_beta);
    // An unusable density yields -1, which lies outside the bracket and forces the bisection
    // below; so does a Newton step that overshoots.
    double next = density > 0.0 && std::isfinite(density) ? x - f / density : -1.0;
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    if (std::fabs(next - x) < 1e-15 * std::max(x, 1e-300) || hi - lo < 1e-300) {
      x = next;
      break;
    }
    x = next;
  }
  return x;
}

// Fills three runs of 129 entries: the whole inverse CDF, then its lowest and highest 5% at twenty
// times the resolution, where the curve can be steep. Mean and concentration come from curves
// through a few points; bias index 4 with spread index 4 gives mean 0.5 and concentration 4, so a
// = b = 2.
void GenerateDistribution(int bias_index, int spread_index, float* table) {
  const double bias_points[3] = {0.0, 2.0, 4.0};
  const double means[3] = {0.064267, 0.4177085, 0.5};
  const double spread_points[4] = {0.0, 3.0, 4.0, 8.0};
  const double log2_concentrations[4] = {9.0, 2.5, 2.0, -1.0};
  const double mean = dspkit::MonotoneCubic(bias_points, means, 3, bias_index);
  const double concentration = std::exp2(dspkit::MonotoneCubic(spread_points, log2_concentrations, 4, spread_index));
  const double a = mean * concentration;
  const double b = (1.0 - mean) * concentration;
  const double log_beta = LogBeta(a, b);
  double whole = 0.0, lower = 0.0, upper = 0.0;
  for (int j = 0; j <= 128; ++j) {
    const double t = j / 128.0;
    // Inputs rise with j, so the entry before is a close starting point. The initial 0 makes the
    // first search start at the mean.
    whole = BetaInverseCdf(a, b, log_beta, t, whole);
    lower = BetaInverseCdf(a, b, log_beta, 0.05 * t, lower);
    upper = BetaInverseCdf(a, b, log_beta, 0.95 + 0.05 * t, upper);
    table[j] = static_cast<float>(whole);
    table[129 + j] = static_cast<float>(lower);
    table[258 + j] = static_cast<float>(upper);
  }
  table[0] = table[129] = 0.0f;
  table[128] = table[386] = 1.0f;
}

struct Generated {
  Tables tables;
  Generated() {
    for (size_t b = 0; b < kNumBiasTables; ++b) {
      for (size_t s = 0; s < kNumSpreadTables; ++s) {
        GenerateDistribution(static_cast<int>(b), static_cast<int>(s), tables.dist_icdf[b][s]);
      }
    }
    // The pointer grid has one extra row and column repeating the last tables, so
    // ShapeDistribution can take the next neighbour without a bounds check. The pointers refer to
    // this object's own arrays, and a copied Tables would still point here.
    for (size_t b = 0; b <= kNumBiasTables; ++b) {
      for (size_t s = 0; s <= kNumSpreadTables; ++s) {
        tables.distributions_table[b][s] = tables.dist_icdf[std::min(b, kNumBiasTables - 1)]
                                                          [std::min(s, kNumSpreadTables - 1)];
      }
    }
    for (int i = 0; i <= 256; ++i) {
      // Inverts the index mapping of GenerateMarkov: entry 128 is score 0 and chance 0.5, and the
      // ends are scores of -10 and 10.
      tables.lut_logit[i] = static_cast<float>(1.0 / (1.0 + std::exp2(-(i - 128) / 12.8)));
      tables.lut_raised_cosine[i] = static_cast<float>(0.5 - 0.5 * std::cos(kPi * i / 256.0));
    }
  }
};

}  // namespace

const Tables& BuildTables() {
  // Built on the first call, which runs all the inversions; later calls only return the reference.
  static const Generated generated;
  return generated.tables;
}

DistributionShape ShapeDistribution(float bias, float spread) {
  const Tables& tables = GetTables();
  bias = bias >= 0.0f ? std::min(bias, 1.0f) : 0.0f;  // NaN reads as 0
  spread = spread >= 0.0f ? std::min(spread, 1.0f) : 0.0f;
  // Tables cover bias up to 0.5; above that Distribution mirrors both its input and its result.
  const bool flip = bias > 0.5f;
  if (flip) bias = 1.0f - bias;
  // Bias 0.8 flips to 0.2 and lands at 1.6, row 1 with fraction 0.6; spread 0.3 lands at 2.4,
  // column 2 with fraction 0.4.
  const float bias_position = 8.0f * bias;
  const float spread_position = 8.0f * spread;
  const int32_t ib = std::min(static_cast<int32_t>(bias_position), 4);
  const int32_t is = std::min(static_cast<int32_t>(spread_position), 8);
  DistributionShape shape;
  for (int32_t r = 0; r < 2; ++r) {
    shape.table[r][0] = tables.distributions_table[ib + r][is];
    shape.table[r][1] = tables.distributions_table[ib + r][is + 1];
  }
  shape.bias_fraction = bias_position - static_cast<float>(ib);
  shape.spread_fraction = spread_position - static_cast<float>(is);
  shape.flip = flip;
  shape.single = shape.bias_fraction == 0.0f && shape.spread_fraction == 0.0f;
  return shape;
}

float Distribution(const DistributionShape& shape, float u) {
  u = u >= 0.0f ? std::min(u, 1.0f) : 0.0f;
  if (shape.flip) u = 1.0f - u;

  size_t start = 0;
  float x = u;
  // The tails use their finer runs. An input of 0.025 becomes x = 0.5, entry 129 + 64, which was
  // computed for exactly that probability.
  if (u <= 0.05f) {
    start = 129;
    x = 20.0f * u;
  } else if (u >= 0.95f) {
    start = 258;
    x = 20.0f * (u - 0.95f);
  }
  float position = std::clamp(128.0f * x, 0.0f, 128.0f);
  int32_t j = static_cast<int32_t>(position);
  float f = position - static_cast<float>(j);
  if (j >= 128) {  // exactly at the end of a segment: stay inside it
    j = 127;
    f = 1.0f;
  }
  auto read = [&](const float* t) {
    return t[start + j] + (t[start + j + 1] - t[start + j]) * f;
  };
  auto row = [&](const float* const* tables) {
    const float a = read(tables[0]);
    const float b = read(tables[1]);
    return a + (b - a) * shape.spread_fraction;
  };
  // A blend a + (b - a) * 0 of finite table values is a: a single table gives the same bits.
  float v = read(shape.table[0][0]);
  // Blends across spread within each bias row first, then between the two rows.
  if (!shape.single) {
    const float lower = row(shape.table[0]);
    const float upper = row(shape.table[1]);
    v = lower + (upper - lower) * shape.bias_fraction;
  }
  return shape.flip ? 1.0f - v : v;
}

}  // namespace chance
