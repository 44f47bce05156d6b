// Measurements on rendered audio for the resonator tests: spectrum peaks, centroid, levels, decay.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace resonant_test {

// Covers [begin, end) with end clipped to the signal, so a window that starts past the end reads
// as silence.
inline double Rms(const std::vector<float>& x, size_t begin, size_t end) {
  end = std::min(end, x.size());
  if (begin >= end) return 0.0;
  double sum = 0.0;
  for (size_t i = begin; i < end; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(end - begin));
}

// A NaN sample loses the comparison in std::max and is skipped, so a peak says nothing about NaN;
// check AllFinite first where it can occur.
inline double Peak(const std::vector<float>& x) {
  double peak = 0.0;
  for (float v : x) peak = std::max(peak, static_cast<double>(std::fabs(v)));
  return peak;
}

inline bool AllFinite(const std::vector<float>& x) {
  for (float v : x) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Takes an amplitude ratio, so 10 gives 20 dB. The floor turns a ratio of 0 into -600 dB instead
// of minus infinity.
inline double Db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }

// Magnitude spectrum (Hann window, radix-2 FFT) of n samples from begin; n a power of two.
inline std::vector<double> Spectrum(const std::vector<float>& x, size_t begin, size_t n) {
  std::vector<std::complex<double>> a(n);
  const double pi = 3.14159265358979323846;
  for (size_t i = 0; i < n; ++i) {
    double w = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(n));
    // A window that runs past the signal is padded with zeros.
    double v = begin + i < x.size() ? x[begin + i] : 0.0;
    a[i] = v * w;
  }
  // Bit-reversal reordering in place: j counts upwards from the top bit, so for n = 8, i = 1 pairs
  // with j = 4 and i = 3 with j = 6. Swapping just when i < j keeps a pair from being swapped
  // back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Each pass merges pairs of half-length transforms into ones of length len, which needs n to be
  // a power of two.
  for (size_t len = 2; len <= n; len <<= 1) {
    double angle = -2.0 * pi / static_cast<double>(len);
    std::complex<double> wl(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0, 0.0);
      for (size_t k = 0; k < len / 2; ++k) {
        std::complex<double> u = a[i + k];
        std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
  // The input is real, so the upper half would mirror this one. Magnitudes are not normalised: a
  // sine of amplitude 1 centred on a bin reads about n / 4.
  std::vector<double> magnitude(n / 2);
  for (size_t i = 0; i < n / 2; ++i) magnitude[i] = std::abs(a[i]);
  return magnitude;
}

struct SpectralPeak {
  double frequency;  // Hz, refined by a parabola through the log magnitudes
  double magnitude;
};

// Strongest peak between lo and hi Hz.
inline SpectralPeak PeakIn(const std::vector<double>& spectrum, double sample_rate, double lo, double hi) {
  size_t n = spectrum.size() * 2;
  double bin_hz = sample_rate / static_cast<double>(n);
  // The limits of 1 and size - 2 keep both neighbours of the best bin inside the spectrum; lo must
  // lie below its top.
  size_t first = std::max<size_t>(1, static_cast<size_t>(lo / bin_hz));
  size_t last = std::min(spectrum.size() - 2, static_cast<size_t>(hi / bin_hz) + 1);
  size_t best = first;
  for (size_t i = first; i <= last; ++i) {
    if (spectrum[i] > spectrum[best]) best = i;
  }
  double a = std::log(spectrum[best - 1] + 1e-30);
  double b = std::log(spectrum[best] + 1e-30);
  double c = std::log(spectrum[best + 1] + 1e-30);
  double denominator = a - 2.0 * b + c;
  // With log magnitudes 1, 3 and 2 the offset is 0.5 * (1 - 2) / -3, a sixth of a bin upwards.
  // Flat neighbours give 0.
  double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
  return {(static_cast<double>(best) + offset) * bin_hz, spectrum[best]};
}

inline SpectralPeak StrongestPeak(const std::vector<float>& x, double sample_rate, size_t begin = 0,
                                  size_t n = 16384, double lo = 20.0, double hi = 20000.0) {
  return PeakIn(Spectrum(x, begin, n), sample_rate, lo, hi);
}

// Magnitude-weighted mean frequency in Hz.
inline double Centroid(const std::vector<float>& x, double sample_rate, size_t begin = 0, size_t n = 8192) {
  std::vector<double> s = Spectrum(x, begin, n);
  double bin_hz = sample_rate / static_cast<double>(n);
  double weighted = 0.0;
  double total = 0.0;
  // Bin 0 is left out, so a constant offset does not pull the mean down.
  for (size_t i = 1; i < s.size(); ++i) {
    weighted += s[i] * static_cast<double>(i) * bin_hz;
    total += s[i];
  }
  return total > 0.0 ? weighted / total : 0.0;
}

// Positive when the frequency is sharp of the reference; an octave up is 1200. Both arguments must
// be above 0.
inline double Cents(double frequency, double reference) { return 1200.0 * std::log2(frequency / reference); }

}  // namespace resonant_test
