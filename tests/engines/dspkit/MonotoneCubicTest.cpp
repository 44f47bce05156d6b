/*
 * Checks a piecewise cubic curve by evaluating it through one shared set of uneven points. The
 * tests cover the points themselves, the values held outside them, and the absence of overshoot
 * between them. A separate straight line checks that uneven spacing adds no error.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engines/dspkit/MonotoneCubic.h"

namespace {

// Uneven spacing, a rise, a flat run, a peak and a fall.
constexpr int kN = 7;
constexpr double kXs[kN] = {0.0, 0.1, 0.5, 0.6, 1.0, 1.7, 2.0};
constexpr double kYs[kN] = {0.0, 1.0, 1.2, 1.2, 3.0, -1.0, -0.5};

double At(double x) { return dspkit::MonotoneCubic(kXs, kYs, kN, x); }

TEST(MonotoneCubic, PassesThroughItsPointsAndHoldsTheEnds) {
  for (int i = 0; i < kN; ++i) {
    EXPECT_DOUBLE_EQ(At(kXs[i]), kYs[i]) << i;
  }
  EXPECT_EQ(At(-5.0), kYs[0]);
  EXPECT_EQ(At(7.0), kYs[kN - 1]);
}

TEST(MonotoneCubic, StaysWithinEachIntervalsEndsAndKeepsItsDirection) {
  for (int k = 0; k + 1 < kN; ++k) {
    const double lo = std::fmin(kYs[k], kYs[k + 1]);
    const double hi = std::fmax(kYs[k], kYs[k + 1]);
    // The sign of this difference turns rising and falling intervals into one check. On the flat
    // interval it is zero, so there the lo and hi bounds do the work.
    const double direction = kYs[k + 1] - kYs[k];
    double previous = kYs[k];
    for (int j = 1; j <= 100; ++j) {
      const double y = At(kXs[k] + (kXs[k + 1] - kXs[k]) * j / 100.0);
      EXPECT_GE(y, lo - 1e-12) << k << " " << j;
      EXPECT_LE(y, hi + 1e-12) << k << " " << j;
      EXPECT_GE((y - previous) * direction, -1e-12) << k << " " << j;
      previous = y;
    }
  }
}

TEST(MonotoneCubic, IsFlatAtALocalPeakAndExactOnALine) {
  const double h = 1e-6;
  // The slopes on either side of x = 1 have opposite signs (4.5 and about -5.7), so the tangent
  // there must be zero to avoid overshoot.
  EXPECT_NEAR((At(1.0 + h) - At(1.0 - h)) / (2 * h), 0.0, 1e-4) << "peak at x = 1";
  constexpr double line_x[3] = {0.0, 1.0, 3.0};
  constexpr double line_y[3] = {1.0, 3.0, 7.0};
  for (const double x : {0.25, 0.5, 1.5, 2.9}) {
    EXPECT_NEAR(dspkit::MonotoneCubic(line_x, line_y, 3, x), 1.0 + 2.0 * x, 1e-12) << x;
  }
}

}  // namespace
