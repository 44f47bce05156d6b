// Rendering and measuring helpers for the engine tests: an engine over its own arena, block
// rendering with a trigger at a chosen block, a log-frequency spectral centre, per-window levels
// and zero-crossing rates.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "Measure.h"
#include "engines/dspkit/BufferAllocator.h"
#include "engines/dspkit/Random.h"
#include "engines/spectra/Engine.h"

namespace spectra_test {

constexpr size_t kEngineBlock = 12;

// An engine initialised over a fresh 32 KB arena and selected (Reset) as the voice would.
template <typename E>
struct EngineRig {
  alignas(16) unsigned char arena[32768] = {};
  dspkit::BufferAllocator allocator{arena, sizeof(arena)};
  E engine;

  EngineRig() {
    engine.Init(&allocator);
    engine.LoadUserData(nullptr);
    engine.Reset();
  }
};

template <typename E>
std::unique_ptr<EngineRig<E>> MakeEngine() {
  return std::make_unique<EngineRig<E>>();
}

struct Rendered {
  std::vector<float> out;
  std::vector<float> aux;
};

// Renders whole blocks. With triggerBlock >= 0 the trigger counts as patched: that block carries
// TRIGGER_RISING | TRIGGER_HIGH and the rest nothing; otherwise every block is TRIGGER_UNPATCHED.
inline Rendered RenderEngine(spectra::Engine& engine, spectra::EngineParameters p, size_t samples,
                             long triggerBlock = -1, size_t block = kEngineBlock) {
  Rendered r{std::vector<float>(samples), std::vector<float>(samples)};
  size_t b = 0;
  for (size_t i = 0; i + block <= samples; i += block, ++b) {
    if (triggerBlock >= 0) {
      p.trigger = static_cast<long>(b) == triggerBlock
                      ? (spectra::TRIGGER_RISING | spectra::TRIGGER_HIGH)
                      : 0u;
    } else {
      p.trigger = spectra::TRIGGER_UNPATCHED;
    }
    bool enveloped = engine.alreadyEnveloped;
    engine.Render(p, &r.out[i], &r.aux[i], block, &enveloped);
  }
  return r;
}

inline spectra::EngineParameters Parameters(float note, float harmonics, float timbre, float morph,
                                            float accent = 0.8f) {
  spectra::EngineParameters p;
  p.note = note;
  p.harmonics = harmonics;
  p.timbre = timbre;
  p.morph = morph;
  p.accent = accent;
  return p;
}

// Power-weighted mean pitch (in semitones of NoteFrequency) over a log-spaced analysis from
// note lo to note hi, averaged over Hann windows of 2048 samples.
inline double SpectralCentre(const std::vector<float>& x, double lo = 0.0, double hi = 135.0,
                             size_t begin = 0, size_t end = 0) {
  if (end == 0 || end > x.size()) end = x.size();
  constexpr size_t kWindow = 2048;
  double weighted = 0.0;
  double total = 0.0;
  for (size_t start = begin; start + kWindow <= end; start += kWindow) {
    const std::vector<double> w = Windowed(x, start, start + kWindow);
    for (double note = lo; note <= hi; note += 1.0) {
      const double f = 0.00028722224 * std::exp2((note - 9.0) / 12.0);
      if (f >= 0.5) break;
      const double a = WindowedAmplitude(w, f);
      // Power per semitone: a bin covers a width proportional to f.
      const double p = a * a * f;
      weighted += p * note;
      total += p;
    }
  }
  return total > 0.0 ? weighted / total : 0.0;
}

// RMS of consecutive windows.
inline std::vector<double> Envelope(const std::vector<float>& x, size_t window) {
  std::vector<double> e;
  for (size_t i = 0; i + window <= x.size(); i += window) e.push_back(Rms(x, i, i + window));
  return e;
}

// First sample index after `from` at which the windowed RMS falls below peak x ratio.
inline size_t DecayTime(const std::vector<float>& x, double ratio, size_t window = 240) {
  const std::vector<double> e = Envelope(x, window);
  double peak = 0.0;
  size_t peakIndex = 0;
  for (size_t i = 0; i < e.size(); ++i) {
    if (e[i] > peak) {
      peak = e[i];
      peakIndex = i;
    }
  }
  for (size_t i = peakIndex; i < e.size(); ++i) {
    if (e[i] < peak * ratio) return i * window;
  }
  return x.size();
}

// Zero crossings per sample of x[begin, end) after removing its mean.
inline double CrossingRate(const std::vector<float>& x, size_t begin, size_t end) {
  const double mean = Mean(x, begin, end);
  size_t crossings = 0;
  for (size_t i = begin + 1; i < end; ++i) {
    if ((x[i - 1] - mean < 0.0) != (x[i] - mean < 0.0)) ++crossings;
  }
  return static_cast<double>(crossings) / static_cast<double>(end - begin);
}

// The largest magnitude, kept as a float: exact, and GCC 12 for arm64 stops with an internal error
// when it vectorises the same loop kept as a double.
inline double MaxAbs(const std::vector<float>& x) {
  float m = 0.0f;
  for (float v : x) m = std::fmax(m, std::fabs(v));
  return m;
}

}  // namespace spectra_test
