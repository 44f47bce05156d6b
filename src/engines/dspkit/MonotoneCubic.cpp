/*
 * Evaluates one point by scanning for its interval, deriving a slope at each end from neighbouring
 * secants, and blending both with the Hermite basis.
 */
#include "engines/dspkit/MonotoneCubic.h"

namespace dspkit {

double MonotoneCubic(const double* xs, const double* ys, int n, double x) {
  if (x <= xs[0]) return ys[0];
  if (x >= xs[n - 1]) return ys[n - 1];
  int k = 0;
  while (x > xs[k + 1]) ++k;
  auto secant = [&](int i) { return (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]); };
  auto slope = [&](int i) {
    if (i == 0) return secant(0);
    if (i == n - 1) return secant(n - 2);
    const double d0 = secant(i - 1), d1 = secant(i);
    // A peak, valley or flat neighbour gets slope zero, which also keeps zero secants out of the
    // divisions below.
    if (d0 * d1 <= 0.0) return 0.0;
    const double h0 = xs[i] - xs[i - 1], h1 = xs[i + 1] - xs[i];
    const double w0 = 2.0 * h1 + h0, w1 = h1 + 2.0 * h0;
    // Weighted harmonic mean: equal spacing with secants 1 and 3 gives 1.5.
    return (w0 + w1) / (w0 / d0 + w1 / d1);
  };
  const double h = xs[k + 1] - xs[k];
  const double t = (x - xs[k]) / h;
  const double m0 = slope(k) * h, m1 = slope(k + 1) * h;
  const double t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * ys[k] + (t3 - 2 * t2 + t) * m0 + (-2 * t3 + 3 * t2) * ys[k + 1] +
         (t3 - t2) * m1;
}

}  // namespace dspkit
