// Measurement helpers for the macro-oscillator tests: windowed single-frequency amplitude,
// fundamental search, level and finiteness.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace spectra_test {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEngineRate = 48000.0;

// x[begin, end) times a Hann window.
inline std::vector<double> Windowed(const std::vector<float>& x, size_t begin, size_t end) {
  if (end == 0 || end > x.size()) end = x.size();
  const size_t n = end - begin;
  std::vector<double> w(n);
  for (size_t i = 0; i < n; ++i) {
    w[i] = x[begin + i] * (0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / n));
  }
  return w;
}

// Amplitude of the component at f cycles per sample in a Hann-windowed signal (Goertzel).
inline double WindowedAmplitude(const std::vector<double>& w, double f) {
  const double omega = 2.0 * kPi * f;
  const double coefficient = 2.0 * std::cos(omega);
  double s1 = 0.0, s2 = 0.0;
  for (double v : w) {
    const double s0 = v + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double re = s1 - s2 * std::cos(omega);
  const double im = s2 * std::sin(omega);
  return 4.0 * std::sqrt(re * re + im * im) / static_cast<double>(w.size());
}

inline double Amplitude(const std::vector<float>& x, double f, size_t begin = 0, size_t end = 0) {
  return WindowedAmplitude(Windowed(x, begin, end), f);
}

// Frequency (cycles per sample) of the strongest component within +-range semitones of expected.
inline double PeakFrequency(const std::vector<float>& x, double expected, double range = 1.0,
                            size_t begin = 0) {
  const std::vector<double> w = Windowed(x, begin, x.size());
  double best = expected;
  double bestAmplitude = -1.0;
  for (double cents = -100.0 * range; cents <= 100.0 * range; cents += 1.0) {
    const double f = expected * std::exp2(cents / 1200.0);
    const double a = WindowedAmplitude(w, f);
    if (a > bestAmplitude) {
      bestAmplitude = a;
      best = f;
    }
  }
  // Refine around the best step with a finer scan.
  const double coarse = best;
  for (double cents = -1.0; cents <= 1.0; cents += 0.05) {
    const double f = coarse * std::exp2(cents / 1200.0);
    const double a = WindowedAmplitude(w, f);
    if (a > bestAmplitude) {
      bestAmplitude = a;
      best = f;
    }
  }
  return best;
}

inline double Cents(double measured, double reference) {
  return 1200.0 * std::log2(measured / reference);
}

inline double Rms(const std::vector<float>& x, size_t begin = 0, size_t end = 0) {
  if (end == 0 || end > x.size()) end = x.size();
  double sum = 0.0;
  for (size_t i = begin; i < end; ++i) sum += static_cast<double>(x[i]) * x[i];
  return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

inline double Mean(const std::vector<float>& x, size_t begin = 0, size_t end = 0) {
  if (end == 0 || end > x.size()) end = x.size();
  double sum = 0.0;
  for (size_t i = begin; i < end; ++i) sum += x[i];
  return end > begin ? sum / static_cast<double>(end - begin) : 0.0;
}

inline bool AllFinite(const std::vector<float>& x) {
  for (float v : x) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace spectra_test
