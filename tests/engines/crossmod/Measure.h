// Measurement helpers for the cross-modulation engine tests: tone amplitude by a windowed
// single-bin DFT, pitch from rising zero crossings, RMS.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace crossmod_test {

constexpr double kPi = 3.14159265358979323846;

// Amplitude of the component at `frequency` (Hz) in x, Hann-windowed (a pure sine of amplitude A
// reads A when the window holds many periods).
inline double ToneAmplitude(const std::vector<float>& x, double frequency, double sample_rate) {
  const size_t n = x.size();
  double re = 0.0;
  double im = 0.0;
  double window_sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n));
    const double phase = 2.0 * kPi * frequency * static_cast<double>(i) / sample_rate;
    re += w * x[i] * std::cos(phase);
    im -= w * x[i] * std::sin(phase);
    window_sum += w;
  }
  return 2.0 * std::sqrt(re * re + im * im) / window_sum;
}

// Frequency from the spacing of the first and last rising zero crossings (interpolated).
inline double ZeroCrossingFrequency(const std::vector<float>& x, double sample_rate) {
  double first = -1.0;
  double last = -1.0;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) {
        first = t;
      } else {
        ++crossings;
      }
      last = t;
    }
  }
  if (crossings == 0) {
    return 0.0;
  }
  return sample_rate * crossings / (last - first);
}

inline double Rms(const std::vector<float>& x) {
  double sum = 0.0;
  for (float v : x) {
    sum += static_cast<double>(v) * v;
  }
  return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

inline std::vector<float> Sine(size_t n, double frequency, double sample_rate, double amplitude,
                               double phase = 0.0) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * frequency * static_cast<double>(i) / sample_rate + phase));
  }
  return x;
}

}  // namespace crossmod_test
