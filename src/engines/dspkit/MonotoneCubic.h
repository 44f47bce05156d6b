// Monotone piecewise-cubic Hermite interpolation (Fritsch-Carlson slopes) through points in
// increasing x: between points of one direction the curve never overshoots them; it is held at
// the end points outside their range. Used to generate tables, not per sample.
#pragma once

namespace dspkit {

// The curve through (xs[i], ys[i]), i < n (n >= 2), at x.
double MonotoneCubic(const double* xs, const double* ys, int n, double x);

}  // namespace dspkit
